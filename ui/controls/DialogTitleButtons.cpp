#include "ui/controls/DialogTitleButtons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

DialogTitleButtons::DialogTitleButtons(QObject* application)
{
    application->installEventFilter(this);
}

Qt::WindowFlags DialogTitleButtons::For(Qt::WindowFlags flags)
{
    // A dialog that chose its own title bar keeps it.
    if ((flags & Qt::WindowType_Mask) != Qt::Dialog ||
        (flags & (Qt::CustomizeWindowHint | Qt::FramelessWindowHint)))
        return flags;
    return (flags & ~Qt::WindowMinMaxButtonsHint) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

bool DialogTitleButtons::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped: the window manager reads the new hints.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowFlags flags = For(widget->windowFlags());
        if (widget->isWindow() && flags != widget->windowFlags()) {
            widget->overrideWindowFlags(flags);
            if (QWindow* window = widget->windowHandle())
                window->setFlags(flags);
        }
    }
    return QObject::eventFilter(watched, event);
}
