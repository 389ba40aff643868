#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The texts a terminal page reads from a terminal's status and clock, and the name of the
// registrations text file.
namespace TerminalStatusText {

// The language code of a terminal: bits 6 and 7 of its DIP switch word.
int LanguageCode(int dipSwitch);
// "Hun", "Ser", "Eng" or "Gre".
QString LanguageName(int code);
// The day name of string 130 for a day of the week "0" (Monday) to "6"; "- - -" for any other
// text, so that a bad reply cannot pick a name outside the seven.
QString DayName(const QString& digit);
// 01.01.1980 00:00:00: a clock that was not read or not written.
QDateTime UnsetTime();

// A terminal clock text such as "25.04.13 14:03": positions 0-1, 3-4 (month), 6-7, 9-10 (hour)
// and 12-13 (minute). Language 0 puts the year first and the day third; the others the day first.
struct ControllerClock
{
    // The text is long enough to hold every field.
    bool complete = false;
    int day = 0;
    // 1 to 12; a month outside that range reads as 1.
    int month = 1;
    // Two digits, as the terminal keeps it.
    int year = 0;
    int hour = 0;
    int minute = 0;
    // Day 1 to 31, hour to 23, minute to 59.
    bool valid = false;
    // The clock as a date-time, seconds 0, a year above 2038 taken as 2037; invalid unless
    // `valid` and the date exists (not 31 April).
    QDateTime time;
};
ControllerClock ParseControllerClock(const QString& text, int language);

// "<folder>/OCX_reg.txt", or "<folder>/OCX_reg-YYYY-MM.txt" for the month of `now`.
QString RegistrationsFile(const QString& folder, bool monthly, const QDateTime& now);

// The reply of a network terminal's status exchange: four fields separated by '#'; a missing
// field is empty.
struct NetworkReply
{
    QString firmware;
    QString clock;
    QString day;
    QString buffered;
};
NetworkReply SplitNetworkReply(const QByteArray& reply);

} // namespace TerminalStatusText
