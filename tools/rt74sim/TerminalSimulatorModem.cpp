// The modem in front of the simulated terminal: AT commands, the answers to a dial, the escape
// to commands, hanging up, and the terminal's login behind the connection.
#include "tools/rt74sim/TerminalSimulator.h"

#include <QSaveFile>

#include <chrono>
#include <sys/ioctl.h>

namespace {

constexpr unsigned char SOH = 0x01;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char NAK = 0x15;
// SOH, 'T', six password characters, two check digits, EOT.
constexpr int kLoginLength = 11;
// The wait restarts with each byte: the ten bytes after SOH may take up to 10 x 500 ms = 5 s in
// all.
constexpr int kLoginByteMs = 500;
constexpr int kEscapeByteMs = 100;

const QByteArray kOk = "\r\nOK\r\n";

// An empty text stands for silence. Dial tests for it before it connects, so a Connect outcome
// with an empty connectText neither answers nor connects.
QByteArray AnswerText(const TerminalSimulator::Modem& modem)
{
    using Outcome = TerminalSimulator::Modem::Outcome;
    switch (modem.outcome) {
    case Outcome::Connect:
        return modem.connectText;
    case Outcome::Busy:
        return "BUSY";
    case Outcome::NoCarrier:
        return "NO CARRIER";
    case Outcome::NoDialTone:
        return "NO DIALTONE";
    case Outcome::NoAnswer:
        return "NO ANSWER";
    case Outcome::Error:
        return "ERROR";
    case Outcome::Silence:
        break;
    }
    return QByteArray();
}

// A dial command: a 'D' that is not the argument of '&'.
bool IsDial(const QByteArray& command)
{
    // Starts behind the "AT". "ATDT123" has its 'D' at index 2 after a 'T' and dials; in "AT&D2"
    // the 'D' follows '&' and does not.
    for (qsizetype i = 2; i < command.size(); ++i) {
        if (command.at(i) == 'D' && command.at(i - 1) != '&')
            return true;
    }
    return false;
}

} // namespace

unsigned char TerminalSimulator::Crc8(const QByteArray& data)
{
    // Bits go in lowest first, from a start value of 0 and without a final inversion. The single
    // byte 0x01 runs through 8C, 46, 23, 9D, C2, 61, BC and ends as 0x5E.
    unsigned char crc = 0;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<unsigned char>((crc >> 1) ^ 0x8C) : crc >> 1;
    }
    return crc;
}

void TerminalSimulator::SetModem(const Modem& modem)
{
    {
        std::lock_guard lock(m_lock);
        m_modem = modem;
    }
    // Called after the lock is released, because WriteLines takes m_lock itself and the mutex is
    // not recursive. The connection flags stay as they were: new settings do not drop a line.
    WriteLines();
}

bool TerminalSimulator::Connected() const
{
    std::lock_guard lock(m_lock);
    return m_connected;
}

void TerminalSimulator::HangUp()
{
    std::lock_guard lock(m_lock);
    // Queued rather than done here, so the connection is tested when the job runs. A line that has
    // dropped by then gets no NO CARRIER.
    m_jobs.push_back([this] {
        {
            std::lock_guard inner(m_lock);
            if (!m_connected)
                return;
            m_connected = m_escaped = m_loggedIn = false;
        }
        Log("remote hang-up");
        Write("\r\nNO CARRIER\r\n");
        WriteLines();
    });
}

QList<QByteArray> TerminalSimulator::ModemCommands() const
{
    std::lock_guard lock(m_lock);
    return m_modemCommands;
}

QList<QByteArray> TerminalSimulator::Logins() const
{
    std::lock_guard lock(m_lock);
    return m_logins;
}

bool TerminalSimulator::DtrOn() const
{
    // The control holds its port exclusively while it has it open.
    int exclusive = 0;
    // A failed query counts as a closed port. No lock is taken here, so WatchDtr can call this
    // while it holds m_lock.
    return ::ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

void TerminalSimulator::WatchDtr()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_modem || !m_connected || DtrOn())
            return;
        // All three flags fall together, so that the next connection starts in data mode and needs
        // a new login. Nothing is written, as the control has closed its port.
        m_connected = m_escaped = m_loggedIn = false;
    }
    Log("port closed, modem hangs up");
    WriteLines();
}

void TerminalSimulator::WriteLines()
{
    QString path;
    bool connected = false;
    {
        // The path and the state are copied under the lock, and the file is written without it.
        std::lock_guard lock(m_lock);
        if (!m_modem || m_modem->linesFile.isEmpty())
            return;
        path = m_modem->linesFile;
        connected = m_connected;
    }
    // CTS and DSR always, carrier while connected.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(connected ? 0xB0 : 0x30));
        // QSaveFile puts the new content in place only on commit, so a reader finds the old number
        // or the new one, never half of it: 176 while connected, 48 otherwise.
        file.commit();
    }
}

bool TerminalSimulator::ModemTakes(unsigned char byte)
{
    bool command = false;
    bool escapeStart = false;
    bool login = false;
    bool echo = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_modem)
            return false;
        command = !m_connected || m_escaped;
        escapeStart = !command && byte == '+';
        login = !command && !m_loggedIn && byte == SOH;
        echo = m_modem->echo;
        // What is left is plain data on an open line. Before the login it is swallowed here; after
        // it, false hands the byte on to the terminal.
        if (!command && !escapeStart && !login)
            return !m_loggedIn;
        m_busy = true;
    }
    if (command) {
        if (echo)
            Write(QByteArray(1, char(byte)));
        if (byte == CR) {
            QByteArray line;
            {
                // The line is taken and cleared in a scope of its own, since ModemLine locks
                // m_lock again.
                std::lock_guard lock(m_lock);
                line = m_modemLine;
                m_modemLine.clear();
            }
            ModemLine(line.trimmed().toUpper());
        } else if (byte != '\n') {
            // A line feed is dropped, so CR LF ends one command, not two. Characters past the
            // 256th are ignored until the next CR.
            std::lock_guard lock(m_lock);
            if (m_modemLine.size() < 256)
                m_modemLine += char(byte);
        }
    } else if (escapeStart) {
        unsigned char second = 0;
        unsigned char third = 0;
        // m_connected stays true during the escape: the line is still up, only its bytes now go to
        // the command branch.
        if (ReadByte(second, kEscapeByteMs) && second == '+' && ReadByte(third, kEscapeByteMs) &&
            third == '+') {
            {
                std::lock_guard lock(m_lock);
                m_escaped = true;
            }
            Log("escape to commands");
            Write(kOk);
        }
    } else {
        ReceiveLogin();
    }
    std::lock_guard lock(m_lock);
    m_busy = false;
    return true;
}

void TerminalSimulator::ModemLine(const QByteArray& line)
{
    // Any other line gets no answer and is not recorded.
    if (!line.startsWith("AT"))
        return;
    std::optional<Modem> modem;
    bool connected = false;
    {
        std::lock_guard lock(m_lock);
        m_modemCommands.append(line);
        modem = m_modem;
        connected = m_connected;
    }
    Log("modem command '" + line.toStdString() + "'");
    // Hanging up is tested before dialling. Without a connection an 'H' has nothing to drop and
    // the line ends in a plain OK, unless it dials.
    if (line.contains('H') && connected) {
        {
            std::lock_guard lock(m_lock);
            m_connected = m_escaped = m_loggedIn = false;
        }
        Log("hung up");
        Write(kOk);
        WriteLines();
        return;
    }
    if (IsDial(line) && !connected) {
        Dial(*modem);
        return;
    }
    Write(kOk);
}

void TerminalSimulator::Dial(const Modem& modem)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(modem.answerDelayMs);
    // Waits in steps of 10 ms instead of one long sleep, so that stopping the simulator or closing
    // the port ends the dial early.
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_stop || !DtrOn()) {
            Log("dial abandoned");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const QByteArray answer = AnswerText(modem);
    if (answer.isEmpty()) {
        Log("dial: no answer at all");
        return;
    }
    Log("dial: " + answer.toStdString());
    // The flag is set before the text goes out, so whoever reads the connect text already finds
    // Connected() true.
    if (modem.outcome == Modem::Outcome::Connect) {
        std::lock_guard lock(m_lock);
        m_connected = true;
        m_escaped = m_loggedIn = false;
    }
    Write("\r\n" + answer + "\r\n");
    WriteLines();
}

void TerminalSimulator::ReceiveLogin()
{
    // ModemTakes has already read the SOH, so it is put back in front to keep the indexes below
    // those of the whole frame.
    QByteArray frame(1, char(SOH));
    unsigned char byte = 0;
    // A pause ends the frame early. The short frame is still recorded in m_logins and then refused
    // for its length.
    while (frame.size() < kLoginLength && ReadByte(byte, kLoginByteMs))
        frame += char(byte);
    QByteArray password;
    {
        std::lock_guard lock(m_lock);
        m_logins.append(frame);
        password = m_modem->password;
    }
    // The check covers 'T' and the password, not the SOH. A CRC of 5 becomes "05"; letters must be
    // capitals.
    const QByteArray check =
        QByteArray::number(Crc8(frame.mid(1, 7)), 16).toUpper().rightJustified(2, '0');
    // The length comes first: it keeps at(1) and back() inside the frame.
    const bool good = frame.size() == kLoginLength && frame.at(1) == 'T' &&
                      frame.mid(2, 6) == password && frame.mid(8, 2) == check &&
                      static_cast<unsigned char>(frame.back()) == EOT;
    Log(good ? "login accepted" : "login refused");
    if (good) {
        std::lock_guard lock(m_lock);
        m_loggedIn = true;
    }
    Write(good ? QByteArray(1, char(ACK)) + '0' : QByteArray(1, char(NAK)));
}
