// rt74sim: an RT-74 terminal on a pseudo-terminal, for trying the control by hand. It answers
// every command of the control from a small state of its own; see kHelp for its commands.
#include "tools/rt74sim/TerminalSimulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>

namespace {

// Goes to standard output for --help and to standard error when --link or its path is missing. The
// defaults quoted here, 5000 and 32, repeat Block::answerMs and m_blockRecords, so a change to
// either must be made here too.
const char kHelp[] = R"(usage: rt74sim --link PATH [--modem PASSWORD [--lines FILE]]
PATH becomes a symbolic link to the terminal's line; open it as the control's serial port.
--modem puts a modem in front of the terminal: it takes AT commands, answers a dial, and the
terminal behind it talks only after the login with PASSWORD (six characters at most). The
modem's status lines go to FILE as a decimal number; name it in the settings group
"Serial Ports" key "COMn Lines".
The terminal answers every command of the control from its own clock, status counters,
EEPROM, day-type, week-type and ID tables, held registrations and display message.
Commands on standard input:
  S N | V N             send a registrations block of N generated records, kind 'S' or 'V'
  S REC... | V REC...   send a block of the given 19-character records
  store N | store REC...
                        hold registrations for the data command (TakeData); the status
                        counts them, ReconstructData holds the delivered ones again
  fault NAME [N]        the next block carries a fault in its first N attempts:
                        none, badlrc, silence, gap, garbage, overlong, nul
  handshake on|off      answer SOH from the control, or stay silent
  repeat N              a block the control does not acknowledge is sent N more times
                        (0: the terminal sends each block once and does not repeat it)
  wait MS               a block waits MS milliseconds for its answer before it is sent
                        again (default 5000); a NAK sends it again at once
  blocksize N           the held registrations go out in blocks of N records (default 32)
  status fields N       the status reply carries only its first N of six fields
  readout normal | readout repeat N | readout silent N
                        table read-outs go on normally, repeat the element after N
                        elements once, or fall silent after N elements
  answer KIND [MS]      the modem answers the next dial after MS milliseconds: connect,
                        busy, nocarrier, nodialtone, noanswer, error or silence
  hangup                the far end drops the modem line
  show                  print the terminal's state
  quit
)";

// Set by the signal handler and polled by both loops in main. A handler may write little more than
// a lock-free atomic, so it does nothing else and leaves the removal of the link to main.
std::atomic<bool> g_quit{false};

void OnSignal(int)
{
    g_quit = true;
}

// An unknown name leaves *ok false and returns the map's default value, which is Fault::None, the
// first enumerator.
TerminalSimulator::Fault FaultNamed(const QString& name, bool* ok)
{
    static const QMap<QString, TerminalSimulator::Fault> faults{
        {"none", TerminalSimulator::Fault::None},
        {"badlrc", TerminalSimulator::Fault::BadLrc},
        {"silence", TerminalSimulator::Fault::Silence},
        {"gap", TerminalSimulator::Fault::Gap},
        {"garbage", TerminalSimulator::Fault::Garbage},
        {"overlong", TerminalSimulator::Fault::OverLong},
        {"nul", TerminalSimulator::Fault::Nul},
    };
    *ok = faults.contains(name);
    return faults.value(name);
}

// Also handed to the simulator as its log, so it runs on the worker thread as well as on the main
// one. std::endl flushes each line, so a script reading through a pipe sees it at once.
void Say(const std::string& line)
{
    std::cout << line << std::endl;
}

// Records of the current minute with cards that differ from each other.
QList<QByteArray> Generated(int count, int& serial)
{
    // Taken once, so that all records of a call share one minute even when it changes during the
    // loop.
    const QDateTime now = QDateTime::currentDateTime();
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        // The counter belongs to main and is raised before use, so cards stay distinct across
        // calls: "S 2" and then "store 1" give A1B20001, A1B20002 and A1B20003. Eight hexadecimal
        // digits fill the record to its 19 characters: 5 date, 4 time, 1 action, 8 card, 1
        // terminal.
        const QByteArray card = QByteArray::number(0xA1B20000 + ++serial, 16).toUpper();
        records.append(TerminalSimulator::Record(now.date().day(), now.date().month(),
                                                 now.date().year(), now.time().hour(),
                                                 now.time().minute(), '0', card, '1'));
    }
    return records;
}

// A count, or the records themselves, from the words after the verb.
QList<QByteArray> RecordsOf(const QStringList& words, int& serial)
{
    bool isCount = false;
    // A record made of digits alone is still taken as a record: 19 digits starting with a real day
    // are far beyond an int, so toInt refuses them. With no word after the verb it fails as well,
    // and the list comes back empty.
    const int count = words.value(1).toInt(&isCount);
    if (isCount)
        return Generated(count, serial);
    QList<QByteArray> records;
    // Records pass through as typed; their length is not checked here.
    for (qsizetype i = 1; i < words.size(); ++i)
        records.append(words.at(i).toLatin1());
    return records;
}

// Works on the copy that State() returns, so the worker can go on changing the real state during
// the printing.
void Show(const TerminalState& state)
{
    Say("clock " + state.ClockText().toStdString() + " (dd.mm.yyDhh:mm, D 0 = Sunday)");
    Say("firmware " + state.firmware.toStdString() + ", resets " + std::to_string(state.resets) +
        ", fatal resets " + std::to_string(state.fatalResets) + ", DIP switches " +
        std::to_string(state.dipSwitch));
    Say("registrations held " + std::to_string(state.registrations.size()) + ", delivered " +
        std::to_string(state.delivered.size()));
    Say("message '" + state.message.toStdString() + "'");
    for (const QByteArray& text : state.dayTypes)
        Say("day type " + text.toStdString());
    for (const QByteArray& text : state.weekTypes)
        Say("week type " + text.toStdString());
    for (const TerminalState::IdEntry& entry : state.idTable)
        Say("ID " + entry.id.toStdString() + " byte " + std::to_string(entry.byte));
    // Only words other than zero are printed; an address that does not appear holds 0.
    for (size_t address = 0; address < state.eeprom.size(); ++address) {
        if (state.eeprom[address] != 0)
            Say(QString::asprintf("EEPROM 0x%02X = 0x%04X", unsigned(address),
                                  state.eeprom[address])
                    .toStdString());
    }
    if (!state.directCommands.isEmpty())
        Say("direct commands " + state.directCommands.toStdString());
}

} // namespace

// Sets up the terminal and its link, then turns lines of standard input into calls on the
// simulator, whose own worker thread talks to the control. Returns 2 for wrong usage, 1 when the
// line or link cannot be made, and 0 otherwise.
int main(int argc, char** argv)
{
    // Needed for the argument list only: exec() is not called, as the loop below blocks on
    // standard input.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--help") || args.contains("-h")) {
        std::cout << kHelp;
        return 0;
    }
    const qsizetype at = args.indexOf("--link");
    if (at < 0 || at + 1 >= args.size()) {
        std::cerr << kHelp;
        return 2;
    }
    TerminalSimulator terminal;
    if (!terminal.IsValid()) {
        std::cerr << "rt74sim: cannot open a pseudo-terminal" << std::endl;
        return 1;
    }
    const QString& link = args.at(at + 1);
    if (!terminal.Link(link)) {
        std::cerr << "rt74sim: cannot link " << link.toStdString() << std::endl;
        return 1;
    }
    terminal.SetLog(Say);
    Say("line " + terminal.SlavePath().toStdString() + " linked as " + link.toStdString());
    // Stays empty without --modem, and "answer" and "hangup" then end up as unknown commands. The
    // copy is kept because SetModem takes the whole setting, so "answer" must pass the password
    // and the lines file again.
    std::optional<TerminalSimulator::Modem> modem;
    if (const qsizetype m = args.indexOf("--modem"); m >= 0) {
        modem = TerminalSimulator::Modem{};
        // Always six characters, as the login frame requires: "42" becomes four blanks and 42,
        // "12345678" becomes "123456".
        modem->password = args.value(m + 1).toLatin1().left(6).rightJustified(6, ' ');
        if (const qsizetype l = args.indexOf("--lines"); l >= 0)
            modem->linesFile = args.value(l + 1);
        terminal.SetModem(*modem);
        Say("modem in front of the terminal");
    }
    // With the default action a signal would end the process at once and leave the link behind.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Collects the settings for the coming block. A fault lasts for one block, while repeats and
    // waitMs outlive it: after "repeat 4" and "fault nul 2", "S 3" may go out five times, the
    // first two with a NUL, and the block after it carries no fault.
    TerminalSimulator::Block next;
    int repeats = next.retries;
    int waitMs = next.answerMs;
    int serial = 0;
    std::string text;
    while (!g_quit && std::getline(std::cin, text)) {
        const QStringList words = QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
        // An empty or blank line gives no words, and first() below needs at least one.
        if (words.isEmpty())
            continue;
        const QString& verb = words.first();
        if (verb == "quit")
            break;
        if (verb == "S" || verb == "V") {
            TerminalSimulator::Block block = next;
            block.kind = verb.at(0).toLatin1();
            block.records = RecordsOf(words, serial);
            // Only queues the block; the loop reads on while the worker sends it, and what happens
            // to it shows up through the log.
            terminal.SendBlock(block);
            // Drops the used fault, then puts back the two settings that hold until they are
            // changed.
            next = TerminalSimulator::Block();
            next.retries = repeats;
            next.answerMs = waitMs;
        } else if (verb == "store") {
            const QList<QByteArray> records = RecordsOf(words, serial);
            // Joins the end of the list, behind what is already waiting. The count printed next
            // comes from a second call, so records delivered in between are no longer in it.
            terminal.EditState([&](TerminalState& state) { state.registrations.append(records); });
            Say("holding " + std::to_string(terminal.State().registrations.size()) +
                " registrations");
        } else if (verb == "readout") {
            static const QMap<QString, TerminalSimulator::ReadOut> kinds{
                {"normal", TerminalSimulator::ReadOut::Normal},
                {"repeat", TerminalSimulator::ReadOut::Repeat},
                {"silent", TerminalSimulator::ReadOut::Silent},
            };
            const bool known = kinds.contains(words.value(1));
            // Without a number the fault counts from 0 elements: "readout silent" falls silent
            // from the first one.
            if (known)
                terminal.SetReadOutFault(kinds.value(words.value(1)), words.value(2).toInt());
            Say(known ? "read-out set" : "unknown read-out");
        } else if (verb == "answer" && modem) {
            using Outcome = TerminalSimulator::Modem::Outcome;
            static const QMap<QString, Outcome> kinds{
                {"connect", Outcome::Connect},     {"busy", Outcome::Busy},
                {"nocarrier", Outcome::NoCarrier}, {"nodialtone", Outcome::NoDialTone},
                {"noanswer", Outcome::NoAnswer},   {"error", Outcome::Error},
                {"silence", Outcome::Silence},
            };
            const bool known = kinds.contains(words.value(1));
            if (known) {
                modem->outcome = kinds.value(words.value(1));
                // Without MS the last delay stays: after "answer busy 3000", "answer connect"
                // still waits 3000 ms.
                if (words.size() > 2)
                    modem->answerDelayMs = words.at(2).toInt();
                terminal.SetModem(*modem);
            }
            Say(known ? "answer set" : "unknown answer");
        } else if (verb == "hangup" && modem) {
            terminal.HangUp();
        } else if (verb == "show") {
            Show(terminal.State());
        } else if (verb == "fault") {
            bool ok = false;
            // An unknown name also clears a fault set before, because FaultNamed then returns
            // None.
            next.fault = FaultNamed(words.value(1), &ok);
            next.faultyAttempts = words.size() > 2 ? words.at(2).toInt() : 1;
            Say(ok ? "fault set for the next block" : "unknown fault");
        } else if (verb == "repeat") {
            // A missing or unreadable number counts as 0, so the block goes out once.
            repeats = std::max(words.value(1).toInt(), 0);
            next.retries = repeats;
            Say("repeats " + std::to_string(repeats));
        } else if (verb == "wait") {
            // At least 1 ms, also when the number is missing or unreadable.
            waitMs = std::max(words.value(1).toInt(), 1);
            next.answerMs = waitMs;
            Say("waits " + std::to_string(waitMs) + " ms for an answer");
        } else if (verb == "blocksize") {
            terminal.SetBlockRecords(words.value(1).toInt());
            Say("block size set");
        } else if (verb == "status" && words.value(1) == "fields") {
            // Kept within the six fields the reply has: 9 becomes 6, and a missing number becomes
            // 1.
            const int fields = std::clamp(words.value(2).toInt(), 1, 6);
            terminal.EditState([&](TerminalState& state) { state.statusFields = fields; });
            Say("status fields " + std::to_string(fields));
        } else if (verb == "handshake") {
            // Only the exact word "off" silences the terminal; "handshake" alone turns the answers
            // on.
            terminal.SetAnswerHandshake(words.value(1) != "off");
            Say("handshake " + words.value(1).toStdString());
        } else {
            Say("unknown command");
        }
    }
    // Standard input closed: keep the line up until a signal ends the program.
    while (!g_quit && std::cin.eof() && text != "quit")
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Done while the terminal still exists, so the path does not outlast the device it names.
    QFile::remove(link);
    return 0;
}
