#pragma once

#include "core/targets/CDB_Virtual.h"

// The reporting product's desktop database: the transaction code looked up in tblTermAct, one
// row into tblReg and the card's row of tblLastReg brought up to date. The same statements serve
// an SQLite file, PostgreSQL and SQL Server.
class CDB_Desktop : public CDB_Virtual
{
public:
    CDB_Desktop();
    ~CDB_Desktop() override;

    // The insert and the tblLastReg update are one transaction: a failure leaves neither, so the
    // buffer's later copy is the only one.
    bool WriteReg(C_Registration& reg, bool showErrors) override;
    // Its label is "Access MDB", whatever the name.
    C_ZelComm2Thread* StartWorker(const QString& name) override;

private:
    bool Fail(bool showErrors);
};
