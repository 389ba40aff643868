/*
 * Points serial port numbers at pseudo-terminals or at a missing device through the profile, then
 * checks which numbers ProbeComPorts puts in the set. A port counts as found only if it can be
 * opened, so one is opened beforehand to play a port in use.
 */
#include "core/app/C_ZelComm2Doc.h"

#include "platform/Profile.h"
#include "platform/SerialPort.h"
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The master side of a pseudo-terminal whose slave stands in for a serial port.
struct Pty
{
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The
        // slave cannot be opened until grantpt and unlockpt have run.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty() { ::close(master); }
    int master;
    QString slave;
};

TEST(ProbeComPorts, FindsThePortsThatOpenAndNotTheHeldOnes)
{
    Profile::SetPath(TestEnvironment::NewFolder("probe") + "/Tallyx.conf");
    Pty free, held;
    Profile::WriteString("Serial Ports", "COM3", free.slave);
    Profile::WriteString("Serial Ports", "COM7", held.slave);
    // The same slave as COM3, which does open, so only the range of the probe can keep 50 out.
    Profile::WriteString("Serial Ports", "COM50", free.slave);
    for (int n : {1, 2, 4, 5, 6})
        Profile::WriteString("Serial Ports", QStringLiteral("COM%1").arg(n), "/nonexistent/tty");
    SerialPort holder;
    ASSERT_TRUE(holder.Open(7));

    std::set<int> ports;
    ProbeComPorts(ports);
    EXPECT_EQ(ports.count(3), 1u);
    EXPECT_EQ(ports.count(7), 0u) << "a port held by another user is not found";
    EXPECT_EQ(ports.count(50), 0u) << "COM50 is beyond the probe";
    for (int n : {1, 2, 4, 5, 6})
        EXPECT_EQ(ports.count(n), 0u) << n;
    Profile::SetPath(QString());
}

} // namespace
