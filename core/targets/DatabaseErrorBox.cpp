/*
 * Turns a database error into a message text and shows it at once, or stores it while a Deferral
 * lives on the calling thread. Show finds the innermost Deferral through a thread-local pointer,
 * and each Deferral keeps the one outside it, so they must end in reverse order of construction.
 * Only the outermost one displays the collected texts.
 */
#include "core/targets/DatabaseErrorBox.h"

#include "platform/MessageBox.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

namespace {

thread_local DatabaseErrorBox::Deferral* t_deferral = nullptr;

// Fills the %s of a printf-style text in order; the values may hold '%' themselves.
QString FillPrintf(const QString& format, const QStringList& values)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            // Inserted values are not scanned again, and a %s without a value gives nothing: "a %s
            // b %s" with one value "x" gives "a x b ".
            out += next < values.size() ? values[next] : QString();
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void ShowText(const QString& text)
{
    MessageBox::Request request;
    request.text = text;
    request.icon = MessageBox::Icon::None;
    request.buttons = MessageBox::Buttons::Ok;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        MessageBox::Post(request);
    else
        MessageBox::Show(request);
}

} // namespace

QString DatabaseErrorBox::Text(const QString& where, const DbError& error)
{
    return FillPrintf(LoadString(1001),
                      {where, error.source, error.description, error.codeMeaning});
}

void DatabaseErrorBox::Show(const QString& where, const DbError& error)
{
    const QString text = Text(where, error);
    if (t_deferral)
        t_deferral->m_texts.append(text);
    else
        ShowText(text);
}

DatabaseErrorBox::Deferral::Deferral() : m_outer(t_deferral)
{
    t_deferral = this;
}

DatabaseErrorBox::Deferral::~Deferral()
{
    // Unhooked before the loop, so that a Show reached from a box's event loop displays its text
    // instead of appending to the list being walked.
    t_deferral = m_outer;
    for (const QString& text : m_texts) {
        if (m_outer)
            m_outer->m_texts.append(text);
        else
            ShowText(text);
    }
}
