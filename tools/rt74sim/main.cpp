// rt74sim: an RT-74 terminal on a pseudo-terminal, for trying the control by hand.
//   rt74sim --link PATH
// PATH becomes a symbolic link to the terminal's line. Commands on standard input:
//   S N | V N             send a registrations block of N generated records, kind 'S' or 'V'
//   S REC... | V REC...   send a block of the given 19-character records
//   fault NAME [N]        the next block carries a fault in its first N attempts:
//                         none, badlrc, silence, gap, garbage, overlong
//   handshake on|off      answer SOH from the control, or stay silent
//   quit
#include "tools/rt74sim/TerminalSimulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <iostream>
#include <thread>

namespace {

std::atomic<bool> g_quit{false};

void OnSignal(int)
{
    g_quit = true;
}

TerminalSimulator::Fault FaultNamed(const QString& name, bool* ok)
{
    static const QMap<QString, TerminalSimulator::Fault> faults{
        {"none", TerminalSimulator::Fault::None},
        {"badlrc", TerminalSimulator::Fault::BadLrc},
        {"silence", TerminalSimulator::Fault::Silence},
        {"gap", TerminalSimulator::Fault::Gap},
        {"garbage", TerminalSimulator::Fault::Garbage},
        {"overlong", TerminalSimulator::Fault::OverLong},
    };
    *ok = faults.contains(name);
    return faults.value(name);
}

void Say(const std::string& line)
{
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--link");
    if (at < 0 || at + 1 >= args.size()) {
        std::cerr << "usage: rt74sim --link PATH" << std::endl;
        return 2;
    }
    TerminalSimulator terminal;
    if (!terminal.IsValid()) {
        std::cerr << "rt74sim: cannot open a pseudo-terminal" << std::endl;
        return 1;
    }
    const QString link = args.at(at + 1);
    if (!terminal.Link(link)) {
        std::cerr << "rt74sim: cannot link " << link.toStdString() << std::endl;
        return 1;
    }
    terminal.SetLog(Say);
    Say("line " + terminal.SlavePath().toStdString() + " linked as " + link.toStdString());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    TerminalSimulator::Block next;
    int serial = 0;
    std::string text;
    while (!g_quit && std::getline(std::cin, text)) {
        const QStringList words = QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString verb = words.first();
        if (verb == "quit")
            break;
        if (verb == "S" || verb == "V") {
            TerminalSimulator::Block block = next;
            block.kind = verb.at(0).toLatin1();
            bool isCount = false;
            const int count = words.value(1).toInt(&isCount);
            if (isCount) {
                const QDateTime now = QDateTime::currentDateTime();
                for (int i = 0; i < count; ++i) {
                    const QByteArray card = QByteArray::number(0xA1B20000 + ++serial, 16).toUpper();
                    block.records.append(TerminalSimulator::Record(
                        now.date().day(), now.date().month(), now.date().year(), now.time().hour(),
                        now.time().minute(), '0', card, '1'));
                }
            } else {
                for (qsizetype i = 1; i < words.size(); ++i)
                    block.records.append(words.at(i).toLatin1());
            }
            terminal.SendBlock(block);
            next = TerminalSimulator::Block();
        } else if (verb == "fault") {
            bool ok = false;
            next.fault = FaultNamed(words.value(1), &ok);
            next.faultyAttempts = words.size() > 2 ? words.at(2).toInt() : 1;
            Say(ok ? "fault set for the next block" : "unknown fault");
        } else if (verb == "handshake") {
            terminal.SetAnswerHandshake(words.value(1) != "off");
            Say("handshake " + words.value(1).toStdString());
        } else {
            Say("unknown command");
        }
    }
    // Standard input closed: keep the line up until a signal ends the program.
    while (!g_quit && std::cin.eof() && text != "quit")
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QFile::remove(link);
    return 0;
}
