#pragma once

#include <QDialog>
#include <QString>

class ModemDialPage;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialling dialog of a modem terminal page: modeless, shown by the constructor. "Dial"
// (the default button) dials the number through the page and turns into "Cancel"; Cancel stops
// the dialling and deletes the dialog. Esc only hides it, and the dialling goes on.
// The page reads and writes the members and the two controls while the modem answers, then
// moves them into the controls with ShowData.
class CD_ModemDial : public QDialog
{
    Q_OBJECT

public:
    CD_ModemDial(ModemDialPage* page, QWidget* parent);

    // Members -> controls.
    void ShowData();
    // Controls -> members.
    void TakeData();

    QPushButton* DialButton() const { return m_dial; }
    QLineEdit* NumberEdit() const { return m_number; }

    QString m_strStatus;
    QString m_strNumber;
    bool m_bDialling = false;

private:
    void OnDial();

    ModemDialPage* m_page;
    QLineEdit* m_number;
    QLabel* m_status;
    QPushButton* m_dial;
};
