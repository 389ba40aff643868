#pragma once

#include "ui/controls/GridSizeEdit.h"

// The "Rows" field of the photograph options: at least 1 row.
class CEditPicRows : public GridSizeEdit
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 1;
    // More rows would not fit a screen, and each shown photograph holds an image in memory.
    static constexpr int kMaximum = 20;

    explicit CEditPicRows(QWidget* parent = nullptr) : GridSizeEdit(kMinimum, kMaximum, parent) {}
};
