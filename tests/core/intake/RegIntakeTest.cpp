// The intake's repeat rule on a real journal: what is matched, what never is.
#include "core/intake/RegIntake.h"
#include "core/targets/CDB_Buffer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

C_Registration Reg(const QByteArray& card, int minute)
{
    C_Registration reg;
    reg.SetFromText(QString::fromLatin1(card), "23.04.13", QString::asprintf("08:%02d", minute),
                    "2", "1", 3);
    return reg;
}

class RepeatRuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString connection =
            "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("intake") +
            "/Buffer2012.db";
        CDB_Buffer buffer;
        ASSERT_TRUE(buffer.Open(connection));
        ASSERT_TRUE(m_journal.Open(connection)) << m_journal.Problem().toStdString();
    }

    // Offers a block of `cards` from `source`; the terminal gets the answer when `sent`. The
    // answer given, and how many registrations went on to be stored.
    struct Offered
    {
        std::optional<bool> answer;
        std::size_t handed = 0;
    };
    Offered Offer(const QList<QByteArray>& cards, bool sent, const QString& source = "COM3")
    {
        std::vector<C_Registration> regs;
        for (const QByteArray& card : cards)
            regs.push_back(Reg(card, 1));
        auto answer = std::make_shared<std::promise<bool>>();
        std::optional<RegIntake::Handed> handed =
            m_intake.OfferBlock(source, cards, regs, [answer, sent](bool taken) {
                answer->set_value(taken);
                return sent;
            });
        Offered offered;
        auto future = answer->get_future();
        if (future.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            offered.answer = future.get();
        // The answer is given on the journal's thread, which closes the copy right after it, as
        // a terminal's next block comes only after the answer: a call there waits for that.
        m_journal.Pending();
        if (handed)
            offered.handed = handed->regs.size();
        return offered;
    }

    RegJournal m_journal;
    QStringList m_notes;
    RegIntake m_intake{[this] { return &m_journal; },
                       [this](const QString& note) { m_notes << note; }};
};

TEST_F(RepeatRuleTest, ACopyWithoutAnAckIsMatchedAndOneWithAnAckNever)
{
    // The first copy had NAK at the bound: its repeat is acknowledged and stored no more.
    EXPECT_EQ(Offer({"A1", "A2"}, false).handed, 2u);
    Offered repeat = Offer({"A1", "A2"}, true);
    EXPECT_EQ(repeat.answer, true);
    EXPECT_EQ(repeat.handed, 0u);
    ASSERT_EQ(m_notes.size(), 1);
    EXPECT_TRUE(m_notes.first().contains("COM3") && m_notes.first().contains("A2"));
    // That repeat had its ACK: the same records again are new registrations.
    EXPECT_EQ(Offer({"A1", "A2"}, true).handed, 2u);
    EXPECT_EQ(Offer({"A1", "A2"}, true).handed, 2u);
}

TEST_F(RepeatRuleTest, ARepeatWithMoreRecordsHandsOnOnlyTheNewOnes)
{
    EXPECT_EQ(Offer({"B1", "B2"}, false).handed, 2u);
    Offered longer = Offer({"B1", "B2", "B3"}, true);
    EXPECT_EQ(longer.answer, true);
    EXPECT_EQ(longer.handed, 1u);
    // Both copies are closed by that ACK.
    EXPECT_EQ(Offer({"B1", "B2"}, true).handed, 2u);
}

TEST_F(RepeatRuleTest, AnotherSourceOrAnotherOrderIsNoRepeat)
{
    EXPECT_EQ(Offer({"C1", "C2"}, false).handed, 2u);
    EXPECT_EQ(Offer({"C1", "C2"}, true, "COM4").handed, 2u);
    EXPECT_EQ(Offer({"C2", "C1"}, true).handed, 2u);
    EXPECT_EQ(Offer({"C0", "C1", "C2"}, true).handed, 3u);
}

TEST_F(RepeatRuleTest, AFailedHoldLeavesNothingToMatch)
{
    RegJournal unopened;
    RegIntake intake([&] { return &unopened; }, {});
    std::atomic<int> nak{0};
    for (int i = 0; i < 2; ++i) {
        std::optional<RegIntake::Handed> handed =
            intake.OfferBlock("COM3", {"D1"}, {Reg("D1", 1)}, [&](bool taken) {
                nak += taken ? 0 : 1;
                return true;
            });
        ASSERT_TRUE(handed);
        EXPECT_FALSE(handed->hold->Wait());
        // The hold is over once its terminal has its answer; the ticket is told a little before.
        EXPECT_TRUE(TestEnvironment::WaitFor([&] { return nak == i + 1; }));
    }
}

TEST_F(RepeatRuleTest, APushLeftUnansweredIsARepeatAndAnAnsweredOneIsNot)
{
    using Fate = RegIntake::PushHold::Fate;
    const auto push = [&](const QByteArray& line) {
        auto hold = m_intake.OfferPushes({{"10.0.0.7", line, Reg(line, 1)}});
        EXPECT_TRUE(hold->WaitFor(10000));
        return hold;
    };
    auto first = push("0106312052A1B2C3D41");
    EXPECT_EQ(first->FateOf(0), Fate::Held);
    EXPECT_NE(first->IdOf(0), 0);
    first->Answered(0, false);
    auto again = push("0106312052A1B2C3D41");
    EXPECT_EQ(again->FateOf(0), Fate::Repeat);
    again->Answered(0, true);
    auto later = push("0106312052A1B2C3D41");
    EXPECT_EQ(later->FateOf(0), Fate::Held);
    // The same text in one batch, before either is answered: the terminal has not let go.
    auto both =
        m_intake.OfferPushes({{"10.0.0.8", "X", Reg("X", 2)}, {"10.0.0.8", "X", Reg("X", 2)}});
    ASSERT_TRUE(both->WaitFor(10000));
    EXPECT_EQ(both->FateOf(0), Fate::Held);
    EXPECT_EQ(both->FateOf(1), Fate::Repeat);
}

} // namespace
