#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <shared_mutex>

// One serial port, held exclusively: TIOCEXCL against other openers and an advisory lock that
// also holds against the super-user and against other users inside this process.
// COM port n is the device named in the settings group "Serial Ports" key "COMn", else
// /dev/ttyS(n-1).
// Reads and writes may come from several threads; Close waits until none of them is inside the
// descriptor, so a descriptor is never closed under a reader.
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

    enum class Read
    {
        Byte,
        Timeout,
        Error
    };
    // Waits at most `timeoutMs` for one byte. Error: the port is closed or the read failed
    // (LastError holds errno).
    Read ReadByte(unsigned char& byte, int timeoutMs);
    enum class Wait
    {
        Input,
        Woken,
        Timeout,
        Error
    };
    // Waits at most `timeoutMs` for a byte to read (which stays to be read), or for `wakeFd` to
    // become readable (the caller drains it). One wake-up however long the wait.
    Wait WaitForInput(int timeoutMs, int wakeFd);
    // Writes all `size` bytes and returns how many went out: fewer when the write failed or the
    // line took no byte for `stallMs`.
    qint64 Write(const char* data, qint64 size, int stallMs = 2000);
    // Drops what waits to be read; what was written still goes out.
    bool Purge();
    // The modem lines (TIOCM_* bits) in `bits`. False when the port is closed or the device has
    // no modem lines (LastError holds errno).
    bool ModemLines(int& bits);
    int LastError() const { return m_lastError; }

private:
    void CloseLocked();

    std::atomic<int> m_fd{-1};
    std::atomic<int> m_lastError{0};
    // Shared by readers and writers, exclusive for open and close.
    mutable std::shared_mutex m_use;
    // Bytes read ahead of the caller; guarded by m_inputLock.
    std::mutex m_inputLock;
    unsigned char m_input[256];
    int m_inputStart = 0;
    int m_inputEnd = 0;
};
