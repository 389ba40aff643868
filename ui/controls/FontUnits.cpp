/*
 * Converts dialog units and original pixel sizes to the widget's current font; both horizontal
 * conversions rest on BaseWidth.
 */
#include "ui/controls/FontUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

constexpr int kOriginalBaseWidth = 6;

} // namespace

namespace FontUnits {

int BaseWidth(const QFontMetrics& metrics)
{
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing by 26 gives twice the average width of the 52 letters; adding 1 before halving
    // rounds it: 312 gives 12, then 6.
    return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

int DialogX(const QWidget* widget, int units)
{
    // Multiplying first keeps the precision: 10 units at base width 7 give 70 / 4 = 17.
    return units * BaseWidth(widget->fontMetrics()) / 4;
}

int DialogY(const QWidget* widget, int units)
{
    return units * widget->fontMetrics().height() / 8;
}

int Pixels(const QWidget* widget, int pixels)
{
    return pixels * BaseWidth(widget->fontMetrics()) / kOriginalBaseWidth;
}

} // namespace FontUnits
