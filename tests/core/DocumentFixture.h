#pragma once

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/TimingValues.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// A document for the tests of what works on it, its message boxes recorded. SetUp of the test
// sets the settings path, holds the clock and opens the log; TearDown lets the writers, the log,
// the clock and the settings go.
class DocumentFixture : public ::testing::Test
{
protected:
    // The clock at `now`; the buffer transfer without its wait.
    void HoldClock(const QDateTime& now)
    {
        Clock::Set(now);
        m_savedWait = g_nDBTransferWait;
        g_nDBTransferWait = 0;
    }
    bool OpenLog(const QString& path)
    {
        m_doc.SetLogForTest(std::make_unique<CF_LogMain>());
        return m_doc.Log()->m_log.Open(path);
    }
    void TearDown() override
    {
        for (int t = 0; t < C_ZelComm2Doc::kTargets; ++t)
            m_doc.SetWriterForTest(t, nullptr);
        m_doc.SetLogForTest(nullptr);
        g_nDBTransferWait = m_savedWait;
        Clock::Reset();
        Profile::SetPath(QString());
    }

    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
    MessageBoxRecorder m_boxes;

private:
    int m_savedWait = 0;
};
