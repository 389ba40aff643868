/*
 * Reads the modem lines from the device and translates them into the status bits declared in the
 * header. When the device has no such lines, a file named in the settings supplies the bits
 * instead.
 */
#include "platform/ModemStatus.h"

#include "platform/Profile.h"
#include "platform/SerialPort.h"

#include <QFile>

#include <cerrno>
#include <sys/ioctl.h>

namespace {

constexpr qint32 kAllBits =
    ModemStatus::kCts | ModemStatus::kDsr | ModemStatus::kRing | ModemStatus::kCarrier;

qint32 FromFile(int comPort)
{
    const QString path = Profile::GetString(QStringLiteral("Serial Ports"),
                                            QStringLiteral("COM%1 Lines").arg(comPort));
    if (path.isEmpty())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // A file holding "48" gives 0x30, CTS and DSR. Bits outside the four known ones are masked
    // off, so 304 (0x130) gives the same.
    const int bits = file.read(16).trimmed().toInt(&ok);
    return ok ? bits & kAllBits : 0;
}

} // namespace

qint32 ModemStatus::FromLines(int lines)
{
    qint32 bits = 0;
    if (lines & TIOCM_CTS)
        bits |= kCts;
    if (lines & TIOCM_DSR)
        bits |= kDsr;
    if (lines & TIOCM_RNG)
        bits |= kRing;
    if (lines & TIOCM_CAR)
        bits |= kCarrier;
    return bits;
}

qint32 ModemStatus::Read(SerialPort& port, int comPort)
{
    int lines = 0;
    if (port.ModemLines(lines))
        return FromLines(lines);
    const int error = port.LastError();
    // These two errors mean the device does not support the request; after other failures the file
    // is not consulted.
    if (port.IsOpen() && (error == ENOTTY || error == EINVAL))
        return FromFile(comPort);
    return 0;
}
