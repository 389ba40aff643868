#pragma once

#include "core/terminals/C_SerialTerm.h"

// A network terminal attached to another computer: a serial record without port and baud rate,
// plus the address. Stored as kind#address#name.
class C_TCPTerm : public C_SerialTerm
{
public:
    // Kind 4, otherwise as C_SerialTerm(); address and name empty.
    C_TCPTerm();
    C_TCPTerm(const QString& address, const QString& name);

    CPP_VirtualTerminal* CreatePage(C_ZelComm2Doc* doc) override;
    QString GetParams() const override;
    QString GetTypeName() const override;
    int Parse(const QString& text) override;
    bool Save(const QString& section, int index) const override;
    // No port, no baud rate, and the address storable.
    bool IsValid() const override;

    // false, and the address unchanged, for a text that IsValidText refuses.
    bool SetAddress(const QString& address);

    // Dotted IPv4 address or computer name; the TCP server compares its peers with it.
    QString m_strAddress;

private:
    static constexpr int kFieldCount = 3;
};
