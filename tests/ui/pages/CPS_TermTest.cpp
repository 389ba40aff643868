/*
 * Sends messages to the document's own TCP listener over loopback and checks the reply together
 * with what the terminal sheet did: its signals, its page's label and the document's list. The
 * fixture writes the settings first, starts the document from them, and only then builds the view
 * that holds the sheet. A helper thread does the blocking socket work, so the test thread is free
 * to wait with WaitFor. The last test removes the view early, to show that the document answers
 * without a sheet.
 */
#include "ui/pages/CPS_Term.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/view/C_ZelComm2View.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace {

int FreePort()
{
    return TestEnvironment::FreeTcpPort();
}

// Sends one message to the listener from another thread and returns what came back.
QByteArray Exchange(int port, const QByteArray& message)
{
    QByteArray reply;
    std::unique_ptr<QThread> peer(QThread::create([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        // A failed connection leaves the reply empty, so the caller's comparison fails instead of
        // hanging.
        if (!socket.waitForConnected(5000))
            return;
        socket.write(message);
        socket.waitForBytesWritten(5000);
        // Reading ends when the listener closes the connection or after 5 s without data.
        while (socket.waitForReadyRead(5000))
            reply += socket.readAll();
    }));
    peer->start();
    TestEnvironment::WaitFor([&] { return peer->isFinished(); }, 30000);
    // The lambda writes to reply by reference, so the thread must have ended before reply is
    // returned.
    peer->wait();
    return reply;
}

// The document started from the settings with one network terminal at 127.0.0.1, and the real
// view with its sheet and page.
class SheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("sheet");
        Profile::SetPath(m_home + "/Tallyx.conf");
        Profile::WriteInt("Terminals", "Num", 1);
        Profile::WriteString("Terminals", "0", "4#127.0.0.1#Gate");
        m_port = FreePort();
        Profile::WriteInt("Settings", "TCP Port", m_port);
        Profile::WriteString("Settings", "RegFileFolder", m_home + "/regs");
        Clock::Set(QDateTime(QDate(2013, 6, 1), QTime(12, 0)));
        CPP_TermRT74::InstallPageBuilders();
        m_app.m_strRegFileFolder = m_home + "/regs";
        QDir().mkpath(m_app.m_strRegFileFolder);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_view = std::make_unique<C_ZelComm2View>(&m_doc);
        m_view->OnInitialUpdate({});
    }
    void TearDown() override
    {
        m_doc.Cleanup();
        // Does nothing where the test has already destroyed the view.
        m_view.reset();
        Clock::Reset();
        Profile::SetPath(QString());
    }

    QString m_home;
    int m_port = 0;
    FakeAppUi m_ui;
    C_ZelComm2App m_app{m_ui};
    C_ZelComm2Doc m_doc{m_ui};
    std::unique_ptr<C_ZelComm2View> m_view;
};

TEST_F(SheetTest, PushedRegistrationIsShownOnItsTerminalsPage)
{
    ASSERT_EQ(m_view->m_pTermSheet->count(), 1);
    EXPECT_EQ(m_doc.TermSheet(), m_view->m_pTermSheet);
    EXPECT_EQ(Exchange(m_port, "PSH0106312052A1B2C3D41"), "ACK");
    auto* last = m_view->m_pTermSheet->Page(0)->findChild<QLabel*>("1071");
    ASSERT_NE(last, nullptr);
    // The ACK does not prove that the label has been updated, so the text is polled.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return last->text().contains("A1B2C3D4"); }))
        << last->text().toStdString();
    EXPECT_EQ(m_doc.List().rowCount(), 1);
}

TEST_F(SheetTest, RequestsGoToTheSheetsOwnCommandsOrFindNoTerminal)
{
    QSignalSpy started(m_view->m_pTermSheet, &CPS_Term::requestStarted);
    QSignalSpy finished(m_view->m_pTermSheet, &CPS_Term::requestFinished);
    EXPECT_EQ(Exchange(m_port, "VaTr 1 0000000 Tqyx 7 STAT."), "VaTr 1 0000000 Tqyx 7 1100.");
    EXPECT_TRUE(Exchange(m_port, "VaTr 2 0000000 Tqyx 0 TEST.").startsWith("VaTr 1 "));
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(0).at(0).toString(), "127.0.0.1");
    // The request that found no terminal 7 also ends with requestFinished, so both counts are two.
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(SheetTest, SheetLeavesTheDocumentWhenItGoes)
{
    m_view.reset();
    // A pointer left here would dangle, since the sheet went with the view.
    EXPECT_EQ(m_doc.TermSheet(), nullptr);
    EXPECT_EQ(Exchange(m_port, "VaTr 1 0000000 Tqyx 3 STAT."), "VaTr 1 0000000 Tqyx 3 1100.");
}

} // namespace
