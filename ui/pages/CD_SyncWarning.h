#pragma once

#include <QDialog>

class QLabel;

// The warning shown when periodic clock synchronisation is switched on. Modal; "I understand"
// (the default button) is Accepted, Esc Rejected; the caller goes on either way.
class CD_SyncWarning : public QDialog
{
    Q_OBJECT

public:
    explicit CD_SyncWarning(QWidget* parent = nullptr);

    QLabel* m_icon;
    QLabel* m_text;
};
