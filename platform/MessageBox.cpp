/*
 * Decides for each message box whether it runs now, waits, or is answered without a person, and
 * moves it to the interface thread when it is raised elsewhere. Two separate queues delay boxes
 * that have only an OK button: one fills under a Hold and is drained when the last Hold ends, the
 * other fills while DeferInforms is on and is then handed to Post. What remains reaches RunBox,
 * which tries the handler, then the unattended cases, then a real QMessageBox. g_lock guards the
 * handler, the posted list and the deferral state and is released before a box runs; the Hold
 * state has no lock because it belongs to the interface thread.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

QMutex g_lock;
MessageBox::Handler g_handler;
// Posted boxes waiting or showing. A box runs its own event loop, so a repeat posted meanwhile
// would open inside it, and an error that recurs while nobody answers would nest without end.
QList<MessageBox::Request> g_posted;
bool g_deferInforms = false;
QList<MessageBox::Request> g_deferred;
std::atomic<bool> g_unanswered{false};
// The boxes a Hold kept, each followed by the steps that wait for it; interface thread only.
struct Held
{
    MessageBox::Request request;
    // When set, ShowHeld runs this and ignores `request`; an empty step marks the entry as a box.
    std::function<void()> step;
};
int g_holds = 0;
QList<Held> g_held;
bool g_showingHeld = false;

// The default button is not compared, so two requests that differ only there count as the same
// box.
bool SameBox(const MessageBox::Request& a, const MessageBox::Request& b)
{
    return a.text == b.text && a.icon == b.icon && a.caption == b.caption && a.buttons == b.buttons;
}

// Returns a copy, so the handler runs without g_lock; a handler that itself raises a box would
// otherwise block on the lock its own thread holds.
MessageBox::Handler CurrentHandler()
{
    QMutexLocker lock(&g_lock);
    return g_handler;
}

// Only the exact value "1" counts; "true" or "yes" leaves the boxes on.
bool Unattended()
{
    return qEnvironmentVariable("TALLYX_UNATTENDED") == "1";
}

using ButtonList = QList<QPair<QMessageBox::StandardButton, int>>;

// Returns the buttons paired with their result codes, in the order that `defaultButton` counts;
// RunBox needs the pairs to translate the answer.
ButtonList Fill(QMessageBox& box, const MessageBox::Request& r)
{
    box.setWindowTitle(r.caption.isEmpty() ? QStringLiteral("Tallyx") : r.caption);
    box.setText(r.text);
    switch (r.icon) {
    case MessageBox::Icon::None:
        break;
    case MessageBox::Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageBox::Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageBox::Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageBox::Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    ButtonList buttons;
    switch (r.buttons) {
    case MessageBox::Buttons::Ok:
        buttons = {{QMessageBox::Ok, MessageBox::IdOk}};
        break;
    case MessageBox::Buttons::OkCancel:
        buttons = {{QMessageBox::Ok, MessageBox::IdOk},
                   {QMessageBox::Cancel, MessageBox::IdCancel}};
        break;
    case MessageBox::Buttons::YesNo:
        buttons = {{QMessageBox::Yes, MessageBox::IdYes}, {QMessageBox::No, MessageBox::IdNo}};
        break;
    case MessageBox::Buttons::YesNoCancel:
        buttons = {{QMessageBox::Yes, MessageBox::IdYes},
                   {QMessageBox::No, MessageBox::IdNo},
                   {QMessageBox::Cancel, MessageBox::IdCancel}};
        break;
    }
    for (const auto& b : buttons)
        box.addButton(b.first);
    // An index out of range is clamped: with Yes, No and Cancel, 5 becomes 2 (Cancel) and -1
    // becomes 0 (Yes). DefaultResult clamps the same way, so an unattended run gives the answer a
    // person would see preselected.
    const int def = qBound(0, r.defaultButton, int(buttons.size()) - 1);
    box.setDefaultButton(buttons[def].first);
    return buttons;
}

int RunBox(const MessageBox::Request& r)
{
    // A box is answered with the arrow, whatever wait cursor its caller holds.
    const bool waiting =
        qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor();
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([waiting] {
        if (waiting)
            QApplication::restoreOverrideCursor();
    });
    // The handler comes before the unattended test, so it still gets the boxes when
    // TALLYX_UNATTENDED is 1.
    if (MessageBox::Handler handler = CurrentHandler())
        return handler(r);
    // Without a QApplication no widget can be created, so a console program takes this path too.
    if (Unattended() || g_unanswered ||
        !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", qPrintable(r.text));
        return r.DefaultResult();
    }

    QMessageBox box;
    const ButtonList buttons = Fill(box, r);
    // exec returns Qt's own button value, which the loop below turns into a result code:
    // QMessageBox::Yes becomes IdYes, 6.
    const int chosen = box.exec();
    for (const auto& b : buttons)
        if (b.first == chosen)
            return b.second;
    // Closed without a button: the escape button's answer.
    return r.buttons == MessageBox::Buttons::Ok      ? MessageBox::IdOk
           : r.buttons == MessageBox::Buttons::YesNo ? MessageBox::IdNo
                                                     : MessageBox::IdCancel;
}

// Without an application object every thread counts as the interface thread, so Show runs the box
// in place instead of queuing a call to a null object.
bool OnInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void ShowHeld()
{
    // A pass run in the events of a box shown here leaves its boxes to this loop.
    if (g_holds > 0 || g_showingHeld)
        return;
    g_showingHeld = true;
    const auto done = qScopeGuard([] { g_showingHeld = false; });
    while (!g_held.isEmpty()) {
        // The entry leaves the list before it runs, because a box's event loop may append to
        // g_held; the loop condition then picks up the newcomers in their turn.
        const Held held = g_held.takeFirst();
        if (held.step)
            held.step();
        else
            RunBox(held.request);
    }
}

} // namespace

int MessageBox::Request::DefaultResult() const
{
    // These lists must keep the button order of Fill. For YesNo with defaultButton 1 the result is
    // IdNo, 7.
    static const QList<int> ok{IdOk}, okCancel{IdOk, IdCancel}, yesNo{IdYes, IdNo},
        yesNoCancel{IdYes, IdNo, IdCancel};
    const QList<int>& results = buttons == Buttons::Ok         ? ok
                                : buttons == Buttons::OkCancel ? okCancel
                                : buttons == Buttons::YesNo    ? yesNo
                                                               : yesNoCancel;
    return results[qBound(0, defaultButton, int(results.size()) - 1)];
}

int MessageBox::Show(const Request& request)
{
    // Held even in a dialog: the pass that raised it must not run the dialog's events.
    if (request.buttons == Buttons::Ok && OnInterfaceThread() && g_holds > 0) {
        g_held.append({request, {}});
        return IdOk;
    }
    // A box raised in a dialog answers what the person there just did: it comes at once.
    const bool inDialog = OnInterfaceThread() &&
                          qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                          QApplication::activeModalWidget();
    if (request.buttons == Buttons::Ok && !inDialog) {
        QMutexLocker lock(&g_lock);
        // IdOk is the only answer such a box can give, so the caller may go on before anyone has
        // seen it.
        if (g_deferInforms) {
            g_deferred.append(request);
            return IdOk;
        }
    }
    if (OnInterfaceThread())
        return RunBox(request);
    int result = request.DefaultResult();
    // The lambda can capture locals by reference because the blocking connection keeps this frame
    // waiting until it has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { result = RunBox(request); },
        Qt::BlockingQueuedConnection);
    return result;
}

int MessageBox::Show(const QString& text, Icon icon, Buttons buttons, int defaultButton)
{
    Request r;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return Show(r);
}

void MessageBox::Post(const Request& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        RunBox(request);
        return;
    }
    {
        QMutexLocker lock(&g_lock);
        for (const Request& r : std::as_const(g_posted))
            if (SameBox(r, request))
                return;
        g_posted.append(request);
    }
    QMetaObject::invokeMethod(
        app,
        [request] {
            // The entry is removed only after RunBox returns, so a repeat that arrives while the
            // box is open is still dropped.
            const auto done = qScopeGuard([&request] {
                QMutexLocker lock(&g_lock);
                g_posted.removeIf([&request](const Request& r) { return SameBox(r, request); });
            });
            // RunBox is called directly, not Show, so neither a Hold nor DeferInforms keeps a
            // posted box back.
            RunBox(request);
        },
        Qt::QueuedConnection);
}

void MessageBox::Post(const QString& text, Icon icon)
{
    Request request;
    request.text = text;
    request.icon = icon;
    Post(request);
}

void MessageBox::DeferInforms(bool on)
{
    // The list is swapped out under the lock and posted after its release, since Post takes g_lock
    // itself and QMutex is not recursive. Equal boxes kept here may come out as one, because Post
    // drops repeats.
    QList<Request> kept;
    {
        QMutexLocker lock(&g_lock);
        g_deferInforms = on;
        if (!on)
            kept.swap(g_deferred);
    }
    for (const Request& request : std::as_const(kept))
        Post(request);
}

void MessageBox::SetUnanswered(bool on)
{
    g_unanswered = on;
}

void MessageBox::SetHandler(Handler handler)
{
    QMutexLocker lock(&g_lock);
    g_handler = std::move(handler);
}

MessageBox::Hold::Hold()
{
    Q_ASSERT(OnInterfaceThread());
    ++g_holds;
}

MessageBox::Hold::~Hold()
{
    --g_holds;
    // With two nested Holds the inner one only lowers the count to 1 and ShowHeld returns at once;
    // the outer one shows the boxes.
    ShowHeld();
}

void MessageBox::AfterHeld(std::function<void()> step)
{
    Q_ASSERT(OnInterfaceThread());
    // Under a live Hold the step waits even when no box is kept yet; boxes kept after it are shown
    // after it has run.
    if (g_holds == 0 && g_held.isEmpty()) {
        step();
        return;
    }
    g_held.append({{}, std::move(step)});
}
