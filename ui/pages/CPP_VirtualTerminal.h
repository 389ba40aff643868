#pragma once

#include "core/terminals/ITerminalPage.h"

#include <QString>
#include <QWidget>

class C_Registration;

// A page of the terminal sheet: drives one configured terminal. The base does nothing itself.
class CPP_VirtualTerminal : public QWidget, public ITerminalPage
{
    Q_OBJECT
public:
    // `templateId` names the page's form (its object name).
    explicit CPP_VirtualTerminal(int templateId = 0, QWidget* parent = nullptr);

    // Prepares the page for the terminal whose tab has this index.
    virtual bool Init(int index);
    // Shows a registration as the page's last one.
    bool DispLastReg(const C_Registration& reg) override;

    void SetOnline(bool) override {}
    QString GetAddress() const override { return QString(); }
    void CountDownBuffered() override {}
    void CountRegistration() override {}

    QString GetTypeText() const { return m_strType; }

    // "Normal RT74/73", "Modem RT74/73" or "TCP/IP".
    QString m_strType;
};
