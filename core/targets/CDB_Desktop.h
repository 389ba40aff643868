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

protected:
    // The block's rows, each looked up, inserted and its tblLastReg updated, in one transaction.
    bool WriteRegs(const std::vector<C_Registration*>& regs) override;

private:
    bool Connected();
    static bool CheckReg(DbConnection& db, const C_Registration& reg);
    // The tblReg row and the card's tblLastReg update, inside the caller's transaction.
    static bool InsertRow(DbConnection& db, const C_Registration& reg, const QString& termNo);
    bool Fail(bool showErrors);
};
