#pragma once

#include "core/app/C_ZelComm2Doc.h"
#include "core/app/SheetCommands.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/ITermSheet.h"
#include "core/terminals/C_Terminal.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/StationPeer.h"
#include "tests/support/TestEnvironment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Plays the terminal sheet: the sheet's own commands, else `onRequest` (the pages), and notes
// the pushed registrations shown on a page.
class FakeTermSheet final : public ITermSheet
{
public:
    explicit FakeTermSheet(C_ZelComm2Doc& doc) : m_doc(doc) {}

    std::function<void()> OnTermRequest(C_TcpRequest& request) override
    {
        requests << request.m_strRequest;
        if (RunSheetCommand(request, m_doc))
            return {};
        if (onRequest)
            onRequest(request);
        else
            request.SendErrorReply(11);
        return {};
    }
    void ShowPushedRegistration(const C_Terminal& terminal, const C_Registration& reg) override
    {
        shown << terminal.m_strName + ':' + reg.m_strCard;
    }

    C_ZelComm2Doc& m_doc;
    std::function<void(C_TcpRequest&)> onRequest;
    QStringList requests;
    QStringList shown;
};

// The document started with a serial terminal on COM3 and the network terminal "Gate" at
// 127.0.0.1, its listener on a free loopback port.
class ListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = TestEnvironment::NewFolder("listener");
        Profile::SetPath(m_folder + "/Tallyx.conf");
        Profile::WriteInt("Terminals", "Num", 2);
        Profile::WriteString("Terminals", "0", "1#3#9600#0#0#0#0#0#Hall");
        Profile::WriteString("Terminals", "1", QString("4#%1#Gate").arg(GateAddress()));
        m_port = StationPeer::FreePort();
        Profile::WriteInt("Settings", "TCP Port", m_port);
        Clock::Set(QDateTime(QDate(2013, 6, 1), QTime(12, 0)));
        C_TcpRequest::SetTimeouts({500, 2000, 2000});

        Profile::WriteInt("Settings", "RegFile monthly", 0);
        ASSERT_TRUE(m_doc.OnNewDocument());
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }, 20000));
        // The start-up opened it, before the listener could acknowledge a push.
        m_ocxPath = m_doc.Log()->m_log.OcxFilePath();
        ASSERT_TRUE(m_ocxPath.endsWith("/OCX_reg.txt")) << m_ocxPath.toStdString();
    }
    void TearDown() override
    {
        m_doc.SetTermSheet(nullptr);
        m_doc.Cleanup();
        C_TcpRequest::SetTimeouts({});
        Clock::Reset();
        Profile::SetPath(QString());
    }

    virtual QString GateAddress() const { return QStringLiteral("127.0.0.1"); }

    QByteArray Exchange(const QByteArray& message)
    {
        return StationPeer::Exchange(m_port, message);
    }

    // OK and Bad of the log's last count line.
    static std::pair<int, int> Counts()
    {
        const QString text = QString::fromLatin1(
            LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
        std::pair<int, int> counts{0, 0};
        auto matches = QRegularExpression("rg .*OK: *(\\d+) +Bad: *(\\d+)").globalMatch(text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            counts = {m.captured(1).toInt(), m.captured(2).toInt()};
        }
        return counts;
    }

    QByteArray OcxLines() const
    {
        QByteArray text = LogTestSupport::ReadFile(m_ocxPath);
        // The header line the file gets when it is opened.
        return text.mid(text.indexOf("\r\n") + 2);
    }

    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
    QString m_folder;
    QString m_ocxPath;
    quint16 m_port = 0;
};
