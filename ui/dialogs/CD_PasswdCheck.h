#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;

// The password prompt of a protected command. The caller sets m_strPassword to the stored value
// of the command's password and runs it modally. OK accepts the feature's password or the
// Administrator password (as stored at that moment) and ends Accepted; a wrong one empties the
// field, and OK stays disabled for a while, longer after each further miss, with the wait shown.
// Cancel or Esc ends Rejected.
class CD_PasswdCheck : public QDialog
{
    Q_OBJECT

public:
    explicit CD_PasswdCheck(QWidget* parent = nullptr);

    QString m_strPassword;
    QString m_strEntered;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnOK();
    // Refuses the check for the throttle's remaining wait, if any, and shows the seconds left.
    void WaitIfThrottled();
    static QString WaitText(bool missed, qint64 seconds);

    // The longest wait the throttle sets, in seconds: the text is given room for it.
    static constexpr qint64 kLongestWait = 30;

    QLineEdit* m_entered;
    QPushButton* m_ok;
    QLabel* m_waitText;
    QTimer m_wait;
    // A wrong password was given in this prompt.
    bool m_bMissed = false;
};
