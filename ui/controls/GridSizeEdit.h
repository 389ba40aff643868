#pragma once

#include <QLineEdit>

// A digits-only field for a count of the photograph grid, kept between a minimum and a maximum:
// an empty or too small value becomes the minimum, all selected so that the next digit typed
// replaces it; a too large one becomes the maximum.
class GridSizeEdit : public QLineEdit
{
    Q_OBJECT

public:
    GridSizeEdit(int minimum, int maximum, QWidget* parent = nullptr);

    int Minimum() const { return m_minimum; }
    // The value of the text, within the bounds.
    int Value() const;

private:
    void OnChange();

    const int m_minimum;
    const int m_maximum;
};
