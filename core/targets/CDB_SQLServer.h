#pragma once

#include "core/targets/CDB_Virtual.h"

#include <QVariantList>

// The reporting product's 5.x database: each registration is one call of its procedure
// spTallyxReg with six arguments.
class CDB_SQLServer : public CDB_Virtual
{
public:
    CDB_SQLServer();
    explicit CDB_SQLServer(const QString& connection);
    ~CDB_SQLServer() override;

    bool WriteReg(C_Registration& reg, bool showErrors) override;
    // Its label is "SQL Server", whatever the name.
    C_ZelComm2Thread* StartWorker(const QString& name) override;

    // Opens a new connection of `writer` on its connection text and looks for the procedure
    // "spTallyxReg;1"; records the answer in Databases "SQL Server New SP" (1 or 0).
    // 1 found, -2 not found (nothing written on an error), -1 error.
    static int CheckNewSP(CDB_Virtual& writer);
    // The same on `db`, opened here on `connection`: for a thread other than the writer's.
    static int CheckNewSP(DbConnection& db, const QString& connection);

    // The procedures' arguments: card, "M/D/YYYY", "M/D/YYYY H:M", the action text from terminal
    // 99 and "999" from any other, the terminal as "%02d", the action code.
    static QVariantList ProcedureArguments(const C_Registration& reg);
};
