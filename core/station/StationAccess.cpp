/*
 * Turns a text list of IPv4 addresses into numbers once, at construction, and then answers by
 * exact comparison, without ranges or masks.
 */
#include "core/station/StationAccess.h"

#include "platform/Profile.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr std::uint32_t kLocalHost = 0x7F000001;

} // namespace

StationAccess::StationAccess(const QString& list)
{
    // Added before the list is read, so an empty list still admits the local host.
    m_allowed.push_back(kLocalHost);
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& word : list.split(separators, Qt::SkipEmptyParts)) {
        // Already covered by the entry above, so it is neither added nor reported as ignored.
        if (word == QStringLiteral("::1"))
            continue;
        if (const std::optional<std::uint32_t> address = ParseAddress(word))
            m_allowed.push_back(*address);
        else
            m_ignored << word;
    }
}

StationAccess StationAccess::FromSettings()
{
    return StationAccess(Profile::GetString(QStringLiteral("Settings"), "Allowed Stations"));
}

bool StationAccess::IsAllowed(std::uint32_t address) const
{
    return std::find(m_allowed.begin(), m_allowed.end(), address) != m_allowed.end();
}

std::optional<std::uint32_t> StationAccess::ParseAddress(const QString& text)
{
    const QStringList fields = text.split('.');
    // Empty fields are kept by the split, so "1.2.3.4." has five and is refused.
    if (fields.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QString& field : fields) {
        // Checking for digits first keeps out signs and blanks that toInt would accept.
        if (field.isEmpty() || field.size() > 3 ||
            !std::all_of(field.begin(), field.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int value = field.toInt();
        if (value > 255)
            return std::nullopt;
        address = address << 8 | std::uint32_t(value);
    }
    return address;
}
