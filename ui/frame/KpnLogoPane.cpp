/*
 * Draws a text logo with an embossed look and reports a size that fits it. SetLogoFont puts the
 * font on the widget itself, so sizeHint measures with the same font that paintEvent draws with.
 */
#include "ui/frame/KpnLogoPane.h"

#include "ui/controls/FontUnits.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kPaneWidth = 80;

} // namespace

KpnLogoPane::KpnLogoPane(const QString& text, QWidget* parent) : QWidget(parent), m_strText(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void KpnLogoPane::SetLogoFont(const QString& face, int pixelHeight, bool bold, bool italic,
                              bool underline)
{
    QFont logo(face);
    logo.setPixelSize(pixelHeight);
    logo.setBold(bold);
    logo.setItalic(italic);
    logo.setUnderline(underline);
    setFont(logo);
    // The hint depends on the font, so the layout has to ask for it again.
    updateGeometry();
}

QSize KpnLogoPane::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The embossed copy lies one pixel off; an italic face leans past its advance.
    const int text = metrics.boundingRect(m_strText).width() + metrics.averageCharWidth() / 2 + 1;
    // Without a parent to scale by, 80 is taken as plain pixels.
    const int pane = parentWidget() ? FontUnits::Pixels(parentWidget(), kPaneWidth) : kPaneWidth;
    return {std::max(pane, text), metrics.height() + 1};
}

void KpnLogoPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(rect(), flags, m_strText);
    painter.setPen(palette().color(QPalette::Dark));
    // The dark copy comes last, one pixel up and left, so the light one shows only along its lower
    // right edges.
    painter.drawText(rect().translated(-1, -1), flags, m_strText);
}
