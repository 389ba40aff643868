/*
 * Builds display texts from the fixed character positions of a terminal record. The functions are
 * independent and keep no state. A date or time field that is too short is read as if filled up
 * with blanks, so short input still gives a text of the usual shape.
 */
#include "control/RecordFields.h"

namespace {

// The character at `i`, a blank where the text is too short.
char At(const QString& text, qsizetype i)
{
    return i < text.size() ? text.at(i).toLatin1() : ' ';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

std::optional<QString> RecordFields::ActionText(const QString& text)
{
    const char c = At(text, 0);
    if (IsHexDigit(c)) {
        // As strtol would read it: the leading hexadecimal digits.
        qsizetype end = 0;
        while (end < text.size() && IsHexDigit(text.at(end).toLatin1()))
            ++end;
        bool ok = false;
        // "0A" gives "10" and "FF" gives "255", while "1F" is 31 and gives no value. A number too
        // large for 64 bits clears ok and gives no value either.
        const qulonglong value = text.left(end).toULongLong(&ok, 16);
        if (ok && (value <= 15 || value == 255))
            return QString::number(value);
        return std::nullopt;
    }
    if (c >= 'G' && c <= 'Z')
        return QString(QChar(c));
    return QStringLiteral("255");
}

QString RecordFields::DateText(const QString& text, int currentYear)
{
    const int tens = (currentYear / 10) % 10;
    const int last = currentYear % 10;
    const char digit = At(text, 4);
    const int d = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    int decade = tens;
    // In 2024 the digit 3 gives 23 and 7 gives 17; in 2003 the digit 5 gives 95, because the
    // decade before 0 is 9.
    if (d > last)
        decade = tens == 0 ? 9 : tens - 1;
    return QString::asprintf("%c%c.%c%c.%02d", At(text, 0), At(text, 1), At(text, 2), At(text, 3),
                             decade * 10 + d);
}

QString RecordFields::TimeText(const QString& text)
{
    return QString::asprintf("%c%c:%c%c", At(text, 0), At(text, 1), At(text, 2), At(text, 3));
}

QString RecordFields::TermNoText(char terminal)
{
    // '7' gives "07"; 'A' is 65 - 48 and gives "17".
    return QString::asprintf("%02d", int(terminal) - '0');
}
