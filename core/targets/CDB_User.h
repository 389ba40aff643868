#pragma once

#include "core/targets/CDB_Virtual.h"

#include <QString>

// The user's own database: each registration runs the user's statement template, expanded for
// it, with the card text bound as a parameter.
class CDB_User : public CDB_Virtual
{
public:
    CDB_User();
    explicit CDB_User(const QString& templ);
    ~CDB_User() override;

    bool WriteReg(C_Registration& reg, bool showErrors) override;
    // The twin gets a copy of the template; the label is "USER Database", whatever the name.
    C_ZelComm2Thread* StartWorker(const QString& name) override;

    QString m_strTemplate;
};
