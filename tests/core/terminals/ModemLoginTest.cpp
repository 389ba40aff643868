/*
 * Checks the two halves of the modem login: the frame that carries the password with its CRC-8,
 * and the test of the answer.
 */
#include "core/terminals/ModemLogin.h"

#include <gtest/gtest.h>

namespace {

TEST(ModemLoginTest, TheCheckIsTheOneWireCrc8)
{
    // "123456789" is the customary input for comparing CRC variants, and 0xA1 is the known result
    // for this one. Empty input gives 0, as the register starts at zero.
    EXPECT_EQ(ModemLogin::Crc8("123456789"), 0xA1);
    EXPECT_EQ(ModemLogin::Crc8(""), 0x00);
}

TEST(ModemLoginTest, TheFrameHoldsSixPasswordPositionsAndItsCheck)
{
    // A short password is padded with blanks on the left; a long one keeps its first six
    // characters.
    const struct
    {
        const char* password;
        QByteArray field;
    } cases[] = {
        {"1234", "  1234"},
        {"12345678", "123456"},
        {"123456", "123456"},
        {"", "      "},
    };
    for (const auto& c : cases) {
        const QByteArray frame = ModemLogin::Frame(QString::fromLatin1(c.password));
        // The check covers 'T' and the six positions but not the bytes 0x01 and 0x04 around them.
        // The frame is 1 + 7 + 2 + 1 = 11 bytes.
        const QByteArray body = "T" + c.field;
        ASSERT_EQ(frame.size(), ModemLogin::kFrameLength) << c.password;
        EXPECT_EQ(frame, '\x01' + body +
                             QString::asprintf("%02X", ModemLogin::Crc8(body)).toLatin1() + '\x04')
            << c.password;
    }
    // Pinned by value: 'T', two blanks, "1234", CRC-8 0x77.
    EXPECT_EQ(ModemLogin::Frame("1234"), QByteArray("\x01T  123477\x04"));
}

TEST(ModemLoginTest, OnlyAckThenZeroAcceptsTheLogin)
{
    // The literals are split after \x06 because a hex escape takes in every hex digit that
    // follows, so the '0' would become part of it. Bytes after the first two do not matter, but
    // the order does.
    const struct
    {
        QByteArray answer;
        bool accepted;
    } cases[] = {
        {QByteArray("\x06"
                    "0"),
         true},
        {QByteArray("\x06"
                    "0\r"),
         true},
        {QByteArray("\x06"), false},
        {QByteArray("\x06"
                    "1"),
         false},
        {QByteArray("\x15"), false},
        {QByteArray(), false},
        {QByteArray("0\x06"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModemLogin::Accepted(c.answer), c.accepted) << c.answer.toHex().constData();
}

} // namespace
