/*
 * Keeps the simulated terminal's data and turns it into the texts that go over the line, and back.
 * The clock is a base time plus what a steady clock has counted since it was set; reading it, its
 * day of week and the status text all build on that. Clock copies are rewritten into the
 * write-time form and checked by the same parser. Acknowledged registrations move to a second
 * list, from which a reconstruction puts them back. There is no locking here, so callers must
 * serialise access.
 */
#include "tools/rt74sim/TerminalState.h"

#include <QString>

#include <algorithm>

namespace {

bool Digits(const QByteArray& text, std::initializer_list<int> positions)
{
    for (int at : positions) {
        if (at >= text.size() || text.at(at) < '0' || text.at(at) > '9')
            return false;
    }
    return true;
}

// Checks nothing: the caller must have run Digits over both positions.
int Number(const QByteArray& text, int at)
{
    return (text.at(at) - '0') * 10 + text.at(at + 1) - '0';
}

} // namespace

TerminalState::TerminalState()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0.
    SetClock(now, now.date().dayOfWeek() % 7);
}

void TerminalState::SetClock(const QDateTime& time, int dayOfWeek)
{
    m_clock = time;
    m_dayOfWeek = dayOfWeek;
    m_clockSet = std::chrono::steady_clock::now();
}

QDateTime TerminalState::Clock() const
{
    const auto ran = std::chrono::steady_clock::now() - m_clockSet;
    return m_clock.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(ran).count());
}

int TerminalState::DayOfWeek() const
{
    // The day of week is its own setting, moved on by each midnight passed: set to 6, it reads 7 %
    // 7 = 0 a day later.
    const qint64 days = m_dayOfWeek + m_clock.date().daysTo(Clock().date());
    return int((days % 7 + 7) % 7);
}

QByteArray TerminalState::ClockText() const
{
    const QDateTime now = Clock();
    // Tuesday 5 March 2024, 13:07 gives "05.03.24213:07".
    return QString::asprintf("%02d.%02d.%02d%d%02d:%02d", now.date().day(), now.date().month(),
                             now.date().year() % 100, DayOfWeek(), now.time().hour(),
                             now.time().minute())
        .toLatin1();
}

bool TerminalState::WriteClock(const QByteArray& data)
{
    if (data.size() != 14 || data.at(2) != '.' || data.at(5) != '.' || data.at(11) != ':' ||
        !Digits(data, {0, 1, 3, 4, 6, 7, 8, 9, 10, 12, 13}) || data.at(8) > '6')
        return false;
    const QDate date(2000 + Number(data, 6), Number(data, 3), Number(data, 0));
    const QTime time(Number(data, 9), Number(data, 12));
    if (!date.isValid() || !time.isValid())
        return false;
    // The day digit is taken as sent, not compared with the date.
    SetClock(QDateTime(date, time), data.at(8) - '0');
    return true;
}

bool TerminalState::CopyClock(const QByteArray& data)
{
    if (data.size() != 14 || !Digits(data, {2, 5}))
        return false;
    QByteArray dotted = data;
    dotted[2] = '.';
    dotted[5] = '.';
    if (!WriteClock(dotted))
        return false;
    // "05403224213:07" carries 4 and 2 where the dots belong: WriteClock sets 13:07:00, and 42
    // seconds are added here.
    SetClock(m_clock.addSecs((data.at(2) - '0') * 10 + data.at(5) - '0'), m_dayOfWeek);
    return true;
}

QByteArray TerminalState::StatusReply() const
{
    const QByteArray fields[] = {
        "\rV  " + firmware,
        "\rTIM" + ClockText(),
        QString::asprintf("\rBUF%04d", int(registrations.size())).toLatin1(),
        QString::asprintf("\rRES%05d", resets).toLatin1(),
        QString::asprintf("\rFAT%05d", fatalResets).toLatin1(),
        QString::asprintf("\rDIP%03d", dipSwitch).toLatin1(),
    };
    QByteArray reply;
    for (int i = 0; i < std::clamp(statusFields, 1, 6); ++i)
        reply += fields[i];
    return reply + '\r';
}

bool TerminalState::StoreTableText(char letter, const QByteArray& text)
{
    if (text.size() != 9)
        return false;
    (letter == 't' ? dayTypes : weekTypes).insert(text.at(0), text);
    return true;
}

bool TerminalState::AddId(const QByteArray& id, int byte)
{
    if (id.size() != 14 || byte < 0 || byte > 0xFF)
        return false;
    // Searched before the size check, so a known ID can get a new byte even when the table is
    // full.
    for (IdEntry& entry : idTable) {
        if (entry.id == id) {
            entry.byte = byte;
            return true;
        }
    }
    if (idTable.size() >= kMaxIds)
        return false;
    idTable.append({id, byte});
    return true;
}

bool TerminalState::KillId(const QByteArray& id)
{
    for (qsizetype i = 0; i < idTable.size(); ++i) {
        if (idTable.at(i).id == id) {
            idTable.removeAt(i);
            return true;
        }
    }
    return false;
}

QByteArray TerminalState::TableElement(char letter, int at) const
{
    if (at < 0)
        return QByteArray();
    if (letter == 'v' || letter == 'w') {
        // values() follows the keys in ascending order, so `at` is a position, not a key.
        const QList<QByteArray> texts = (letter == 'v' ? dayTypes : weekTypes).values();
        return at < texts.size() ? texts.at(at) : QByteArray();
    }
    if (letter != 's' || at >= idTable.size())
        return QByteArray();
    const IdEntry& entry = idTable.at(at);
    // Element 0 with ID "12345678901234" and byte 10 reads "1/123456789012340A".
    return QByteArray::number(at + 1) + '/' + entry.id +
           QString::asprintf("%02X", entry.byte).toLatin1();
}

void TerminalState::Delivered(int count)
{
    for (int i = 0; i < count && !registrations.isEmpty(); ++i)
        delivered.append(registrations.takeFirst());
}

void TerminalState::Reconstruct()
{
    // The delivered ones are older, so they go first. Clearing their list keeps a second call from
    // doubling them.
    registrations = delivered + registrations;
    delivered.clear();
}
