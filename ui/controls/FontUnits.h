#pragma once

class QFontMetrics;
class QWidget;

// The sizes of the original windows were set for its dialog font, whose base units are 6 x 13
// pixels. Here they are taken from the font a widget really uses, so that the windows keep their
// proportions and still fit their texts at the desktop's font size.
namespace FontUnits {

// The font's average character width, as dialog units are measured.
int BaseWidth(const QFontMetrics& metrics);
// Horizontal and vertical dialog units in pixels of the widget's font.
int DialogX(const QWidget* widget, int units);
int DialogY(const QWidget* widget, int units);
// A pixel size of the original, grown or shrunk with the widget's font.
int Pixels(const QWidget* widget, int pixels);

} // namespace FontUnits
