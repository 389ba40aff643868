#include "tools/rt74sim/TerminalSimulator.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char SOH = 0x01;
constexpr unsigned char STX = 0x02;
constexpr unsigned char ETX = 0x03;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char NAK = 0x15;

// How long the terminal waits for each answer of the control.
constexpr int kAnswerMs = 5000;
constexpr int kCommandByteMs = 1000;

std::string Hex(unsigned char byte)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace

TerminalSimulator::TerminalSimulator()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return;
    }
    // Held open so that the line stays up while the control closes and reopens its side, and
    // raw from the start so that nothing is echoed before the control sets its mode.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return;
    }
    cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);

    Command block;
    block.payload = Command::Payload::UntilEtx;
    block.reply = QByteArray("\x06") + '0';
    for (char letter : {'t', 'u', 'i', 'e'})
        m_commands.insert(letter, block);
    Command time;
    time.payload = Command::Payload::Fixed;
    time.length = 14;
    time.reply = QByteArray(1, char(ACK));
    m_commands.insert('D', time);

    m_worker = std::thread([this] { Run(); });
}

TerminalSimulator::~TerminalSimulator()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool TerminalSimulator::Link(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.exists())
        QFile::remove(path);
    return QFile::link(m_slavePath, path);
}

void TerminalSimulator::SetLog(std::function<void(const std::string&)> log)
{
    std::lock_guard lock(m_lock);
    m_log = std::move(log);
}

void TerminalSimulator::SetAnswerHandshake(bool answer)
{
    std::lock_guard lock(m_lock);
    m_answerHandshake = answer;
}

void TerminalSimulator::SetHandshakeDelay(int ms)
{
    std::lock_guard lock(m_lock);
    m_handshakeDelayMs = ms;
}

void TerminalSimulator::SetCommand(char letter, const Command& command)
{
    std::lock_guard lock(m_lock);
    m_commands.insert(letter, command);
}

void TerminalSimulator::SendBlock(const Block& block)
{
    std::lock_guard lock(m_lock);
    m_jobs.push_back([this, block] { RunBlock(block); });
}

void TerminalSimulator::SendRaw(const QByteArray& bytes)
{
    std::lock_guard lock(m_lock);
    m_jobs.push_back([this, bytes] {
        Log("raw " + std::to_string(bytes.size()) + " bytes");
        Write(bytes);
    });
}

bool TerminalSimulator::Idle() const
{
    std::lock_guard lock(m_lock);
    return m_jobs.empty() && !m_busy;
}

QList<TerminalSimulator::Attempt> TerminalSimulator::Attempts() const
{
    std::lock_guard lock(m_lock);
    return m_attempts;
}

QByteArray TerminalSimulator::Received() const
{
    std::lock_guard lock(m_lock);
    return m_received;
}

QByteArray TerminalSimulator::Commands() const
{
    std::lock_guard lock(m_lock);
    return m_commandLetters;
}

QByteArray TerminalSimulator::CommandData(char letter) const
{
    std::lock_guard lock(m_lock);
    return m_commandData.value(letter);
}

void TerminalSimulator::Clear()
{
    std::lock_guard lock(m_lock);
    m_attempts.clear();
    m_received.clear();
    m_commandLetters.clear();
    m_commandData.clear();
}

char TerminalSimulator::Lrc(const QByteArray& data)
{
    unsigned char lrc = 0;
    for (char c : data)
        lrc ^= static_cast<unsigned char>(c);
    return char(lrc | 0x20);
}

QByteArray TerminalSimulator::Record(int day, int month, int year, int hour, int minute,
                                     char action, const QByteArray& card, char terminal)
{
    QByteArray record =
        QString::asprintf("%02d%02d%d%02d%02d", day, month, year % 10, hour, minute).toLatin1();
    record += action;
    record += card.left(8).leftJustified(8, '0');
    record += terminal;
    return record;
}

void TerminalSimulator::Log(const std::string& line)
{
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(m_lock);
        log = m_log;
    }
    if (log)
        log(line);
}

bool TerminalSimulator::ReadByte(unsigned char& byte, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t got = ::read(m_master, &byte, 1);
        if (got == 1) {
            std::lock_guard lock(m_lock);
            m_received += char(byte);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_stop)
            return false;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 20))) < 0 && errno != EINTR)
            return false;
        if (p.revents & POLLHUP)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TerminalSimulator::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop) {
        const ssize_t put = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (put > 0) {
            done += put;
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
}

void TerminalSimulator::Run()
{
    while (!m_stop) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_lock);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_busy = true;
            }
        }
        if (job) {
            job();
            std::lock_guard lock(m_lock);
            m_busy = false;
            continue;
        }
        unsigned char byte = 0;
        if (!ReadByte(byte, 20))
            continue;
        if (byte == SOH) {
            std::lock_guard lock(m_lock);
            m_busy = true;
        } else {
            Log("rx " + Hex(byte) + " dropped");
            continue;
        }
        HandleSoh();
        std::lock_guard lock(m_lock);
        m_busy = false;
    }
}

void TerminalSimulator::HandleSoh()
{
    bool answer = false;
    int delayMs = 0;
    {
        std::lock_guard lock(m_lock);
        answer = m_answerHandshake;
        delayMs = m_handshakeDelayMs;
    }
    if (!answer) {
        Log("rx SOH, silent");
        return;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    Log("rx SOH, tx ACK");
    Write(QByteArray(1, char(ACK)));
    unsigned char first = 0;
    unsigned char second = 0;
    if (!ReadByte(first, kCommandByteMs) || !ReadByte(second, kCommandByteMs)) {
        Log("no command after the handshake");
        return;
    }
    if (first != second) {
        Log("command letters differ: " + Hex(first) + " " + Hex(second));
        return;
    }
    const char letter = char(first);
    Command command;
    {
        std::lock_guard lock(m_lock);
        m_commandLetters += letter;
        command = m_commands.value(letter);
    }
    Log(std::string("command '") + letter + "'");
    QByteArray data;
    bool good = true;
    if (command.payload != Command::Payload::None) {
        unsigned char byte = 0;
        bool complete = false;
        while (ReadByte(byte, kCommandByteMs)) {
            data += char(byte);
            if (command.payload == Command::Payload::Fixed && data.size() == command.length + 1) {
                complete = true;
                break;
            }
            if (command.payload == Command::Payload::UntilEtx && data.size() >= 2 &&
                data.at(data.size() - 2) == char(ETX)) {
                complete = true;
                break;
            }
        }
        {
            std::lock_guard lock(m_lock);
            m_commandData.insert(letter, data);
        }
        if (!complete) {
            Log("payload incomplete after " + std::to_string(data.size()) + " bytes");
            return;
        }
        good = Lrc(data.left(data.size() - 1)) == data.back();
        Log(std::string("payload ") + std::to_string(data.size()) + " bytes, check " +
            (good ? "good" : "bad"));
    }
    const QByteArray reply = good ? command.reply : command.badReply;
    if (!reply.isEmpty()) {
        Log("tx reply " + std::to_string(reply.size()) + " bytes");
        Write(reply);
    }
}

TerminalSimulator::Outcome TerminalSimulator::AwaitAnswer(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        unsigned char byte = 0;
        if (left.count() <= 0 || !ReadByte(byte, int(left.count())))
            return Outcome::NoAnswer;
        if (byte == ACK)
            return Outcome::Ack;
        if (byte == NAK)
            return Outcome::Nak;
        Log("rx " + Hex(byte) + " while waiting for an answer");
    }
    return Outcome::NoAnswer;
}

void TerminalSimulator::RunBlock(const Block& block)
{
    for (int attempt = 0; attempt <= block.retries && !m_stop; ++attempt) {
        const Fault fault = attempt < block.faultyAttempts ? block.fault : Fault::None;
        QList<QByteArray> records = block.records;
        if (fault == Fault::OverLong) {
            const QByteArray filler =
                records.isEmpty() ? Record(1, 1, 0, 0, 0, '0', "0", '1') : records.first();
            while (records.size() < 51)
                records.append(filler);
        }
        Attempt result;
        result.kind = block.kind;
        Log(std::string("block '") + block.kind + "' with " + std::to_string(records.size()) +
            " records, attempt " + std::to_string(attempt + 1));
        if (fault == Fault::Garbage)
            Write(QByteArray("\x7F\x13\x05\x81\xFF", 5));
        Write(QByteArray(1, char(SOH)) + block.kind);
        if (fault == Fault::Silence) {
            Log("silent after the kind");
            result.outcome = AwaitAnswer(kAnswerMs);
        } else {
            if (block.kind == 'V') {
                result.earlyAck = AwaitAnswer(kAnswerMs) == Outcome::Ack;
                Log(result.earlyAck ? "early ACK" : "no early ACK");
            }
            QByteArray data(1, char(STX));
            QByteArray stored;
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (fault == Fault::Gap && i == records.size() / 2) {
                    Write(data);
                    data.clear();
                    Log("gap of " + std::to_string(block.gapMs) + " ms");
                    std::this_thread::sleep_for(std::chrono::milliseconds(block.gapMs));
                }
                const QByteArray& record = records.at(i);
                if (fault == Fault::Garbage && record.size() > 4)
                    data += record.left(4) + QByteArray("\x05\x81\x07\xFF", 4) + record.mid(4);
                else
                    data += record;
                data += char(CR);
                for (char c : record) {
                    if (c >= 0x0E && static_cast<unsigned char>(c) <= 0x7F)
                        stored += c;
                }
            }
            char lrc = Lrc(stored);
            if (fault == Fault::BadLrc)
                lrc = char(lrc ^ 0x01);
            data += char(ETX);
            data += lrc;
            Write(data);
            result.outcome = AwaitAnswer(kAnswerMs);
        }
        Log(result.outcome == Outcome::Ack   ? "rx ACK"
            : result.outcome == Outcome::Nak ? "rx NAK"
                                             : "no answer");
        {
            std::lock_guard lock(m_lock);
            m_attempts.append(result);
        }
        if (result.outcome == Outcome::Ack)
            return;
    }
}
