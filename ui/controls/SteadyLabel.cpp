/*
 * Wraps a QLabel and remembers the sizes it last asked for. Text changes and the label's own
 * layout requests both end in Refit, which passes them on only when a size differs.
 */
#include "ui/controls/SteadyLabel.h"

#include <QEvent>
#include <QLabel>

SteadyLabel::SteadyLabel(const QString& text, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(text, this))
{
    setSizePolicy(m_label->sizePolicy());
    // Starting values, so that the first Refit has something to compare with.
    m_hint = m_label->sizeHint();
    m_minimum = m_label->minimumSizeHint();
}

void SteadyLabel::SetText(const QString& text)
{
    m_label->setText(text);
    Refit();
}

bool SteadyLabel::event(QEvent* event)
{
    // What the label asks of its layout stops here (a new text, font or style).
    if (event->type() == QEvent::LayoutRequest) {
        Refit();
        return true;
    }
    return QWidget::event(event);
}

void SteadyLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The holder has no layout of its own, so it must size the label itself.
    m_label->setGeometry(rect());
}

void SteadyLabel::Refit()
{
    const QSize hint = m_label->sizeHint();
    const QSize minimum = m_label->minimumSizeHint();
    if (hint == m_hint && minimum == m_minimum)
        return;
    m_hint = hint;
    m_minimum = minimum;
    updateGeometry();
}
