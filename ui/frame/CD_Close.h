#pragma once

#include <QDialog>

// The notice "Tallyx is closing !", shown at once by the constructor, on top of every window
// until the application ends and deletes it. Enter and Esc do not close it.
class CD_Close : public QDialog
{
    Q_OBJECT

public:
    explicit CD_Close(QWidget* parent = nullptr);

    void accept() override {}
    void reject() override {}
};
