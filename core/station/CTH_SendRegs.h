#pragma once

#include "platform/WorkerThread.h"

#include <QObject>

#include <cstdint>

class C_Registration;
class C_RegsThreadPool;
class QByteArray;

// The forwarding thread of one subscribed station. Each registration posted to it goes out in a
// connection of its own, in the order posted; a stop makes it send "QUIT" and go on. The first
// socket failure unsubscribes the station and ends the thread. Owned by the pool, which joins it.
class CTH_SendRegs : public QObject
{
    Q_OBJECT
public:
    // How long one connection may take to open and to take its message; tests shorten it.
    static int TimeoutMs();
    static void SetTimeoutMs(int ms);

    CTH_SendRegs(std::uint32_t address, std::uint16_t port, C_RegsThreadPool* pool);
    // Ends the thread without sending what still waits, and joins it.
    ~CTH_SendRegs() override;

    // Starts the thread, at the lowest priority.
    void Start();
    // REG_THREAD_MSG with a copy of the registration; any thread.
    void PostRegistration(const C_Registration& reg);
    // STOP_REG_WRITE_MSG.
    void PostStop();
    // Ends the thread once what was posted before has gone out.
    void PostQuit();
    bool IsFinished() const { return !m_thread.IsRunning(); }

    // The station: IPv4 address (192.168.1.20 is 0xC0A80114) and listening port.
    const std::uint32_t m_nPeerAddress;
    const std::uint16_t m_nPeerPort;
    C_RegsThreadPool* const m_pPool;

protected:
    bool event(QEvent* event) override;

private:
    void OnRegistration(const C_Registration& reg);
    void OnStop();
    // Connects, sends, closes. After a socket failure the station is unsubscribed and the
    // thread ends: false.
    bool SendMessage(const QByteArray& message);

    // Its stop ends the thread without sending what still waits; it also cuts short a
    // connection being opened.
    WorkerThread m_thread{QStringLiteral("Station forward"), QThread::LowestPriority};
};
