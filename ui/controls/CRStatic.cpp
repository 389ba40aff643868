/*
 * Stores four lines of text and paints them at fixed heights. SetLine is the way in for new text:
 * it asks for a new layout and a repaint, and sizeHint and paintEvent then read the same strings
 * and font.
 */
#include "ui/controls/CRStatic.h"

#include <QPainter>

#include <algorithm>

namespace {

// Tops are 40 pixels apart, to leave room for the 30-pixel font set in the constructor.
constexpr int kLineTops[4] = {10, 50, 90, 130};

} // namespace

CRStatic::CRStatic(QWidget* parent) : QWidget(parent)
{
    m_strLines[0] = QStringLiteral("12.12.9999.");
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(30);
    setFont(f);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void CRStatic::SetLine(int index, const QString& text)
{
    // An index outside 0 to 3 is ignored here, and Line returns an empty string for it.
    if (index < 0 || index >= int(m_strLines.size()))
        return;
    m_strLines[index] = text;
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString CRStatic::Line(int index) const
{
    return index >= 0 && index < int(m_strLines.size()) ? m_strLines[index] : QString();
}

QSize CRStatic::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : m_strLines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // At least 420 wide, with one average character to spare; the height is the last line's top,
    // 130, plus one line and a 10-pixel margin.
    return {std::max(420, width + metrics.averageCharWidth()),
            kLineTops[3] + metrics.height() + 10};
}

void CRStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The lines are centred on the middle of the control; it spans the dialog's width so that
    // long lines are not cut.
    for (int i = 0; i < int(m_strLines.size()); ++i) {
        painter.setPen(i < 2 ? QColor(0, 128, 255) : QColor(255, 0, 0));
        const QRect line(0, kLineTops[i], width(), metrics.height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_strLines[i]);
    }
}
