#pragma once

#include <QApplication>

// The wait cursor for as long as it lives.
class WaitCursor
{
public:
    // DispatchFirst: the events already waiting are dispatched before the cursor changes.
    enum class Pending
    {
        Keep,
        DispatchFirst
    };

    explicit WaitCursor(Pending pending = Pending::Keep)
    {
        if (pending == Pending::DispatchFirst)
            QApplication::processEvents();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
