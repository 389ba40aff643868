#pragma once

#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/support/TestEnvironment.h"

#include <memory>

// A test target as the document runs it: its SQLite file and buffer in `folder`, the worker
// started and the target online.
inline std::unique_ptr<SqliteTestTarget> StartOnlineSqliteTarget(const QString& folder)
{
    auto writer = std::make_unique<SqliteTestTarget>();
    if (!SqliteTestTarget::CreateFile(folder + "/target.db"))
        return nullptr;
    writer->m_pBuffer->m_strTable = "[Regs_MDB]";
    writer->Open(SqliteTestTarget::ConnectionFor(folder + "/target.db"), false);
    if (!writer->m_pBuffer->Open("Provider=SQLite;Data Source=" + folder + "/Buffer2012.db"))
        return nullptr;
    C_ZelComm2Thread* worker = writer->StartWorker("Test");
    if (!TestEnvironment::WaitFor(
            [&] { return worker->AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000))
        return nullptr;
    return writer;
}
