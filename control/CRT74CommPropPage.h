#pragma once

#include <QWidget>

// Dialog 100, "General": the control's property page. It has no fields.
class CRT74CommPropPage : public QWidget
{
    Q_OBJECT

public:
    explicit CRT74CommPropPage(QWidget* parent = nullptr);

    // The page in a modal frame with OK and Cancel; the result of the frame.
    static int ShowFrame(QWidget* parent);
};
