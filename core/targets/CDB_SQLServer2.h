#pragma once

#include "core/targets/CDB_Virtual.h"

// The reporting product's 7.x databases: each registration is one call of spTallyxReg or, when
// the target's setting asks for every registration within a minute, of spTallyxReg_all.
class CDB_SQLServer2 : public CDB_Virtual
{
public:
    explicit CDB_SQLServer2(int variant);
    CDB_SQLServer2(const QString& connection, int variant);
    ~CDB_SQLServer2() override;

    // The procedure is chosen from the setting at every call, so a change counts at once.
    bool WriteReg(C_Registration& reg, bool showErrors) override;
    // The twin keeps the variant; the label is `name`.
    C_ZelComm2Thread* StartWorker(const QString& name) override;

    // Settings "SpTallyxRegZT7" (variant 0) or "SpTallyxRegZT7_2" (variant 1).
    QString ProcedureSetting() const;
    // spTallyxReg_all when that setting is 1, else spTallyxReg.
    QString Procedure() const;

    // 0: the first 7.x database ("SQL Server2"); 1: the second ("SQL Server3").
    int m_nVariant = 0;
};
