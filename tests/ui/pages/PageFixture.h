#pragma once

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/RegJournal.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QDir>

#include <gtest/gtest.h>

// The clock of the page tests at the start.
inline const QDateTime kApril23(QDate(2013, 4, 23), QTime(8, 0, 5));

// What a terminal page works in: the settings and the registration files in a folder of the
// test's own, the simulator on the page's port, the clock at kApril23, and the
// document with its log and, without a target, only the journal on the buffer database.
class PageFixture : public ::testing::Test
{
protected:
    PageFixture(const char* folder, int comPort) : m_folderName(folder), m_comPort(comPort) {}

    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder(m_folderName);
        Profile::SetPath(m_home + "/Tallyx.conf");
        m_app.m_strRegFileFolder = m_home + "/regs";
        QDir().mkpath(m_app.m_strRegFileFolder);
        ASSERT_TRUE(m_terminal.IsValid());
        ControlTest::MapPort(m_comPort, m_terminal);
        Clock::Set(kApril23);
        m_doc.SetLogForTest(std::make_unique<CF_LogMain>());
        m_doc.Log()->m_log.Open(m_home + "/Tallyx.log");
        m_doc.OpenDatabases();
    }
    // After the pages have gone.
    void TearDown() override
    {
        m_doc.SetJournalForTest(nullptr);
        m_doc.SetLogForTest(nullptr);
        Clock::Reset();
        Profile::SetPath(QString());
    }

    QString m_home;
    FakeAppUi m_ui;
    C_ZelComm2App m_app{m_ui};
    C_ZelComm2Doc m_doc{m_ui};
    TerminalSimulator m_terminal;

private:
    const char* m_folderName;
    int m_comPort;
};
