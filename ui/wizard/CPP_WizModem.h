#pragma once

#include "ui/wizard/CPP_WizSerial.h"

// Wizard page of a terminal behind a modem: the serial fields plus init string, telephone and
// the terminal's password.
class CPP_WizModem : public CPP_WizSerial
{
    Q_OBJECT

public:
    explicit CPP_WizModem(CPS_TermiWizard* wizard);

    void initializePage() override;

    // The password a new modem terminal starts with: "Settings"/"Default Terminal Password".
    static QString DefaultPassword();

protected:
    void FillFrom(const C_Terminal& record) override;
    std::unique_ptr<C_Terminal> Build(int port, int baud) const override;

private:
    QLineEdit* m_init;
    QLineEdit* m_phone;
    QLineEdit* m_password;
};
