#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;

// Asks before the PC's time is sent to every terminal, showing the current time, advanced every
// second. Modal; OK (the default button) is Accepted, Cancel or Esc Rejected.
class CD_SetTimeAll : public QDialog
{
    Q_OBJECT

public:
    explicit CD_SetTimeAll(QWidget* parent = nullptr);

    QString m_strClock;

private:
    void ShowClock();

    QLabel* m_clock;
    QTimer m_timer;
};
