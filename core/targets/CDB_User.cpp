#include "core/targets/CDB_User.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/ExpandRegTemplate.h"
#include "platform/DbConnection.h"

CDB_User::CDB_User() = default;

CDB_User::CDB_User(const QString& templ) : m_strTemplate(templ) {}

CDB_User::~CDB_User() = default;

bool CDB_User::WriteReg(C_Registration& reg, bool showErrors)
{
    const RegStatement statement = ExpandRegStatement(
        m_strTemplate, reg, m_pConnection ? m_pConnection->IdentifierQuote() : QLatin1Char('"'));
    QStringList texts;
    for (const QVariant& value : statement.values)
        texts.append(value.toString());
    if (m_pConnection && m_pConnection->ExecAsWritten(statement.text, texts))
        return true;
    if (!m_pConnection)
        m_pConnection = std::make_unique<DbConnection>();
    if (showErrors)
        ShowError(m_pConnection->LastError(),
                  QStringLiteral("Class : CDB_User\nFunction : WriteReg"));
    return false;
}

C_ZelComm2Thread* CDB_User::StartWorker(const QString&)
{
    // The twin's template is its own copy, so later changes to this one do not reach it.
    return StartThread(std::make_unique<CDB_User>(m_strTemplate), QStringLiteral("USER Database"));
}
