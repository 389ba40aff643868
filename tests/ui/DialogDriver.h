#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace DialogDriver {

// Shows a dialog the way its caller would and waits until it has the keyboard.
inline bool ShowActive(QWidget* dialog)
{
    dialog->show();
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog);
}

// A key as the user presses it: it reaches the widget that has the dialog's focus.
inline void Press(QWidget* dialog, Qt::Key key)
{
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// Runs `act` on the next modal dialog of type T that opens while it lives, as a user would,
// from inside that dialog's own event loop.
template <typename T>
class OnModal
{
public:
    explicit OnModal(std::function<void(T*)> act) : m_act(std::move(act))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_last)
                return;
            m_last = dialog;
            ++m_count;
            m_act(dialog);
        });
        m_poll.start();
    }

    int Count() const { return m_count; }

private:
    std::function<void(T*)> m_act;
    QTimer m_poll;
    QPointer<T> m_last;
    int m_count = 0;
};

} // namespace DialogDriver
