#pragma once

#include "ui/controls/GridSizeEdit.h"

// The "Columns" field of the photograph options: at least 2 columns.
class CEditPicCols : public GridSizeEdit
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 2;
    // More columns would not fit a screen, and each shown photograph holds an image in memory.
    static constexpr int kMaximum = 20;

    explicit CEditPicCols(QWidget* parent = nullptr) : GridSizeEdit(kMinimum, kMaximum, parent) {}
};
