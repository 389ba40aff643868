#pragma once

#include <QtGlobal>

class SerialPort;

// The modem status of a serial port in the serial driver's bits. A device without modem lines
// (a pseudo-terminal behind a program that plays the modem) may name, in the settings group
// "Serial Ports" key "COMn Lines", a file that holds its status bits as a decimal number.
class ModemStatus
{
public:
    static constexpr qint32 kCts = 0x10;
    static constexpr qint32 kDsr = 0x20;
    static constexpr qint32 kRing = 0x40;
    static constexpr qint32 kCarrier = 0x80;

    // The status bits of the open port `port` on COM port `comPort`; 0 when they cannot be read.
    static qint32 Read(SerialPort& port, int comPort);
    // The bits as the device's TIOCM_* lines.
    static qint32 FromLines(int lines);
};
