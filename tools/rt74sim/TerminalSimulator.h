#pragma once

#include "tools/rt74sim/TerminalState.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// An RT-74 terminal on the master side of a pseudo-terminal; the control opens the slave side
// as its serial port. One worker thread answers the control and sends what it is told to send.
// It plays the terminal's side of every command on a TerminalState, so that what one command
// changes another reads back; a command set by SetCommand answers from its script instead.
// Every method may be called from any thread.
class TerminalSimulator
{
public:
    enum class Fault
    {
        None,
        BadLrc,   // the check character is wrong
        Silence,  // SOH and the kind, then nothing
        Gap,      // a pause of gapMs in the middle of the records
        Garbage,  // noise before SOH and ignorable bytes inside the records
        OverLong, // 51 records, more than a block may hold
        Nul,      // a NUL byte in the middle of the records
    };
    struct Block
    {
        char kind = 'S';
        QList<QByteArray> records;
        Fault fault = Fault::None;
        // The first this many attempts carry the fault.
        int faultyAttempts = 1;
        // Attempts after the first one when the control does not acknowledge.
        int retries = 2;
        int gapMs = 2500;
        // How long each attempt waits for its answer: a short wait repeats the block into a
        // control that does not answer in time.
        int answerMs = 5000;
    };
    enum class Outcome
    {
        Ack,
        Nak,
        NoAnswer
    };
    struct Attempt
    {
        char kind = 0;
        Outcome outcome = Outcome::NoAnswer;
        // 'V' blocks: the ACK came before the data was sent.
        bool earlyAck = false;
        // Milliseconds from the block's last byte to its answer; -1 without one.
        double answerMs = -1;
    };
    // How the table read-out ('v', 'w', 's') goes wrong.
    enum class ReadOut
    {
        Normal,
        Repeat, // the element after `after` elements is the last one again, once
        Silent, // after `after` elements the handshake is answered and nothing is sent
    };
    // A scripted command: what follows the two command letters and what the terminal answers.
    struct Command
    {
        enum class Payload
        {
            None,
            Fixed,
            UntilEtx
        };
        Payload payload = Payload::None;
        // Fixed: the data's length without its check character.
        int length = 0;
        // Sent after a payload with a good check character (or at once without payload).
        QByteArray reply;
        // Sent after a payload with a wrong check character.
        QByteArray badReply = QByteArray(1, '\x15');
    };

    // A modem in front of the terminal: it takes AT commands until a dial connects, then passes
    // the line to the terminal, which talks only after a good login frame (SOH, 'T', six
    // password characters, CRC-8 as two hexadecimal digits, EOT). "+++" returns to commands;
    // ATH, or the control letting go of its port (the line's DTR), hangs up.
    struct Modem
    {
        enum class Outcome
        {
            Connect,
            Busy,
            NoCarrier,
            NoDialTone,
            NoAnswer,
            Error,
            Silence
        };
        Outcome outcome = Outcome::Connect;
        // The modem answers a dial this late.
        int answerDelayMs = 200;
        QByteArray connectText = "CONNECT 9600";
        // The six characters the terminal expects, blank-padded on the left.
        QByteArray password = "123456";
        bool echo = true;
        // The modem status lines as a decimal number, for the control to read.
        QString linesFile;
    };

    TerminalSimulator();
    ~TerminalSimulator();
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    bool IsValid() const { return m_master >= 0; }
    QString SlavePath() const { return m_slavePath; }
    // Makes `path` a symbolic link to the slave device (an old link there is replaced).
    bool Link(const QString& path);

    // Every action as a line of text, from the worker thread.
    void SetLog(std::function<void(const std::string&)> log);
    // False: SOH from the control gets no answer at all.
    void SetAnswerHandshake(bool answer);
    // The terminal answers SOH with this byte; anything but ACK ends the exchange there.
    void SetHandshakeByte(char byte);
    // The terminal answers SOH only after this pause.
    void SetHandshakeDelay(int ms);
    // Sends no faster than a serial line at `baud` (10 bits a byte); 0: as fast as the
    // pseudo-terminal takes the bytes.
    void SetLineRate(int baud);
    // The command with this letter answers from `command` instead of the terminal's state.
    void SetCommand(char letter, const Command& command);
    // Back to the terminal's own answer.
    void ClearCommand(char letter);
    // The clock copy (SOH 'D' 'D' and its data in one frame, without a handshake) is answered
    // with `reply` whatever its data, or by the terminal when there is none.
    void SetClockCopyReply(const std::optional<QByteArray>& reply);
    void SetReadOutFault(ReadOut fault, int after = 0);
    // The held registrations go out in blocks of this many records (TakeData).
    void SetBlockRecords(int records);

    // A copy of what the terminal keeps, and a change to it.
    TerminalState State() const;
    void EditState(const std::function<void(TerminalState&)>& edit);

    void SetModem(const Modem& modem);
    bool Connected() const;
    // The remote end drops the line: NO CARRIER.
    void HangUp();
    // The modem's command lines, without their CR.
    QList<QByteArray> ModemCommands() const;
    // Every login frame the terminal got, whole.
    QList<QByteArray> Logins() const;
    // The CRC-8 of the login frame.
    static unsigned char Crc8(const QByteArray& data);

    // Queued; the worker sends them in order.
    void SendBlock(const Block& block);
    void SendRaw(const QByteArray& bytes);

    // Nothing queued and nothing in progress.
    bool Idle() const;
    QList<Attempt> Attempts() const;
    // Every byte the control sent, in order.
    QByteArray Received() const;
    // The command letters received after a handshake, in order.
    QByteArray Commands() const;
    // The payload of the last command with this letter, check character included.
    QByteArray CommandData(char letter) const;
    void Clear();

    // The check character of a block's stored characters or of a command's data.
    static char Lrc(const QByteArray& data);
    // A record of 19 characters: date DDMMY, time HHMM, action, card, terminal number.
    static QByteArray Record(int day, int month, int year, int hour, int minute, char action,
                             const QByteArray& card, char terminal);

private:
    void Run();
    // True when the modem took the byte (commands, escape, login).
    bool ModemTakes(unsigned char byte);
    void ModemLine(const QByteArray& line);
    void Dial(const Modem& modem);
    void ReceiveLogin();
    // The control closed its port: a connected line hangs up.
    void WatchDtr();
    bool DtrOn() const;
    void WriteLines();
    bool ReadByte(unsigned char& byte, int timeoutMs);
    void Write(const QByteArray& bytes);
    void HandleSoh();
    void HandleClockCopy(unsigned char first, bool answer);
    // The terminal's own side of the command with this letter: 'S' status; 'D' clock; 'a', 'b'
    // EEPROM read and write; 'v', 'w', 's' the next table element or EOT, which moves on when
    // acknowledged; 't', 'u' day and week types; 'i', 'e' add and kill an ID; 'k' empty the ID
    // table; 'j' the ID count; 'T' the held registrations as blocks; 'P' hold the delivered ones
    // again; 'r' read-outs from the start; 'M' erase the message; 'Q' a direct command; any
    // other letter followed by 24 characters shows them as the message.
    void Serve(char letter);
    enum class Payload
    {
        Good,
        BadCheck,
        Incomplete
    };
    // `length` characters and their check character.
    Payload ReadFixed(char letter, int length, QByteArray& data);
    // Characters up to ETX and the check character after it, which covers the ETX.
    Payload ReadBlockPayload(char letter, QByteArray& data);
    void SendTableElement(char letter);
    void ReceiveMessage(char letter);
    void SendRegistrations();
    void RunBlock(const Block& block);
    Outcome AwaitAnswer(int timeoutMs);
    void Log(const std::string& line);

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;

    // Guards everything below.
    mutable std::mutex m_lock;
    std::function<void(const std::string&)> m_log;
    bool m_answerHandshake = true;
    int m_handshakeDelayMs = 0;
    std::atomic<int> m_baud{0};
    // When the line has sent what was written so far; the worker's own.
    std::chrono::steady_clock::time_point m_lineFreeAt{};
    char m_handshakeByte = 0x06;
    QMap<char, Command> m_commands;
    std::optional<QByteArray> m_clockCopyReply;
    ReadOut m_readOutFault = ReadOut::Normal;
    int m_readOutAfter = 0;
    bool m_repeated = false;
    int m_blockRecords = 32;
    TerminalState m_state;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    QList<Attempt> m_attempts;
    QByteArray m_received;
    QByteArray m_commandLetters;
    QMap<char, QByteArray> m_commandData;
    std::optional<Modem> m_modem;
    bool m_connected = false;
    // Connected and taking commands after "+++".
    bool m_escaped = false;
    bool m_loggedIn = false;
    QByteArray m_modemLine;
    QList<QByteArray> m_modemCommands;
    QList<QByteArray> m_logins;
};
