#include "core/targets/CDB_SQLServer2.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_SQLServer.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "platform/Trace.h"

CDB_SQLServer2::CDB_SQLServer2(int variant) : m_nVariant(variant) {}

CDB_SQLServer2::CDB_SQLServer2(const QString& connection, int variant) : m_nVariant(variant)
{
    m_strConnection = connection;
}

CDB_SQLServer2::~CDB_SQLServer2() = default;

QString CDB_SQLServer2::ProcedureSetting() const
{
    // Any variant other than 0 reads the second setting.
    return m_nVariant == 0 ? QStringLiteral("SpTallyxRegZT7") : QStringLiteral("SpTallyxRegZT7_2");
}

QString CDB_SQLServer2::Procedure() const
{
    // Only the value 1 selects spTallyxReg_all; a missing setting falls back to 0 and so to
    // spTallyxReg.
    return Profile::GetInt(QStringLiteral("Settings"), ProcedureSetting(), 0) == 1
               ? QStringLiteral("spTallyxReg_all")
               : QStringLiteral("spTallyxReg");
}

bool CDB_SQLServer2::WriteReg(C_Registration& reg, bool showErrors)
{
    if (m_pConnection &&
        m_pConnection->CallProcedure(Procedure(), CDB_SQLServer::ProcedureArguments(reg)))
        return true;
    if (!m_pConnection)
        m_pConnection = std::make_unique<DbConnection>();
    if (showErrors)
        ShowError(m_pConnection->LastError(),
                  QStringLiteral("Class :CDB_SQLServer2\nFunction : WriteReg"));
    qCDebug(lcTrace) << "Nije uspeo upis iz buffer baze u 6.x SQL bazu!!!";
    qCDebug(lcTrace) << m_pConnection->LastError().description;
    return false;
}

C_ZelComm2Thread* CDB_SQLServer2::StartWorker(const QString& name)
{
    // The variant goes along so that the twin reads the same setting as this writer.
    return StartThread(std::make_unique<CDB_SQLServer2>(m_nVariant), name);
}
