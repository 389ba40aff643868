#pragma once

#include <QDialog>

// Dialog 1: the control's icon, its name and version, and OK.
class CRT74CommAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit CRT74CommAboutBox(QWidget* parent = nullptr);
};
