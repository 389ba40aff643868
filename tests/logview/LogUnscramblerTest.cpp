/*
 * Checks that LogUnscrambler turns a stored log back into its text. The file consists of 32-byte
 * blocks, each combined with the same key by XOR, and the text in a block ends at its first NUL.
 * The tests take their bytes from the real log writer, from LogFormat::ScrambleLine or from
 * Scrambled, and read them back in rounds of different sizes through ReadAll or directly with
 * StreamIn.
 */
#include "logview/LogUnscrambler.h"
#include "core/log/CF_LogMain.h"
#include "core/log/LogFormat.h"
#include "platform/Clock.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads from memory. The buffer size sets how much one round may take and must not change the
// result.
QByteArray ReadBack(const QByteArray& stored, qint64 bufferSize)
{
    QBuffer file;
    file.setData(stored);
    file.open(QIODevice::ReadOnly);
    return LogUnscrambler::ReadAll(file, bufferSize);
}

// Bytes that unscramble to `plain` at the given place in a block.
QByteArray Scrambled(const QByteArray& plain)
{
    // XOR with the same key byte undoes itself, so scrambling and unscrambling are one operation.
    // The key starts again every 32 bytes from the start of `plain`, so each piece has to be
    // placed at the start of a block.
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ LogFormat::kScrambleKey[i % 32]);
    return out;
}

class LogUnscramblerTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::Set(QDateTime(QDate(2026, 12, 17), QTime(14, 3, 59))); }
    void TearDown() override { Clock::Reset(); }
};

// What the program's log writer wrote comes back whole and in order, whatever the size of the
// rounds it is read in.
TEST_F(LogUnscramblerTest, ReadsBackWhatTheWriterWrote)
{
    const QString path = TestEnvironment::NewFolder("log") + "/Tallyx.log";
    QByteArray expected = "st 17.12.2026. 14:03:59\r\n";
    {
        // Closing the log at the end of this block writes the "en" line and the dashes, so it must
        // happen before the file is read.
        CF_LogMain log;
        ASSERT_TRUE(log.m_log.Open(path));
        for (int length = 0; length < 100; ++length) {
            // "ss " + text + CR LF: lines of 5 to 104 bytes, on and off block ends.
            const QString text(length, QChar('a' + length % 26));
            log.LogStatus(text);
            expected += "ss " + text.toLatin1() + "\r\n";
            // Two registrations in a row give one "rg" line with the count 2. The count is 2 again
            // the next time, not 4.
            if (length % 10 == 0) {
                log.m_log.RegOk();
                log.m_log.RegOk();
                expected += "rg 17.12.2026. OK: 2          Bad: 0         \r\n";
            }
        }
    }
    expected += "en 17.12.2026. 14:03:59\r\n--------------------------\r\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Covers a single block, sizes that are no multiple of 32, and one larger than the whole file.
    for (qint64 bufferSize : {32, 33, 63, 64, 96, 1000, 4096, 1 << 20})
        EXPECT_EQ(ReadBack(stored, bufferSize), expected) << "buffer " << bufferSize;
}

TEST_F(LogUnscramblerTest, BlocksWithAndWithoutNul)
{
    // A block without NUL is text to its last byte. In the second block 5 + 1 + 26 bytes make 32
    // and the 0xFF bytes after the NUL are dropped. The third starts with NUL and gives nothing.
    const QByteArray full(32, 'F');
    const QByteArray withNul = QByteArray("short") + '\0' + QByteArray(26, char(0xFF));
    const QByteArray empty = QByteArray(1, '\0') + QByteArray(31, 'x');
    const QByteArray stored =
        Scrambled(full) + Scrambled(withNul) + Scrambled(empty) + Scrambled(full);
    EXPECT_EQ(ReadBack(stored, 64), full + "short" + full);
}

// A round whose blocks all hold no text does not end the load early.
TEST_F(LogUnscramblerTest, RoundsWithoutTextReadOn)
{
    QByteArray stored;
    // Eight blocks are 256 bytes, so at 64 bytes a round the first four rounds bring no text.
    for (int i = 0; i < 8; ++i)
        stored += Scrambled(QByteArray(32, '\0'));
    stored += LogFormat::ScrambleLine("after the gap\r\n");
    EXPECT_EQ(ReadBack(stored, 64), "after the gap\r\n");
}

TEST_F(LogUnscramblerTest, CutLastBlockGivesWhatItHolds)
{
    // The 40 characters need two blocks. The cut leaves the first one whole and 5 bytes of the
    // second, 37 characters in all.
    const QByteArray stored = LogFormat::ScrambleLine(QByteArray(40, 'z')).left(32 + 5);
    EXPECT_EQ(ReadBack(stored, 4096), QByteArray(37, 'z'));
}

TEST_F(LogUnscramblerTest, NeverPlacesMoreThanTheBuffer)
{
    QByteArray stored;
    for (int i = 0; i < 10; ++i)
        stored += LogFormat::ScrambleLine(QByteArray(64, 'q'));
    QBuffer file(&stored);
    file.open(QIODevice::ReadOnly);
    LogUnscrambler reader(file);
    char buffer[100];
    qint64 total = 0;
    // A buffer of 100 bytes has room for three whole blocks, so a round gives at most 96 bytes. A
    // result of 0 means the end of the file.
    while (const qint64 n = reader.StreamIn(buffer, 100)) {
        EXPECT_LE(n, 96);
        total += n;
    }
    // Ten lines of 64 characters: no byte is lost between the rounds.
    EXPECT_EQ(total, 640);
}

} // namespace
