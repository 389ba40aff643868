#pragma once

#include <QString>
#include <QStringList>

#include <string>

class QColor;
class QWidget;

namespace LayoutCheck {

// What a user would find cut or misplaced in a shown window: a label, button, check box, group
// title, tab, header section or combo entry whose text does not fit, a list column narrower than
// its contents (unless the list elides in the middle), a row lower than its text, or a control that
// lies outside its parent. One line per fault, naming the widget.
QStringList Faults(QWidget* window);

// Shows the window, lets it lay itself out and returns its faults. With TALLYX_SCREENSHOTS set to
// a folder, the window is also grabbed there as `name`.png, to be looked at.
QStringList ShownFaults(QWidget* window, const QString& name);
// ShownFaults as one line each, empty when there is none: for EXPECT_EQ(..., "").
std::string Check(QWidget* window, const QString& name);

// The contrast ratio of two colours, 1 (none) to 21 (black on white); text wants 4.5 or more.
double Contrast(const QColor& a, const QColor& b);

} // namespace LayoutCheck
