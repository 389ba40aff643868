/*
 * Keeps a network terminal in a serial record whose port and baud stay at -1, and stores only
 * kind, address and name.
 */
#include "core/terminals/C_TCPTerm.h"

#include "core/terminals/TerminalPageFactory.h"

C_TCPTerm::C_TCPTerm() : C_TCPTerm(QString(), QString()) {}

C_TCPTerm::C_TCPTerm(const QString& address, const QString& name)
    : C_SerialTerm(kTcp, -1, -1, 0, 1, 0, 1, 0, name), m_strAddress(address)
{
}

CPP_VirtualTerminal* C_TCPTerm::CreatePage(C_ZelComm2Doc* doc)
{
    const auto& build = TerminalPageFactory::Current().network;
    return build ? build(doc, *this) : nullptr;
}

QString C_TCPTerm::GetParams() const
{
    return m_strAddress + "; Name: " + m_strName;
}

QString C_TCPTerm::GetTypeName() const
{
    return QStringLiteral("TCP/IP");
}

int C_TCPTerm::Parse(const QString& text)
{
    // 4#gatehouse#North gives the address gatehouse and the name North; the schedule and version
    // members keep the values they had.
    const Fields f(text);
    m_strAddress = f.Text(1);
    m_strName = f.Text(2);
    return 0;
}

bool C_TCPTerm::Save(const QString& section, int index) const
{
    if (!IsValid())
        return SaveUnchanged(section, index);
    // Schedule and version are not part of the string, so changes to them do not outlast the
    // record.
    return WriteStored(section, index,
                       QString::number(m_nType) + '#' + m_strAddress + '#' + m_strName);
}

bool C_TCPTerm::IsValid() const
{
    // Not C_SerialTerm's: a network terminal has no port or rate.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    return C_Terminal::IsValid() && m_nComPort == -1 && m_nBaud == -1 && IsValidText(m_strAddress);
}

bool C_TCPTerm::SetAddress(const QString& address)
{
    // An address of a#b would come back as address a with the name b.
    if (!IsValidText(address))
        return false;
    m_strAddress = address;
    return true;
}
