#pragma once

#include <QString>

// One serial port, held exclusively: TIOCEXCL against other openers and an advisory lock that
// also holds against the super-user and against other users inside this process.
// COM port n is the device named in the settings group "Serial Ports" key "COMn", else
// /dev/ttyS(n-1).
class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    static QString DevicePath(int comPort);
    // Opens and closes the port at once: true when nobody else holds it.
    static bool CanOpen(int comPort);

    // Raw 8N1, no flow control, at `baud`. False when the port does not open or is held.
    bool Open(int comPort, int baud = 9600);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};
