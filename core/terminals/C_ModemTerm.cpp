/*
 * Converts a modem terminal between its record and its stored string, and describes it in one
 * line. Parse opens the stored password and Save protects it again, so the plain text stays in
 * memory. Both count fields by position, so their order must change together. Numbers and texts
 * are not checked while parsing; IsValid decides at Save whether the record is written anew or its
 * old string is kept.
 */
#include "core/terminals/C_ModemTerm.h"

#include "core/terminals/DataProtection.h"
#include "core/terminals/TerminalPageFactory.h"
#include "platform/MessageBox.h"

#include <QMutex>
#include <QSet>

namespace {

// A stored password that does not open costs the modem login: said once for each cause and key
// file, not once for each terminal.
void TellPasswordUnreadable()
{
    const QString path = DataProtection::KeyFilePath();
    QString cause;
    switch (DataProtection::WhyNotOpened()) {
    case DataProtection::KeyTrouble::Missing:
        cause = QStringLiteral("is missing");
        break;
    case DataProtection::KeyTrouble::Damaged:
        cause = QStringLiteral("is damaged");
        break;
    case DataProtection::KeyTrouble::OtherKey:
        cause = QStringLiteral("is not the key the passwords were stored with");
        break;
    }
    const QString text = QStringLiteral("The key file %1 %2: the stored modem passwords cannot be "
                                        "read, so the modem logins will be refused. Enter the "
                                        "passwords again in the terminal configuration.")
                             .arg(path, cause);
    // The full message is the key, so another cause or another key file is told again, while a
    // repeat is dropped for as long as the program runs.
    static QMutex lock;
    static QSet<QString> told;
    {
        const QMutexLocker locker(&lock);
        if (told.contains(text))
            return;
        told.insert(text);
    }
    qWarning("%s", qPrintable(text));
    MessageBox::Request box;
    box.text = text;
    box.icon = MessageBox::Icon::Error;
    MessageBox::Post(box);
}

} // namespace

C_ModemTerm::C_ModemTerm() : C_SerialTerm(kModem, -1, -1, 0, 1, 0, 1, 0, QString()) {}

C_ModemTerm::C_ModemTerm(int port, int baud, const QString& init, const QString& phone,
                         const QString& password, int periodic, int periodicMin, int sync,
                         int syncMin, int version, const QString& name)
    : C_SerialTerm(kModem, port, baud, periodic, periodicMin, sync, syncMin, version, name),
      m_strInit(init), m_strPhone(phone), m_strPassword(password)
{
}

CPP_VirtualTerminal* C_ModemTerm::CreatePage(C_ZelComm2Doc* doc)
{
    const auto& build = TerminalPageFactory::Current().modem;
    return build ? build(doc, *this) : nullptr;
}

QString C_ModemTerm::GetParams() const
{
    // The texts are appended, not passed through the format, so a '%' in an init string stays an
    // ordinary character.
    return QString::asprintf("COM%d; Baud:%d; ", m_nComPort, m_nBaud) + "Init: " + m_strInit +
           "; Tel: " + m_strPhone + "; " + ScheduleParams();
}

QString C_ModemTerm::GetTypeName() const
{
    return QStringLiteral("Modem Serial");
}

int C_ModemTerm::Parse(const QString& text)
{
    // For example, 2#3#9600#ATZ#123#pw#1#30#0#1#0#Gate gives port 3, baud 9600, init ATZ,
    // telephone 123 and the stored password pw; the schedule starts at field 6, with collection on
    // at 30 minutes.
    const Fields f(text);
    m_nComPort = f.Number(1);
    m_nBaud = f.Number(2);
    m_strInit = f.Text(3);
    m_strPhone = f.Text(4);
    const QString stored = f.Text(5);
    const std::optional<QString> password = DataProtection::Unprotect(stored);
    // Failing to open is not enough to call it plain: a protected form taken for plain text would
    // be sent as the password.
    m_bPasswordPlain = !password && !DataProtection::LooksProtected(stored);
    if (!password && !m_bPasswordPlain)
        TellPasswordUnreadable();
    m_strPassword = password ? *password : m_bPasswordPlain ? stored : QString();
    ParseSchedule(f, 6);
    return 0;
}

bool C_ModemTerm::Save(const QString& section, int index) const
{
    if (!IsValid())
        return SaveUnchanged(section, index);
    const std::optional<QString> password = DataProtection::Protect(m_strPassword);
    // Giving up here leaves the settings as they were, rather than storing the password in the
    // clear.
    if (!password)
        return false;
    const QString text = QString::asprintf("%d#%d#%d#", m_nType, m_nComPort, m_nBaud) + m_strInit +
                         '#' + m_strPhone + '#' + *password + '#' + ScheduleFields();
    return WriteStored(section, index, text);
}

bool C_ModemTerm::IsValid() const
{
    // The password is not tested, since its own text is never written, only the protected form.
    return C_SerialTerm::IsValid() && IsValidText(m_strInit) && IsValidText(m_strPhone);
}

bool C_ModemTerm::SetInit(const QString& init)
{
    if (!IsValidText(init))
        return false;
    m_strInit = init;
    return true;
}

bool C_ModemTerm::SetPhone(const QString& phone)
{
    // A telephone of 12#34 would be read back as telephone 12 with 34 in the password field, and
    // all later fields one place off.
    if (!IsValidText(phone))
        return false;
    m_strPhone = phone;
    return true;
}
