/*
 * Turns a Qt date and time into text through strftime by filling a std::tm, whose counts start
 * elsewhere than Qt's.
 */
#include "core/terminals/ClockText.h"

#include <ctime>

QString FormatClockText(const QDateTime& when, const QString& format)
{
    const QDate d = when.date();
    const QTime t = when.time();
    std::tm tm{};
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    // Qt counts Monday as 1 to Sunday as 7, while tm wants Sunday as 0.
    tm.tm_wday = d.dayOfWeek() % 7;
    tm.tm_yday = d.dayOfYear() - 1;
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    tm.tm_sec = t.second();
    tm.tm_isdst = -1;
    char text[256];
    const std::size_t n = std::strftime(text, sizeof text, format.toLocal8Bit().constData(), &tm);
    return QString::fromLocal8Bit(text, qsizetype(n));
}
