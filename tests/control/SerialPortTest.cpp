/*
 * Runs a real SerialPort against a simulated terminal mapped to COM8, checking timeouts, purging,
 * writing and the state after Close. The second test reads in one thread and closes in another,
 * timing both on one clock.
 */
#include "platform/SerialPort.h"
#include "tests/control/ControlTestSupport.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SerialPort, BytesBothWaysWithTimeouts)
{
    TerminalSimulator terminal;
    ControlTest::MapPort(8, terminal);
    SerialPort port;
    ASSERT_TRUE(port.Open(8));
    EXPECT_FALSE(SerialPort::CanOpen(8));

    unsigned char byte = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(port.ReadByte(byte, 101), SerialPort::Read::Timeout);
    // The limit is one millisecond below the timeout, because elapsed() counts whole milliseconds.
    EXPECT_GE(clock.elapsed(), 100);
    terminal.SendRaw("ab");
    ASSERT_EQ(port.ReadByte(byte, 1000), SerialPort::Read::Byte);
    EXPECT_EQ(byte, 'a');
    // Purge drops what was read ahead as well.
    EXPECT_TRUE(port.Purge());
    EXPECT_EQ(port.ReadByte(byte, 50), SerialPort::Read::Timeout);
    EXPECT_EQ(port.Write("\x01ZZ", 3), 3);
    port.Close();
    EXPECT_EQ(port.ReadByte(byte, 10), SerialPort::Read::Error);
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_TRUE(SerialPort::CanOpen(8));
}

// The descriptor is not closed under a thread that is reading it: Close waits for the read.
TEST(SerialPort, CloseWaitsForTheReaderToLeave)
{
    TerminalSimulator terminal;
    ControlTest::MapPort(8, terminal);
    SerialPort port;
    ASSERT_TRUE(port.Open(8));
    std::atomic<bool> reading{false};
    QElapsedTimer clock;
    clock.start();
    qint64 readEnded = 0;
    std::thread reader([&] {
        unsigned char byte = 0;
        reading = true;
        port.ReadByte(byte, 400);
        readEnded = clock.elapsed();
    });
    while (!reading)
        std::this_thread::yield();
    // The flag is set just before ReadByte, so the pause gives the reader time to get inside it.
    // Nothing is sent, so the read lasts its full 400 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.Close();
    // Taken before join, which would itself wait for the reader.
    const qint64 closed = clock.elapsed();
    reader.join();
    EXPECT_GE(closed, readEnded);
    EXPECT_FALSE(port.IsOpen());
}

} // namespace
