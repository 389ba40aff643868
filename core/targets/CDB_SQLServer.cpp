#include "core/targets/CDB_SQLServer.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "platform/Trace.h"

CDB_SQLServer::CDB_SQLServer() = default;

CDB_SQLServer::CDB_SQLServer(const QString& connection)
{
    m_strConnection = connection;
}

CDB_SQLServer::~CDB_SQLServer() = default;

// The order must match the procedure's parameters, since the placeholders carry no names. Numbers
// in the dates are not padded and seconds are dropped: terminal 7 on 5 March 2024 at 08:05:30
// gives "3/5/2024", "3/5/2024 8:5", "999" and "07".
QVariantList CDB_SQLServer::ProcedureArguments(const C_Registration& reg)
{
    const int month = reg.m_nMonth, day = reg.m_nDay, year = reg.m_nFullYear;
    const QString actionText = reg.m_nTermNo == 99 ? reg.m_strActionTran : QStringLiteral("999");
    const int action = reg.m_bUseAction2 ? int(reg.m_nAction2) : int(reg.m_nAction);
    // A null text would go as NULL.
    const auto text = [](const QString& t) { return t.isNull() ? QStringLiteral("") : t; };
    return {
        text(reg.m_strCard),
        QString::asprintf("%d/%d/%d", month, day, year),
        QString::asprintf("%d/%d/%d %d:%d", month, day, year, int(reg.m_nHour), int(reg.m_nMinute)),
        text(actionText),
        QString::asprintf("%02d", int(reg.m_nTermNo)),
        action};
}

bool CDB_SQLServer::WriteReg(C_Registration& reg, bool showErrors)
{
    if (m_pConnection &&
        m_pConnection->CallProcedure(QStringLiteral("spTallyxReg"), ProcedureArguments(reg)))
        return true;
    if (!m_pConnection)
        m_pConnection = std::make_unique<DbConnection>();
    if (showErrors)
        ShowError(m_pConnection->LastError(),
                  QStringLiteral("Class :CDB_SQLServer\nFunction : WriteReg"));
    qCDebug(lcTrace) << "Nije uspeo upis u SQL bazu!!!";
    return false;
}

C_ZelComm2Thread* CDB_SQLServer::StartWorker(const QString&)
{
    return StartThread(std::make_unique<CDB_SQLServer>(), QStringLiteral("SQL Server"));
}

int CDB_SQLServer::CheckNewSP(CDB_Virtual& writer)
{
    writer.m_pConnection = std::make_unique<DbConnection>();
    return CheckNewSP(*writer.m_pConnection, writer.m_strConnection);
}

int CDB_SQLServer::CheckNewSP(DbConnection& db, const QString& connection)
{
    QStringList names;
    if (!db.Open(connection) || !db.ProcedureNames(names))
        return -1;
    const bool found = names.contains(QStringLiteral("spTallyxReg;1"), Qt::CaseSensitive);
    Profile::WriteInt(QStringLiteral("Databases"), QStringLiteral("SQL Server New SP"),
                      found ? 1 : 0);
    return found ? 1 : -2;
}
