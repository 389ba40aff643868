#pragma once

#include "ui/controls/CRStatic.h"

#include <QDialog>

class QPushButton;

// Asks before the PC's time is sent to one terminal. The caller fills the four lines of
// m_staticText and runs it modally: Accepted is YES, Rejected is NO. NO is the default button,
// so Enter answers NO.
class CD_SendDateTime : public QDialog
{
    Q_OBJECT

public:
    explicit CD_SendDateTime(QWidget* parent = nullptr);

    CRStatic m_staticText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_no;
};
