// A network terminal that gave up waiting for its answer sends its push again: the answer that
// came too late is not sent, the repeat is acknowledged, and the registration is stored once.
// With real parts: the listener on loopback, the journal on the buffer file, and a second
// connection that holds that file.
#include "core/targets/CDB_Buffer.h"
#include "platform/DbConnection.h"
#include "tests/core/ListenerFixture.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/StationPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const QByteArray kRecord = "0106312052A1B2C3D41";
const QByteArray kPush = "PSH" + kRecord;

QString LogText()
{
    return QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
}

TEST_F(ListenerTest, APushSentAgainAfterItsAnswerWasLostIsStoredOnce)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    DbConnection other;
    ASSERT_TRUE(other.Open(CDB_Buffer::ConnectionText()));
    ASSERT_TRUE(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));

    // The terminal waits 2.5 s for its answer, then sends the push again.
    auto first = StationPeer::Start(m_port, {kPush}, false, 2500, 3);
    const StationPeer::Reply lost = first.get();
    EXPECT_TRUE(lost.bytes.isEmpty()) << "answered after its bound: " << lost.bytes.data();
    auto again = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(other.Exec(QStringLiteral("ROLLBACK")));
    const StationPeer::Reply answered = again.get();
    EXPECT_EQ(answered.bytes, "ACK");
    EXPECT_LT(answered.elapsedMs, RegIntake::kPushAnswerMs + 500);

    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !writes.isEmpty(); }, 10000));
    TestEnvironment::WaitFor([] { return false; }, 1000);
    EXPECT_EQ(writes, QStringList{"desktop:A1B2C3D4"});
    EXPECT_EQ(OcxLines().count(kRecord), 1);
    EXPECT_TRUE(TestEnvironment::WaitFor([] { return LogText().contains("Repeated push"); }))
        << LogText().toStdString();

    // Acknowledged, the same bytes again are a registration of their own.
    EXPECT_EQ(Exchange(kPush), "ACK");
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return writes.size() == 2; }, 10000));
}

} // namespace
