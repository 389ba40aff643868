#pragma once

#include <QDialog>

class QLabel;

// The count-down of a delayed start; "Start now" or Esc ends the wait.
class CD_DelayStart : public QDialog
{
    Q_OBJECT
public:
    explicit CD_DelayStart(QWidget* parent = nullptr);

    // Moves m_strCount into the count field.
    void UpdateCount();

    QString m_strCount;
    int m_bCancelled = 0;

public slots:
    void reject() override;

private:
    QLabel* m_count = nullptr;
};
