#pragma once

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Virtual.h"
#include "platform/MessageBox.h"

#include <QStringList>

// A writer that notes each registration it is asked to store, under its own name.
class RecordingWriter : public CDB_Virtual
{
public:
    RecordingWriter(QString name, QStringList& calls, bool result = true)
        : m_name(std::move(name)), m_calls(calls), m_result(result)
    {
    }
    bool Write(C_Registration& reg) override
    {
        m_calls << m_name + ':' + reg.m_strCard;
        return m_result;
    }
    std::vector<bool> WriteBlock(const std::vector<C_Registration*>& regs) override
    {
        std::vector<bool> taken;
        for (C_Registration* reg : regs)
            taken.push_back(Write(*reg));
        return taken;
    }
    C_ZelComm2Thread* StartWorker(const QString&) override { return nullptr; }

private:
    QString m_name;
    QStringList& m_calls;
    bool m_result;
};

// A writer that shows a box before it stores, as the buffer's error box does.
class BoxWriter : public CDB_Virtual
{
public:
    bool Write(C_Registration&) override
    {
        MessageBox::Show(QStringLiteral("box"));
        return true;
    }
    // A box for each registration, as a block that fell back to single writes shows them.
    std::vector<bool> WriteBlock(const std::vector<C_Registration*>& regs) override
    {
        std::vector<bool> taken;
        for (C_Registration* reg : regs)
            taken.push_back(Write(*reg));
        return taken;
    }
    C_ZelComm2Thread* StartWorker(const QString&) override { return nullptr; }
};
