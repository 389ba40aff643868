/*
 * Keeps the settings of a terminal on a local serial port and gives the derived records their
 * common tail of schedule, version and name. ParseSchedule and ScheduleFields are the reading and
 * writing halves of that tail and must keep the same order. Save rebuilds the string only when the
 * virtual IsValid accepts the record.
 */
#include "core/terminals/C_SerialTerm.h"

#include "core/terminals/TerminalPageFactory.h"

C_SerialTerm::C_SerialTerm() : C_SerialTerm(kSerial, -1, -1, 0, 1, 0, 1, 0, QString()) {}

C_SerialTerm::C_SerialTerm(int port, int baud, int periodic, int periodicMin, int sync, int syncMin,
                           int version, const QString& name)
    : C_SerialTerm(kSerial, port, baud, periodic, periodicMin, sync, syncMin, version, name)
{
}

C_SerialTerm::C_SerialTerm(int type, int port, int baud, int periodic, int periodicMin, int sync,
                           int syncMin, int version, const QString& name)
    : C_Terminal(type, periodic, periodicMin, sync, syncMin, version, name), m_nComPort(port),
      m_nBaud(baud)
{
}

CPP_VirtualTerminal* C_SerialTerm::CreatePage(C_ZelComm2Doc* doc)
{
    const auto& build = TerminalPageFactory::Current().serial;
    // With no builder installed the result is null, so the caller has to check it before use.
    return build ? build(doc, *this) : nullptr;
}

QString C_SerialTerm::GetParams() const
{
    return QString::asprintf("COM%d; Baud:%d; ", m_nComPort, m_nBaud) + ScheduleParams();
}

QString C_SerialTerm::GetTypeName() const
{
    return QStringLiteral("Serial");
}

int C_SerialTerm::Parse(const QString& text)
{
    const Fields f(text);
    // A missing field reads as 0, which is no valid port, so a string cut short here still parses
    // but then fails IsValid.
    m_nComPort = f.Number(1);
    m_nBaud = f.Number(2);
    ParseSchedule(f, 3);
    return 0;
}

bool C_SerialTerm::Save(const QString& section, int index) const
{
    if (!IsValid())
        return SaveUnchanged(section, index);
    return WriteStored(section, index,
                       QString::asprintf("%d#%d#%d#", m_nType, m_nComPort, m_nBaud) +
                           ScheduleFields());
}

bool C_SerialTerm::IsValid() const
{
    return C_Terminal::IsValid() && m_nComPort >= 1 && m_nComPort <= kMaxComPort &&
           (m_nBaud == 4800 || m_nBaud == 9600);
}

QString C_SerialTerm::ScheduleParams() const
{
    // The temporaries behind qPrintable live until the whole expression ends, which is long enough
    // for asprintf to copy them.
    return QString::asprintf("Periodic( %s, %d min ); Sync( %s, %d min ); Ver: %d; Name: ",
                             qPrintable(YesNo(m_bPeriodic)), m_nPeriodicMin,
                             qPrintable(YesNo(m_bSync)), m_nSyncMin, m_nVersion) +
           m_strName;
}

void C_SerialTerm::ParseSchedule(const Fields& f, int first)
{
    // The flags are kept as the numbers read, not reduced to 0 or 1, so that IsValid can still
    // refuse a stored 2.
    m_bPeriodic = f.Number(first);
    m_nPeriodicMin = f.Number(first + 1);
    m_bSync = f.Number(first + 2);
    m_nSyncMin = f.Number(first + 3);
    m_nVersion = f.Number(first + 4);
    m_strName = f.Text(first + 5);
}

QString C_SerialTerm::ScheduleFields() const
{
    // The name comes last and is joined outside the format, so a '%' in it is plain text.
    return QString::asprintf("%d#%d#%d#%d#%d#", m_bPeriodic, m_nPeriodicMin, m_bSync, m_nSyncMin,
                             m_nVersion) +
           m_strName;
}
