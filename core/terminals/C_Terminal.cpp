/*
 * Holds what the terminal records share: the range checks, the test for storable texts, the number
 * reader and the write to the settings. The derived Parse methods read through Fields, and their
 * Save methods end in WriteStored or, for a record that is not valid, in SaveUnchanged.
 */
#include "core/terminals/C_Terminal.h"

#include "platform/Profile.h"

#include <algorithm>
#include <limits>

namespace {

bool IsFlag(int value)
{
    return value == 0 || value == 1;
}

// A timer of zero minutes would fire without pause, so a switched-on interval starts at 1.
bool IsInterval(int flag, int minutes)
{
    // A switched-off interval may be 0: (0, 0) passes, (1, 0) fails, and 255 is the upper end for
    // both.
    return minutes >= (flag ? 1 : 0) && minutes <= C_Terminal::kMaxMinutes;
}

bool IsSpace(QChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int C_Terminal::LeadingInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    // One above the largest int, so that -2147483648 can still be reached after the sign is
    // applied.
    constexpr long long kLimit = 1LL + std::numeric_limits<int>::max();
    // Capping at each digit keeps the product far inside long long however many digits follow.
    // "12ab" stops at 12, and "99999999999" ends as 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (text[i].unicode() - '0'));
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()));
}

C_Terminal::C_Terminal(int type, int periodic, int periodicMin, int sync, int syncMin, int version,
                       const QString& name)
    : m_nType(type), m_bPeriodic(periodic), m_nPeriodicMin(periodicMin), m_bSync(sync),
      m_nSyncMin(syncMin), m_nVersion(version), m_strName(name)
{
}

bool C_Terminal::IsValid() const
{
    // The flags are checked as well because they are ints filled straight from the stored text.
    return IsFlag(m_bPeriodic) && IsInterval(m_bPeriodic, m_nPeriodicMin) && IsFlag(m_bSync) &&
           IsInterval(m_bSync, m_nSyncMin) && (m_nVersion == 0 || m_nVersion == 1) &&
           IsValidText(m_strName);
}

bool C_Terminal::IsValidText(const QString& text)
{
    for (const QChar c : text) {
        if (c == '#' || c == '\n' || c == '\r')
            return false;
    }
    return true;
}

bool C_Terminal::SetName(const QString& name)
{
    if (!IsValidText(name))
        return false;
    m_strName = name;
    return true;
}

int C_Terminal::Fields::Number(int k) const
{
    // Only the upper end is checked, so k must not be negative.
    return k < Count() ? LeadingInt(m_fields[k]) : 0;
}

bool C_Terminal::SaveUnchanged(const QString& section, int index) const
{
    return !m_strStored.isEmpty() && WriteStored(section, index, m_strStored);
}

bool C_Terminal::WriteStored(const QString& section, int index, const QString& text)
{
    return Profile::WriteString(section, QString::number(index), text);
}
