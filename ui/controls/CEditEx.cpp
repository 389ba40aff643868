/*
 * Keeps a line edit's colours in its palette: the constructor takes them from the button and
 * window-text roles, and ApplyColours writes them back whenever the text colour changes.
 */
#include "ui/controls/CEditEx.h"

#include <QEvent>
#include <QPalette>

CEditEx::CEditEx(QWidget* parent)
    : QLineEdit(parent), m_crBackground(palette().color(QPalette::Button)),
      m_crText(palette().color(QPalette::WindowText))
{
    // Assigned here because m_brBackground is declared, and so initialised, before m_crBackground.
    m_brBackground = QBrush(m_crBackground);
    setCursor(Qt::ArrowCursor);
    ApplyColours();
}

QColor CEditEx::SetTextColour(const QColor& colour)
{
    const QColor previous = m_crText;
    m_crText = colour;
    ApplyColours();
    update();
    return previous;
}

void CEditEx::ApplyColours()
{
    QPalette p = palette();
    // All three groups are set so that the field looks the same when disabled or in an inactive
    // window.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, m_crText);
        p.setBrush(group, QPalette::Base, m_brBackground);
    }
    setPalette(p);
}

void CEditEx::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // The line edit puts its text cursor back when its read-only state changes.
    if (event->type() == QEvent::ReadOnlyChange)
        setCursor(Qt::ArrowCursor);
}
