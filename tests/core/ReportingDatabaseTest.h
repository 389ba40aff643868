#pragma once

#include "tests/core/ReportingDatabase.h"

#include <gtest/gtest.h>

#include <memory>

// A test on a reporting database of its own, of the kind its parameter names; skipped where that
// kind cannot be had.
class ReportingDatabaseTest : public ::testing::TestWithParam<ReportingDatabase::Kind>
{
protected:
    void SetUp() override
    {
        if (!ReportingDatabase::Available(GetParam()))
            GTEST_SKIP() << "no " << ReportingDatabase::Name(GetParam()) << " database here";
        m_db = std::make_unique<ReportingDatabase>(GetParam());
        ASSERT_TRUE(m_db->Create());
    }

    std::unique_ptr<ReportingDatabase> m_db;
};
