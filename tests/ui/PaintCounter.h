#pragma once

#include <QEvent>
#include <QObject>

// Counts the paint events (or the events of another type) a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject* widget, QEvent::Type type = QEvent::Paint) : m_type(type)
    {
        widget->installEventFilter(this);
    }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};
