/*
 * Plays a terminal on the master side of a pseudo-terminal while the control opens the slave path
 * like a serial port. One worker thread does the reading and writing on the line: it runs queued
 * jobs first, otherwise waits briefly for a byte, and an SOH starts a handshake, a command and its
 * answer. Registration blocks go the other way, as jobs that send and wait for ACK or NAK. The
 * simulated state, the job queue and the recorded traffic are shared with callers under m_lock,
 * which is released before line traffic because ReadByte() and Log() take it themselves.
 */
#include "tools/rt74sim/TerminalSimulator.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char NAK = 0x15;

// How long the terminal waits for each answer of the control.
constexpr int kAnswerMs = 5000;
// Counts for a single byte, not for a whole command: a slow sender may take longer in total as
// long as no gap reaches this.
constexpr int kCommandByteMs = 1000;
// A byte this soon after SOH belongs to a frame sent without waiting for the handshake.
constexpr int kFrameGapMs = 30;
// A message ends when the line is quiet this long.
constexpr int kMessagePauseMs = 200;

std::string Hex(unsigned char byte)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace

// Sets up the pseudo-terminal and starts the worker as the last step. If a step fails, what was
// opened is closed again and no thread is started, which is why the destructor tests the thread
// and both descriptors.
TerminalSimulator::TerminalSimulator()
{
    // O_NOCTTY keeps the line from becoming the controlling terminal of this process.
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
    // The members are filled in before the thread starts, because Run() reads m_master at once.
    // The master is non-blocking so that ReadByte() and Write() can wait in short poll() steps and
    // notice m_stop.
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_worker = std::thread([this] { Run(); });
}

// The worker has to be joined before the descriptors are closed, or it could go on using a closed
// number. It sees m_stop within about 20 ms while reading, but a handshake delay or a gap in a
// block is slept to its end first.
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
    // exists() follows a link, so a link left over from a gone pseudo-terminal reports false and
    // needs isSymLink(). The old entry must go because link() fails on a name that is taken. An
    // ordinary file at this path is removed as well.
    if (info.isSymLink() || info.exists())
        QFile::remove(path);
    return QFile::link(m_slavePath, path);
}

// The callback runs on the worker thread, so it has to cope with being called while the caller's
// thread goes on.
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

void TerminalSimulator::SetHandshakeByte(char byte)
{
    std::lock_guard lock(m_lock);
    m_handshakeByte = byte;
}

// The delay comes on top of the kFrameGapMs wait for a clock copy: with 100 ms the ACK leaves
// about 130 ms after the SOH. It does not apply to the answer to a clock copy.
void TerminalSimulator::SetHandshakeDelay(int ms)
{
    std::lock_guard lock(m_lock);
    m_handshakeDelayMs = ms;
}

// A scripted command replaces the built-in answer of Serve() for this letter until ClearCommand()
// removes it.
void TerminalSimulator::SetCommand(char letter, const Command& command)
{
    std::lock_guard lock(m_lock);
    m_commands.insert(letter, command);
}

void TerminalSimulator::ClearCommand(char letter)
{
    std::lock_guard lock(m_lock);
    m_commands.remove(letter);
}

// Without a value the frame is checked and may set the clock. With a value these bytes are sent
// whatever the frame holds, and the simulated clock stays as it is.
void TerminalSimulator::SetClockCopyReply(const std::optional<QByteArray>& reply)
{
    std::lock_guard lock(m_lock);
    m_clockCopyReply = reply;
}

// The count is in table elements. Silent with 3 serves the elements at 0, 1 and 2 and then stops
// answering; Repeat with 3 sends the element at 2 twice. Resetting m_repeated lets a newly set
// fault strike again.
void TerminalSimulator::SetReadOutFault(ReadOut fault, int after)
{
    std::lock_guard lock(m_lock);
    m_readOutFault = fault;
    m_readOutAfter = after;
    m_repeated = false;
}

void TerminalSimulator::SetBlockRecords(int records)
{
    std::lock_guard lock(m_lock);
    // With 0 records per block SendRegistrations() would take an empty list for the end and send
    // nothing.
    m_blockRecords = std::max(records, 1);
}

TerminalState TerminalSimulator::State() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

// The edit runs with m_lock held, so the worker sees the state from before or after the whole
// change. Keep it short, since the worker waits meanwhile.
void TerminalSimulator::EditState(const std::function<void(TerminalState&)>& edit)
{
    std::lock_guard lock(m_lock);
    edit(m_state);
}

// Returns at once; the block is copied into the job and sent when the worker is free. Wait for
// Idle() and then read the outcome from Attempts().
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

// Run() sets m_busy in the same locked step that takes a job off the queue, so a job just taken
// does not look idle. Bytes still unread on the line do not count as busy.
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

// Forgets the recorded traffic. Settings, scripted commands, waiting jobs and the simulated state
// stay.
void TerminalSimulator::Clear()
{
    std::lock_guard lock(m_lock);
    m_attempts.clear();
    m_received.clear();
    m_commandLetters.clear();
    m_commandData.clear();
}

// XORs the bytes and then sets bit 0x20, so the result cannot fall among the control characters
// below 0x20 and be taken for ETX. For "14" it is 0x31 ^ 0x34 = 0x05, giving 0x25. Empty data
// gives 0x20.
char TerminalSimulator::Lrc(const QByteArray& data)
{
    unsigned char lrc = 0;
    for (char c : data)
        lrc ^= static_cast<unsigned char>(c);
    return char(lrc | 0x20);
}

// Builds 19 characters for two-digit fields, with one digit for the year. Record(5, 3, 2024, 7, 9,
// '0', "123", '1') gives 05034, 0709, 0, 12300000 and 1 in a row. A card is cut to 8 characters or
// filled with zeros on the right.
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
        // The callback is copied under the lock and called after its release, so it may itself use
        // methods that take m_lock.
        std::lock_guard lock(m_lock);
        log = m_log;
    }
    if (log)
        log(line);
}

// Waits for one byte and gives false on timeout, stop or a poll error. It reads before it looks at
// the clock, so a byte already waiting is taken even if the time is up. Bytes read here go into
// m_received, including those that are dropped later.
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
        // Waiting in slices of at most 20 ms keeps a long timeout from delaying the stop.
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 20))) < 0 && errno != EINTR)
            return false;
        // While the line is reported hung up, poll() returns at once; the pause keeps this loop
        // from spinning.
        if (p.revents & POLLHUP)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// 0 or a negative rate turns pacing off, and bytes go out as fast as the line takes them.
void TerminalSimulator::SetLineRate(int baud)
{
    m_baud = std::max(baud, 0);
}

void TerminalSimulator::Write(const QByteArray& bytes)
{
    using namespace std::chrono;
    const int baud = m_baud;
    // A byte takes ten bit times on the line: start bit, eight data bits and stop bit. At 9600
    // baud that is 1,041,666 ns, a little over 1 ms.
    const auto byteTime = baud > 0 ? nanoseconds(10'000'000'000LL / baud) : nanoseconds(0);
    const auto now = steady_clock::now();
    // m_lineFreeAt is kept between calls, so two writes in a row do not overlap in time. After a
    // quiet spell it is moved up to now, or the idle time would count as credit and send a burst.
    if (m_lineFreeAt < now)
        m_lineFreeAt = now;
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop) {
        qsizetype due = bytes.size() - done;
        if (baud > 0) {
            // The bytes whose time on the line has come; a late wake-up sends several at once.
            std::this_thread::sleep_until(m_lineFreeAt);
            // Waking 3.5 byte times late gives 1 + 3 = 4 bytes due, capped by what is left to
            // send.
            due = std::min<qsizetype>(due, 1 + (steady_clock::now() - m_lineFreeAt) / byteTime);
        }
        const ssize_t put = ::write(m_master, bytes.constData() + done, size_t(due));
        if (put > 0) {
            // Advances by what the line really took, so after a partial write the rest keeps its
            // timing.
            m_lineFreeAt += byteTime * put;
            done += put;
            continue;
        }
        // A full buffer (EAGAIN) or an interrupted call is tried again after the poll below. On
        // other errors the rest of the bytes is given up.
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
        // The job runs without the lock, because its logging and bookkeeping take m_lock
        // themselves.
        if (job) {
            job();
            std::lock_guard lock(m_lock);
            m_busy = false;
            continue;
        }
        unsigned char byte = 0;
        // The short wait bounds how long a newly queued job can sit unnoticed, and a quiet line
        // gives WatchDtr() its turn.
        if (!ReadByte(byte, 20)) {
            WatchDtr();
            continue;
        }
        // ModemTakes() sees the byte before the terminal does; a byte it takes goes no further,
        // even if it is an SOH.
        if (ModemTakes(byte))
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

// Handles what follows an SOH: a clock copy sent in one go, or the handshake with a command letter
// and its answer. The settings are copied first, so a change made meanwhile counts from the next
// SOH.
void TerminalSimulator::HandleSoh()
{
    bool answer = false;
    int delayMs = 0;
    char handshake = char(ACK);
    {
        std::lock_guard lock(m_lock);
        answer = m_answerHandshake;
        delayMs = m_handshakeDelayMs;
        handshake = m_handshakeByte;
    }
    unsigned char next = 0;
    // Silence for kFrameGapMs means that the control is waiting for the handshake. A byte within
    // that time is already the first one of a clock copy.
    if (ReadByte(next, kFrameGapMs)) {
        HandleClockCopy(next, answer);
        return;
    }
    if (!answer) {
        Log("rx SOH, silent");
        return;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // A handshake byte other than ACK ends the exchange here; no command is read after it.
    if (handshake != char(ACK)) {
        Log("rx SOH, tx " + Hex(static_cast<unsigned char>(handshake)));
        Write(QByteArray(1, handshake));
        return;
    }
    Log("rx SOH, tx ACK");
    Write(QByteArray(1, char(ACK)));
    unsigned char first = 0;
    unsigned char second = 0;
    if (!ReadByte(first, kCommandByteMs) || !ReadByte(second, kCommandByteMs)) {
        Log("no command after the handshake");
        return;
    }
    // The control sends the command letter twice. If the two differ, neither is trusted and the
    // control gets no answer, just a log line.
    if (first != second) {
        Log("command letters differ: " + Hex(first) + " " + Hex(second));
        return;
    }
    const char letter = char(first);
    std::optional<Command> scripted;
    {
        std::lock_guard lock(m_lock);
        m_commandLetters += letter;
        if (m_commands.contains(letter))
            scripted = m_commands.value(letter);
    }
    Log(std::string("command '") + letter + "'" + (scripted ? ", scripted" : ""));
    if (!scripted) {
        Serve(letter);
        return;
    }
    const Command& command = *scripted;
    QByteArray data;
    bool good = true;
    if (command.payload != Command::Payload::None) {
        const Payload payload = command.payload == Command::Payload::Fixed
                                    ? ReadFixed(letter, command.length, data)
                                    : ReadBlockPayload(letter, data);
        // An incomplete payload is not answered at all, not even with badReply, so the control
        // runs into its own timeout.
        if (payload == Payload::Incomplete)
            return;
        good = payload == Payload::Good;
    }
    // An empty reply means silence, which lets a script leave a command unanswered.
    const QByteArray reply = good ? command.reply : command.badReply;
    if (!reply.isEmpty()) {
        Log("tx reply " + std::to_string(reply.size()) + " bytes");
        Write(reply);
    }
}

void TerminalSimulator::HandleClockCopy(unsigned char first, bool answer)
{
    QByteArray frame(1, char(first));
    unsigned char byte = 0;
    // The frame is 17 bytes: "DD", 14 characters of clock data and the check character. The first
    // byte was read by the caller. The frame is taken off the line even when no answer is due, so
    // its bytes do not turn up in Run() as strays.
    while (frame.size() < 17 && ReadByte(byte, kCommandByteMs))
        frame += char(byte);
    std::optional<QByteArray> reply;
    {
        std::lock_guard lock(m_lock);
        reply = m_clockCopyReply;
    }
    if (!answer) {
        Log("clock copy of " + std::to_string(frame.size()) + " bytes, silent");
        return;
    }
    if (!reply) {
        const QByteArray data = frame.mid(2, 14);
        // The check character covers the 14 data characters and not the leading "DD".
        bool good = frame.size() == 17 && frame.startsWith("DD") && Lrc(data) == frame.back();
        if (good) {
            std::lock_guard lock(m_lock);
            good = m_state.CopyClock(data);
        }
        Log(std::string("clock copy '") + data.constData() +
            (good ? "', clock set" : "', refused"));
        reply = QByteArray(1, char(good ? ACK : NAK));
    }
    Write(*reply);
}

TerminalSimulator::Payload TerminalSimulator::ReadFixed(char letter, int length, QByteArray& data)
{
    unsigned char byte = 0;
    // One byte more than length, for the check character. It stays at the end of data, so callers
    // cut it off themselves.
    while (data.size() < length + 1 && ReadByte(byte, kCommandByteMs))
        data += char(byte);
    {
        std::lock_guard lock(m_lock);
        // Stored before the checks, so CommandData() also shows a payload that was cut short or
        // damaged.
        m_commandData.insert(letter, data);
    }
    if (data.size() < length + 1) {
        Log("payload incomplete after " + std::to_string(data.size()) + " bytes");
        return Payload::Incomplete;
    }
    const bool good = Lrc(data.left(length)) == data.back();
    Log(std::string("payload ") + std::to_string(data.size()) + " bytes, check " +
        (good ? "good" : "bad"));
    return good ? Payload::Good : Payload::BadCheck;
}

TerminalSimulator::Payload TerminalSimulator::ReadBlockPayload(char letter, QByteArray& data)
{
    unsigned char byte = 0;
    bool complete = false;
    while (!complete && ReadByte(byte, kCommandByteMs)) {
        data += char(byte);
        // The payload ends one byte after ETX, since the check character follows it. The shortest
        // one is ETX and its check character, an empty text.
        complete = data.size() >= 2 && data.at(data.size() - 2) == char(ETX);
    }
    {
        std::lock_guard lock(m_lock);
        m_commandData.insert(letter, data);
    }
    if (!complete) {
        Log("payload incomplete after " + std::to_string(data.size()) + " bytes");
        return Payload::Incomplete;
    }
    // Here the check includes the ETX, unlike in ReadFixed(). For "12" and ETX it is 0x31 ^ 0x32 ^
    // 0x03 = 0, which becomes 0x20.
    const bool good = Lrc(data.left(data.size() - 1)) == data.back();
    Log(std::string("payload ") + std::to_string(data.size()) + " bytes, check " +
        (good ? "good" : "bad"));
    return good ? Payload::Good : Payload::BadCheck;
}

// Answers a command from the simulated state when nothing is scripted for its letter. An
// incomplete payload gets no answer and a wrong check character gets NAK. The commands k, T, P, r
// and M send nothing back from here.
void TerminalSimulator::Serve(char letter)
{
    const QByteArray ack(1, char(ACK));
    const QByteArray nak(1, char(NAK));
    QByteArray data;
    switch (letter) {
    case 'S': {
        QByteArray reply;
        {
            std::lock_guard lock(m_lock);
            reply = m_state.StatusReply();
        }
        Log("status sent");
        Write(reply);
        break;
    }
    case 'D': {
        const Payload payload = ReadFixed(letter, 14, data);
        if (payload == Payload::Incomplete)
            return;
        bool good = payload == Payload::Good;
        if (good) {
            std::lock_guard lock(m_lock);
            // A correct check character is not enough: WriteClock() may still refuse the value,
            // which is also answered with NAK.
            good = m_state.WriteClock(data.left(14));
        }
        Log(std::string("clock '") + data.left(14).constData() + (good ? "' set" : "' refused"));
        Write(good ? ack : nak);
        break;
    }
    case 'a': {
        const Payload payload = ReadFixed(letter, 2, data);
        if (payload == Payload::Incomplete)
            return;
        bool hex = false;
        const int address = data.left(2).toInt(&hex, 16);
        if (payload != Payload::Good || !hex) {
            Write(nak);
            return;
        }
        QByteArray word;
        {
            std::lock_guard lock(m_lock);
            word = QString::asprintf("%04X", m_state.eeprom[size_t(address)]).toLatin1();
        }
        Log("eeprom read 0x" + data.left(2).toStdString() + " = 0x" + word.toStdString());
        // The reply is ACK, four hex digits and a check over the digits alone. A word of 0x00FF
        // goes out as ACK, "00FF" and 0x20, because the equal digits cancel out.
        Write(ack + word + Lrc(word));
        break;
    }
    case 'b': {
        const Payload payload = ReadFixed(letter, 6, data);
        if (payload == Payload::Incomplete)
            return;
        bool hexAddress = false;
        bool hexValue = false;
        const int address = data.left(2).toInt(&hexAddress, 16);
        const int value = data.mid(2, 4).toInt(&hexValue, 16);
        if (payload != Payload::Good || !hexAddress || !hexValue) {
            Write(nak);
            return;
        }
        // Two ACKs belong to a write: this one accepts the payload, the second follows when the
        // word has been stored.
        Write(ack);
        {
            std::lock_guard lock(m_lock);
            m_state.eeprom[size_t(address)] = quint16(value);
        }
        Log("eeprom write 0x" + data.left(2).toStdString() + " = 0x" +
            data.mid(2, 4).toStdString());
        Write(ack);
        break;
    }
    case 'v':
    case 'w':
    case 's':
        SendTableElement(letter);
        break;
    case 't':
    case 'u':
    case 'i':
    case 'e': {
        const Payload payload = ReadBlockPayload(letter, data);
        if (payload == Payload::Incomplete)
            return;
        if (payload == Payload::BadCheck) {
            Write(nak);
            return;
        }
        // Drops the ETX and the check character.
        const QByteArray text = data.left(data.size() - 2);
        bool done = false;
        {
            std::lock_guard lock(m_lock);
            if (letter == 't' || letter == 'u') {
                done = m_state.StoreTableText(letter, text);
            } else if (text.size() == 16) {
                // The 16 characters are a 14-character id and two hex digits. For 'e' the digits
                // must be valid hex too, although their value is not used.
                bool hex = false;
                const int byte = text.mid(14, 2).toInt(&hex, 16);
                if (hex && letter == 'i')
                    done = m_state.AddId(text.left(14), byte);
                else if (hex && letter == 'e')
                    done = m_state.KillId(text.left(14));
            }
        }
        Log(std::string("table '") + letter + "' text '" + text.constData() +
            (done ? "' done" : "' refused"));
        // ACK here says that the text arrived intact; the digit after it tells whether the table
        // took it, '0' for done and '1' for refused.
        Write(ack + (done ? '0' : '1'));
        break;
    }
    case 'k': {
        std::lock_guard lock(m_lock);
        m_state.idTable.clear();
        break;
    }
    case 'j': {
        QByteArray reply;
        {
            std::lock_guard lock(m_lock);
            reply = QByteArray::number(m_state.idTable.size()) + char(CR);
        }
        Write(reply);
        break;
    }
    case 'T': {
        std::lock_guard lock(m_lock);
        // Queued behind jobs already waiting, so the blocks start after this command is finished
        // and Run() has come round again.
        m_jobs.push_back([this] { SendRegistrations(); });
        break;
    }
    case 'P': {
        std::lock_guard lock(m_lock);
        m_state.Reconstruct();
        break;
    }
    case 'r': {
        std::lock_guard lock(m_lock);
        // Sets the read-out of the tables back to their first element and lets a Repeat fault
        // strike once more.
        m_state.readOut.clear();
        m_repeated = false;
        break;
    }
    case 'M': {
        std::lock_guard lock(m_lock);
        m_state.message.clear();
        break;
    }
    case 'Q': {
        const Payload payload = ReadFixed(letter, 1, data);
        if (payload == Payload::Incomplete)
            return;
        if (payload == Payload::Good) {
            std::lock_guard lock(m_lock);
            m_state.directCommands += data.at(0);
        }
        Write(payload == Payload::Good ? ack : nak);
        break;
    }
    default:
        ReceiveMessage(letter);
        break;
    }
}

// Sends one element per request, at the position kept for this letter; a letter without a position
// starts at 0.
void TerminalSimulator::SendTableElement(char letter)
{
    int at = 0;
    QByteArray element;
    ReadOut fault = ReadOut::Normal;
    int after = 0;
    {
        std::lock_guard lock(m_lock);
        at = m_state.readOut.value(letter);
        element = m_state.TableElement(letter, at);
        fault = m_readOutFault;
        after = m_readOutAfter;
    }
    if (fault == ReadOut::Silent && at >= after) {
        Log("read-out silent after " + std::to_string(at) + " elements");
        return;
    }
    // The position stays at the end, so further requests get EOT again until 'r' resets it.
    if (element.isEmpty()) {
        Log("read-out at its end");
        Write(QByteArray(1, char(EOT)));
        return;
    }
    Log(std::string("read-out element '") + element.constData() + "'");
    Write(element + char(ETX) + Lrc(element));
    // The position moves on only after an ACK. After NAK or no answer the next request gets the
    // same element again.
    if (AwaitAnswer(kAnswerMs) != Outcome::Ack)
        return;
    std::lock_guard lock(m_lock);
    // Keeps the position once although the element was acknowledged, so the control receives the
    // same element a second time.
    if (fault == ReadOut::Repeat && at + 1 == after && !m_repeated)
        m_repeated = true;
    else
        m_state.readOut[letter] = at + 1;
}

void TerminalSimulator::ReceiveMessage(char letter)
{
    // A letter of its own for a display message: 24 characters and their check character.
    QByteArray data;
    unsigned char byte = 0;
    // The 25th byte ends the message at once, otherwise a pause of kMessagePauseMs does. No bytes
    // at all means an unknown command without an answer; a message that is too short gets NAK.
    while (data.size() < 25 && ReadByte(byte, kMessagePauseMs))
        data += char(byte);
    {
        std::lock_guard lock(m_lock);
        m_commandData.insert(letter, data);
    }
    if (data.isEmpty()) {
        Log("unknown command, no answer");
        return;
    }
    const bool good = data.size() == 25 && Lrc(data.left(24)) == data.back();
    if (good) {
        std::lock_guard lock(m_lock);
        m_state.message = data.left(24);
    }
    Log(std::string("message '") + data.left(24).constData() + (good ? "' shown" : "' refused"));
    Write(QByteArray(1, char(good ? ACK : NAK)));
}

// Sends the stored registrations block by block until none is left or a block fails. They are
// copied out and reported as delivered only after the ACK, so a failed transfer leaves them for
// the next 'T'.
void TerminalSimulator::SendRegistrations()
{
    for (;;) {
        QList<QByteArray> records;
        {
            std::lock_guard lock(m_lock);
            records = m_state.registrations.mid(0, m_blockRecords);
        }
        if (records.isEmpty())
            return;
        Block block;
        block.records = records;
        RunBlock(block);
        std::lock_guard lock(m_lock);
        // RunBlock() returns nothing, so its result is read from the last recorded attempt. The
        // list can be empty if the simulator is stopping or Clear() was called meanwhile.
        if (m_attempts.isEmpty() || m_attempts.last().outcome != Outcome::Ack)
            return;
        m_state.Delivered(int(records.size()));
    }
}

// The deadline covers the whole wait, so stray bytes do not prolong it. They are logged and lost,
// and that includes an SOH sent by the control at this moment.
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
        // The fault strikes the first attempts. With retries 2 and faultyAttempts 1 there are up
        // to three attempts: the first with the fault, the others without it. NAK and no answer
        // both lead to the next attempt.
        const Fault fault = attempt < block.faultyAttempts ? block.fault : Fault::None;
        QList<QByteArray> records = block.records;
        // Fills up a copy to 51 records, so a later attempt without the fault starts from the
        // block's own records again.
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
            result.outcome = AwaitAnswer(block.answerMs);
        } else {
            // Kind 'V' waits for an ACK between the kind and the data. The data follows even
            // without it, after answerMs at worst, and the result is kept in earlyAck.
            if (block.kind == 'V') {
                result.earlyAck = AwaitAnswer(block.answerMs) == Outcome::Ack;
                Log(result.earlyAck ? "early ACK" : "no early ACK");
            }
            QByteArray data(1, char(STX));
            // data is what goes on the line, stored is what the check character is computed from.
            QByteArray stored;
            for (qsizetype i = 0; i < records.size(); ++i) {
                // Faults within the data strike before the middle record: before index 2 of 5, or
                // before the only one. A block without records shows neither this fault nor the
                // gap.
                if (fault == Fault::Nul && i == records.size() / 2)
                    data += '\0';
                if (fault == Fault::Gap && i == records.size() / 2) {
                    Write(data);
                    data.clear();
                    Log("gap of " + std::to_string(block.gapMs) + " ms");
                    std::this_thread::sleep_for(std::chrono::milliseconds(block.gapMs));
                }
                const QByteArray& record = records.at(i);
                // The four extra bytes go onto the line but not into stored. They lie outside 0x0E
                // to 0x7F, so the check matches only if the control filters them out.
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
            // Flips the lowest bit, which makes the check wrong but leaves bit 0x20 set: 0x25
            // becomes 0x24.
            if (fault == Fault::BadLrc)
                lrc = char(lrc ^ 0x01);
            data += char(ETX);
            data += lrc;
            Write(data);
            // The last byte is on the line: the control's latency counts from here.
            Log("end of block, attempt " + std::to_string(attempt + 1));
            const auto end = std::chrono::steady_clock::now();
            result.outcome = AwaitAnswer(block.answerMs);
            if (result.outcome != Outcome::NoAnswer)
                result.answerMs = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - end)
                                      .count();
        }
        Log(result.outcome == Outcome::Ack   ? "rx ACK"
            : result.outcome == Outcome::Nak ? "rx NAK"
                                             : "no answer");
        {
            std::lock_guard lock(m_lock);
            // Recorded for failed attempts too, so Attempts() shows the retries one by one.
            m_attempts.append(result);
        }
        if (result.outcome == Outcome::Ack)
            return;
    }
}
