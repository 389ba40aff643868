#pragma once

#include "core/terminals/C_SerialTerm.h"

// A terminal behind a modem on a local serial port. Stored as kind#port#baud#init#telephone#
// password#periodic#periodic minutes#sync#sync minutes#version#name, the password protected
// (DataProtection). In memory the password is plain: only the modem login uses it.
class C_ModemTerm : public C_SerialTerm
{
public:
    // Kind 2, otherwise as C_SerialTerm(); init, telephone and password empty.
    C_ModemTerm();
    C_ModemTerm(int port, int baud, const QString& init, const QString& phone,
                const QString& password, int periodic, int periodicMin, int sync, int syncMin,
                int version, const QString& name);

    CPP_VirtualTerminal* CreatePage(C_ZelComm2Doc* doc) override;
    // Without the password, whatever it is.
    QString GetParams() const override;
    QString GetTypeName() const override;
    // A password field that does not open as a protected form is an older plain password; one
    // that looks protected but does not open (the key file was lost) gives an empty password.
    int Parse(const QString& text) override;
    bool Save(const QString& section, int index) const override;
    // Also init string and telephone storable.
    bool IsValid() const override;

    // false, and the member unchanged, for a text that IsValidText refuses.
    bool SetInit(const QString& init);
    bool SetPhone(const QString& phone);
    // The last Parse read the password in the clear (a string from an older settings file).
    bool WasPasswordPlain() const { return m_bPasswordPlain; }

    QString m_strInit;
    QString m_strPhone;
    QString m_strPassword;

private:
    static constexpr int kFieldCount = 12;
    bool m_bPasswordPlain = false;
};
