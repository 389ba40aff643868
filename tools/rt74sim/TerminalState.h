#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>

#include <array>
#include <chrono>

// What a simulated terminal keeps, and the texts it sends about it: its clock, the status
// counters, 256 EEPROM words, the day-type, week-type and ID tables with their read-out
// positions, the registrations it holds and its display message. A plain value: the simulator
// guards it with its lock.
struct TerminalState
{
    struct IdEntry
    {
        // The 14 ID characters as they came over the line.
        QByteArray id;
        int byte = 0;
    };
    static constexpr int kMaxIds = 4000;

    TerminalState();

    // The clock runs on from the moment it is set. dayOfWeek counts from Sunday = 0.
    void SetClock(const QDateTime& time, int dayOfWeek);
    QDateTime Clock() const;
    int DayOfWeek() const;
    // "dd.mm.yyDhh:mm": day, month, year, day-of-week digit, hour, minute.
    QByteArray ClockText() const;
    // Write-time data in the form of ClockText (the seconds become 0). False: no time in it.
    bool WriteClock(const QByteArray& data);
    // Clock-copy data: the form of ClockText with the tens and units of the seconds in place
    // of the two dots.
    bool CopyClock(const QByteArray& data);

    // CR, 'V', two blanks and the firmware; then, each after CR and a three-letter label, the
    // clock, the registrations held, the reset and fatal-reset counters and the DIP switches:
    // the first statusFields of these six fields.
    QByteArray StatusReply() const;

    // Day types ('t') and week types ('u'): 9 characters, kept by their first one. False: the
    // text is refused.
    bool StoreTableText(char letter, const QByteArray& text);
    // An ID of 14 characters and its byte: added, or its byte replaced. False: refused.
    bool AddId(const QByteArray& id, int byte);
    // False: no such ID.
    bool KillId(const QByteArray& id);
    // The text of element `at` of the table read by 'v', 'w' or 's'; empty past its end. ID
    // elements are numbered from 1: "%d/", the ID, its byte as "%02X".
    QByteArray TableElement(char letter, int at) const;

    // The first `count` registrations were acknowledged; they are kept for a reconstruction.
    void Delivered(int count);
    // Everything delivered is held again, before what is still waiting.
    void Reconstruct();

    QByteArray firmware = "2.31";
    int resets = 12;
    int fatalResets = 1;
    int dipSwitch = 0x80;
    // A terminal of an older firmware sends fewer status fields.
    int statusFields = 6;
    std::array<quint16, 256> eeprom{};
    QMap<char, QByteArray> dayTypes;
    QMap<char, QByteArray> weekTypes;
    QList<IdEntry> idTable;
    // Read-out position by table letter; ResetCurrTx sets all of them back to 0.
    QMap<char, int> readOut;
    QList<QByteArray> registrations;
    QList<QByteArray> delivered;
    QByteArray message;
    // The characters of every direct command, in order.
    QByteArray directCommands;

private:
    QDateTime m_clock;
    int m_dayOfWeek = 0;
    std::chrono::steady_clock::time_point m_clockSet;
};
