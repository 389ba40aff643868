#pragma once

#include <QApplication>

// The wait cursor for as long as it lives, after the waiting events are dispatched.
class WaitCursor
{
public:
    WaitCursor()
    {
        QApplication::processEvents();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
