/*
 * Fills one set of registration fields either from a terminal's raw record or from separate texts.
 * ParseRaw reads fixed character positions, SetFromText reads date and time parts around their
 * separators, and both look up the action text in the names loaded by the constructor. Neither
 * checks the calendar; IsValidDate does, and WallClock, DateTime and IsBetween ask it first. Both
 * complete the year from the current clock, so the same input can give a different year later.
 */
#include "core/registrations/C_Registration.h"

#include "platform/Clock.h"
#include "resources/StringTable.h"

#include <limits>

namespace {

// The text's character at i as a byte; 0 past the end.
unsigned char ByteAt(const QString& text, int i)
{
    return i >= 0 && i < text.size() ? static_cast<unsigned char>(text.at(i).unicode() & 0xFF) : 0;
}

int HexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Leading blanks, an optional sign and digits, as atoi reads them; 0 when there are none.
long long LeadingDecimal(QStringView text)
{
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    // The remainder keeps the value below 10^12, so a long run of digits cannot overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10 + (text[i].unicode() - '0')) % 1000000000000LL;
    return negative ? -value : value;
}

} // namespace

C_Registration::C_Registration()
{
    // The names are split at line feeds and the action code is the index; names missing at the end
    // become empty.
    const QStringList names = LoadString(133).split('\n');
    for (int i = 0; i < kActionCount; ++i)
        m_strActionNames[i] = i < names.size() ? names[i] : QString();
}

// Reads day (0-1), month (2-3), year digit (4), hour (5-6), minute (7-8), action (9), card (10-17)
// and terminal (18). "05034070911234ABCD2" is 5 March of a year ending in 4, 07:09, action 1, card
// 1234ABCD, terminal 2. An action code out of range is found only at the end, when the other
// fields are already overwritten, so the object should not be used after false.
bool C_Registration::ParseRaw(const QString& raw, bool useAction2)
{
    m_bUseAction2 = useAction2;
    if (raw.startsWith('*') || raw.size() < kRawLength)
        return false;

    m_nComPort = 0;
    m_nDay = std::uint8_t(ParseDecField(0, 2, raw));
    m_nMonth = std::uint8_t(ParseDecField(2, 2, raw));
    const int d = ParseDecField(4, 1, raw);

    // Decade rule: a year digit above this year's last digit belongs to the previous decade.
    const int year = Clock::Now().date().year();
    const int tens = (year / 10) % 10;
    const int last = year % 10;
    // In 2024, digit 3 gives 2023 and digit 7 gives 2017. Adding 9 modulo 10 steps the tens digit
    // back by one without going negative.
    const int decade = d <= last ? tens : (tens + 9) % 10;
    m_nYear = std::uint8_t(10 * decade + d);
    m_nFullYear = 2000 + m_nYear;

    m_nHour = std::uint8_t(ParseDecField(5, 2, raw));
    m_nMinute = std::uint8_t(ParseDecField(7, 2, raw));
    m_nSecond = 0;

    // The same character is read in two ways: 'A' is 17 as an offset from '0' for m_nAction2, but
    // 10 as a hex digit for m_nAction.
    if (useAction2)
        m_nAction2 = std::int16_t(std::uint8_t(ByteAt(raw, 9) - '0'));
    else
        m_nAction = std::int8_t(ParseHexField(9, 1, raw));

    // A card shorter than eight characters ends at its first NUL.
    QString card = raw.mid(10, 8);
    const int nul = card.indexOf(QChar(0));
    if (nul >= 0)
        card.truncate(nul);
    m_strCard = card;
    m_nTermNo = std::int16_t(std::uint8_t(ByteAt(raw, 18) - '0'));

    const int code = EffectiveAction();
    if (code < 0 || code >= kActionCount)
        return false;
    m_strActionTran = m_strActionNames[code];
    return true;
}

void C_Registration::SetFromText(const QString& card, const QString& date, const QString& time,
                                 const QString& action, const QString& termNo, std::uint8_t comPort)
{
    m_strCard = card;
    int i = 0;
    while (i < card.size() && (card[i] == ' ' || card[i] == '\t'))
        ++i;
    // The card number is the leading run of hex digits, so "1A" gives 26. A card that does not
    // start with one leaves m_nCardNumber unchanged.
    if (i < card.size() && HexDigit(card[i].unicode()) >= 0) {
        std::uint64_t number = 0;
        for (int digit; i < card.size() && (digit = HexDigit(card[i].unicode())) >= 0; ++i) {
            // Tested before the shift, because another digit would push the top bits out. Sixteen
            // significant digits still fit; a longer number stays at the maximum.
            if (number > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
                number = std::numeric_limits<std::uint64_t>::max();
                break;
            }
            number = (number << 4) | std::uint64_t(digit);
        }
        m_nCardNumber = number;
    }

    const QChar first = action.isEmpty() ? QChar() : action[0];
    // Letters from G to Z go through the letter table, where an unknown one gives -1 and so the
    // text "--". Other text is read as a decimal number, and empty text gives 0.
    if (first >= 'G' && first <= 'Z')
        m_nAction = ActionFromLetter(first);
    else
        m_nAction = std::int8_t(std::uint8_t(LeadingDecimal(action) & 0xFF));
    m_strActionTran = m_nAction >= 0 && m_nAction < kActionCount ? m_strActionNames[m_nAction]
                                                                 : QStringLiteral("--");

    m_nTermNo = std::int16_t(std::uint8_t(LeadingDecimal(termNo) & 0xFF));

    m_nDay = std::uint8_t(LeadingDecimal(QStringView(date).mid(0, 2)));
    // Day, month and year start at 0, 3 and 6, as in "05.03.24". qMin keeps the start inside a
    // short text, so a missing part reads as 0.
    m_nMonth = std::uint8_t(LeadingDecimal(QStringView(date).mid(qMin(3, int(date.size())), 2)));
    m_nYear = std::uint8_t(LeadingDecimal(QStringView(date).mid(qMin(6, int(date.size())), 2)));
    // The two-digit year is placed in the current century: 24 read in 2024 gives 2000 + 24.
    m_nFullYear = 100 * (Clock::Now().date().year() / 100) + m_nYear;

    m_nHour = std::uint8_t(LeadingDecimal(QStringView(time).mid(0, 2)));
    m_nMinute = std::uint8_t(LeadingDecimal(QStringView(time).mid(qMin(3, int(time.size())), 2)));

    m_nComPort = comPort;
}

std::int8_t C_Registration::ActionFromLetter(QChar letter)
{
    switch (letter.unicode()) {
    case 'U':
        return 0;
    case 'I':
        return 1;
    case 'O':
        return 4;
    case 'Z':
        return 5;
    default:
        return -1;
    }
}

void C_Registration::SetActionTran()
{
    // A code out of range leaves the earlier action text in place.
    const int code = EffectiveAction();
    if (code >= 0 && code < kActionCount)
        m_strActionTran = m_strActionNames[code];
}

bool C_Registration::IsValidDate() const
{
    // A calendar question: local time has no 02:30 on the night the clocks go forward, yet a
    // terminal reports its own wall clock.
    return m_nFullYear >= 100 && m_nFullYear <= 9999 &&
           QDate(m_nFullYear, m_nMonth, m_nDay).isValid() &&
           QTime(m_nHour, m_nMinute, m_nSecond).isValid();
}

QDateTime C_Registration::WallClock() const
{
    if (!IsValidDate())
        return QDateTime();
    // UTC serves only as a label without clock changes, so the fields stay as the terminal
    // reported them. The result is for comparing, not a true moment in time.
    return QDateTime(QDate(m_nFullYear, m_nMonth, m_nDay), QTime(m_nHour, m_nMinute, m_nSecond),
                     Qt::UTC);
}

QDateTime C_Registration::DateTime() const
{
    if (!IsValidDate())
        return QDateTime();
    // Read as local time, unlike WallClock, so the result is subject to the clock changes.
    return QDateTime(QDate(m_nFullYear, m_nMonth, m_nDay), QTime(m_nHour, m_nMinute, m_nSecond));
}

bool C_Registration::IsBetween(const QDateTime& from, const QDateTime& to) const
{
    // An invalid end sorts before every moment, so it would open the range instead of closing it.
    if (!IsValidDate() || !from.isValid() || !to.isValid())
        return false;
    // Wall clock against wall clock, so that the repeated autumn hour and the spring gap compare
    // by their fields.
    const QDateTime when = WallClock();
    // The limits keep their own date and time fields and get the same UTC label. Both ends are
    // included.
    return QDateTime(from.date(), from.time(), Qt::UTC) <= when &&
           when <= QDateTime(to.date(), to.time(), Qt::UTC);
}

QString FormatRegDate(int fullYear, int month, int day)
{
    return QString::asprintf("%04d-%02d-%02d", fullYear, month, day);
}

int ParseDecField(int start, int count, const QString& text)
{
    int value = 0;
    for (int i = start; i < start + count; ++i) {
        const unsigned char c = ByteAt(text, i);
        // A character that is not a digit, or lies past the end, counts as 0 but keeps its place:
        // "1x" gives 10.
        value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    return value;
}

std::uint64_t ParseHexField(int start, int count, const QString& text)
{
    std::uint64_t value = 0;
    for (int i = start; i < start + count; ++i) {
        const int digit = HexDigit(ByteAt(text, i));
        // A character that is not a hex digit counts as 0, so "1G" gives 16. The result holds 16
        // digits; with a larger count the first ones are shifted out.
        value = (value << 4) | std::uint64_t(digit < 0 ? 0 : digit);
    }
    return value;
}
