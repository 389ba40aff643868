// Every registration a terminal was acknowledged for survives kill -9 of the real program at a
// random moment: afterwards it is in every target exactly once, or the log announces it as a
// possible double. Pushes over TCP from a network terminal, and blocks from the terminal
// simulator on a pseudo-terminal.
#include "tests/app/ProgramHome.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/StationPeer.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kKills = 5;

class AcknowledgedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres))
            GTEST_SKIP() << "no PostgreSQL test server";
        m_home = TestEnvironment::NewFolder("acknowledged");
        QDir().mkpath(m_home + "/runtime");
        QFile::setPermissions(m_home + "/runtime", QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        m_desktop = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Sqlite);
        m_reporting = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Postgres);
        ASSERT_TRUE(m_desktop->Create());
        ASSERT_TRUE(m_reporting->Create());
        m_port = TestEnvironment::FreeTcpPort();

        QSettings settings(m_home + "/config/Vantrel/Tallyx.conf", QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", m_port);
        settings.setValue("Settings/DB check interval", 1);
        settings.setValue("Settings/DB Transfer wait", 1);
        settings.setValue("Settings/RegFileFolder", m_home + "/regs");
        m_desktop->UseAs("Access MDB", settings);
        m_reporting->UseAs("SQL Server", settings);
        settings.setValue("Terminals/Num", 2);
        settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
        settings.setValue("Terminals/1", "1#3#9600#0#0#0#0#0#Gate");
        settings.setValue("Serial Ports/COM3", m_home + "/com3");
        QDir().mkpath(m_home + "/regs");
    }
    void TearDown() override
    {
        if (m_tallyx.state() != QProcess::NotRunning) {
            m_tallyx.kill();
            m_tallyx.waitForFinished(10000);
        }
    }

    void Start()
    {
        QProcessEnvironment env = ProgramEnvironment(m_home);
        env.insert("TALLYX_UNATTENDED", "1");
        m_tallyx.setProcessEnvironment(env);
        m_tallyx.setProgram(TestEnvironment::BinDir() + "/Tallyx");
        m_tallyx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tallyx.start();
        ASSERT_TRUE(m_tallyx.waitForStarted(10000));
        // The listener runs at the end of the start-up: a probe is answered "OK".
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Exchange("?", 500) == "OK"; }, 30000))
            << "the program did not start";
    }
    void Kill()
    {
        m_tallyx.kill();
        ASSERT_TRUE(m_tallyx.waitForFinished(10000));
    }
    void Stop()
    {
        ::kill(pid_t(m_tallyx.processId()), SIGTERM);
        ASSERT_TRUE(m_tallyx.waitForFinished(60000));
    }

    // One message on a connection of its own; what came back before the program closed it.
    QByteArray Exchange(const QByteArray& message, int ms)
    {
        return StationPeer::ExchangeWithin(m_port, message, ms);
    }

    // Card n as the terminal record holds it: eight hexadecimal digits.
    static QByteArray Card(int n) { return QByteArray::number(0xA0000000 + n, 16).toUpper(); }
    static QByteArray Record(int n)
    {
        return TerminalSimulator::Record(23, 4, 2013, 8, n % 60, '1', Card(n), '1');
    }

    // A line of the log that names the card as one that may be there twice: written again
    // from the journal after a stop, or moved from the buffer after a stop or a cut call.
    static bool Announced(const QString& log, const QString& card)
    {
        for (const QString& line : log.split('\n'))
            if (line.contains(card) && (line.contains("possibly a double") ||
                                        line.contains("may have reached the target already")))
                return true;
        return false;
    }

    // Every acknowledged card is in both targets once, or the log says it may be a double.
    void ExpectEachOnceOrAnnounced(const std::set<int>& acknowledged)
    {
        auto everywhere = [&] {
            const QString regs = m_desktop->Regs().join('\n');
            const QString calls = m_reporting->Calls().join('\n');
            for (int n : acknowledged)
                if (!regs.contains(Card(n)) || !calls.contains(Card(n)))
                    return false;
            return true;
        };
        // The workers move what waited in the buffer once the targets answer.
        EXPECT_TRUE(TestEnvironment::WaitFor(everywhere, 60000));
        Stop();

        const QString log = QString::fromLatin1(LogTestSupport::Text(
            LogTestSupport::ReadFile(m_home + "/data/Vantrel/Tallyx/Tallyx.log")));
        int doubles = 0;
        const QStringList lists[] = {m_desktop->Regs(), m_reporting->Calls()};
        for (const QStringList& rows : lists) {
            std::map<QString, int> count;
            for (const QString& row : rows)
                for (const QString& field : row.split('|'))
                    if (field.startsWith('A') && field.size() == 8)
                        ++count[field];
            for (int n : acknowledged) {
                const QString card = QString::fromLatin1(Card(n));
                EXPECT_GE(count[card], 1) << card.toStdString() << " lost";
                if (count[card] > 1) {
                    ++doubles;
                    EXPECT_TRUE(Announced(log, card))
                        << card.toStdString() << " doubled without a note";
                }
            }
        }
        std::cout << acknowledged.size() << " acknowledged, " << doubles
                  << " announced doubles over " << kKills << " kills" << std::endl;
    }

    QString m_home;
    quint16 m_port = 0;
    std::unique_ptr<ReportingDatabase> m_desktop;
    std::unique_ptr<ReportingDatabase> m_reporting;
    QProcess m_tallyx;
    std::mt19937 m_random{TestEnvironment::RandomSeed()};
};

} // namespace

TEST_F(AcknowledgedTest, PushesSurviveKillAtRandomMoments)
{
    std::set<int> acknowledged;
    std::mutex lock;
    int next = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        Start();
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            while (!stop) {
                const int n = ++next;
                if (Exchange("REG" + Record(n), 2000) == "ACK") {
                    const std::lock_guard guard(lock);
                    acknowledged.insert(n);
                }
            }
        });
        QThread::msleep(std::uniform_int_distribution<int>(200, 1500)(m_random));
        Kill();
        stop = true;
        pusher.join();
    }
    Start();
    ASSERT_FALSE(acknowledged.empty());
    ExpectEachOnceOrAnnounced(acknowledged);
}

TEST_F(AcknowledgedTest, SerialBlocksSurviveKillAtRandomMoments)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ASSERT_TRUE(terminal.Link(m_home + "/com3"));
    std::set<int> acknowledged;
    std::mutex lock;
    int next = 0;
    std::atomic<int> answered{0};
    for (int kill = 0; kill <= kKills; ++kill) {
        Start();
        if (kill == kKills)
            break;
        std::atomic<bool> stop{false};
        const int answeredBefore = answered;
        std::thread sender([&] {
            while (!stop) {
                TerminalSimulator::Block block;
                std::vector<int> cards;
                for (int i = 0; i < 3; ++i) {
                    cards.push_back(++next);
                    block.records.append(Record(next));
                }
                block.answerMs = 1000;
                const qsizetype before = terminal.Attempts().size();
                terminal.SendBlock(block);
                while (!terminal.Idle())
                    QThread::msleep(5);
                const QList<TerminalSimulator::Attempt> attempts = terminal.Attempts();
                for (qsizetype i = before; i < attempts.size(); ++i)
                    if (attempts[i].outcome == TerminalSimulator::Outcome::Ack) {
                        const std::lock_guard guard(lock);
                        acknowledged.insert(cards.begin(), cards.end());
                        ++answered;
                    }
            }
        });
        // The kill comes at a random moment of the stream, once the page receives; a loaded
        // machine may take seconds to open the port.
        TestEnvironment::WaitFor([&] { return answered > answeredBefore; }, 30000);
        QThread::msleep(std::uniform_int_distribution<int>(0, 1700)(m_random));
        Kill();
        stop = true;
        sender.join();
    }
    ASSERT_FALSE(acknowledged.empty());
    ExpectEachOnceOrAnnounced(acknowledged);
}
