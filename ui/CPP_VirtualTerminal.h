#pragma once

#include <QString>
#include <QWidget>

class C_Registration;

// A page of the terminal sheet: drives one configured terminal.
class CPP_VirtualTerminal : public QWidget
{
    Q_OBJECT
public:
    explicit CPP_VirtualTerminal(QWidget* parent = nullptr) : QWidget(parent) {}

    // Prepares the page for the terminal whose tab has this index.
    virtual bool Init(int index);
    // Shows a registration as the page's last one.
    virtual bool DispLastReg(const C_Registration& reg);

    QString GetTypeText() const { return m_strType; }

    // "Normal RT74/73", "Modem RT74/73" or "TCP/IP".
    QString m_strType;
};
