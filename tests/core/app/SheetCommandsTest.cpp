#include "core/app/SheetCommands.h"

#include "core/station/C_RegsThreadPool.h"
#include "tests/core/ListenerFixture.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

class SheetCommandsTest : public ListenerTest
{
protected:
    void SetUp() override
    {
        ListenerTest::SetUp();
        m_doc.SetTermSheet(&m_sheet);
    }

    QByteArray Subscription(const char* command, const QString& payload)
    {
        return Exchange(
            QString::asprintf("VaTr 1 %07d Tqyx 0 %s ", int(payload.size()), command).toLatin1() +
            payload.toLatin1());
    }

    FakeTermSheet m_sheet{m_doc};
};

TEST_F(SheetCommandsTest, TestListsThePagesWithTheirPorts)
{
    EXPECT_EQ(Exchange("VaTr 1 0000000 Tqyx 0 TEST."), "VaTr 1 0000006 Tqyx 0 0000 TEST 2,3,/.");
}

TEST_F(SheetCommandsTest, SubscriptionIsRefusedForABadPayloadOrAnotherAddress)
{
    const struct
    {
        const char* payload;
        const char* reply;
    } cases[] = {
        {"127.000.000.001,1503.", "VaTr 1 0000000 Tqyx 0 0003 rSTR."},
        {"127.000.000.001,150300.", "VaTr 1 0000000 Tqyx 0 0003 rSTR."},
        {"127.000.000.001;15030.", "VaTr 1 0000000 Tqyx 0 0002 rSTR."},
        {"127,000.000.001,15030.", "VaTr 1 0000000 Tqyx 0 0002 rSTR."},
        // A station subscribes only itself.
        {"192.168.001.020,15030.", "VaTr 1 0000000 Tqyx 0 0004 rSTR."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Subscription("rSTR", c.payload), c.reply) << c.payload;
    EXPECT_EQ(m_doc.RegsPool().Count(), 0);
}

TEST_F(SheetCommandsTest, SubscribedStationGetsTheIntakesRegistrationsButNotThePushedOnes)
{
    StationPeer::Server station;
    const QString payload = QString::asprintf("127.000.000.001,%05d.", station.Port());
    EXPECT_EQ(Subscription("rSTR", payload), "VaTr 1 0000014 Tqyx 0 0000 rSTR Nije zavrseno.");
    EXPECT_TRUE(m_doc.RegsPool().Contains(kLoopback, station.Port()));

    C_Registration reg;
    reg.SetFromText("A1B2C3D4", "01.06.13", "11:59", "2", "1", 3);
    m_doc.AddRegistration(reg, 0, true, true);
    ASSERT_TRUE(station.WaitForMessages(1));
    EXPECT_EQ(station.Messages(), QList<QByteArray>({"VaTr 1 0000033 Tqyx 3 REG1 "
                                                     "A1B2C3D4,01.06.13,11:59:00,02,01."}));

    EXPECT_EQ(Exchange("PSH0106312052A1B2C3D41"), "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 2; }));
    QThread::msleep(200);
    EXPECT_EQ(station.Messages().size(), 1);

    EXPECT_EQ(Subscription("rSTO", payload), "VaTr 1 0000003 Tqyx 0 0000 rSTO OK.");
    EXPECT_EQ(m_doc.RegsPool().Count(), 0);
}

} // namespace
