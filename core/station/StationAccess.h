#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Who may send station requests (and so run terminal commands or subscribe): the addresses in
// Settings "Allowed Stations", and always the local host. Pushes from network terminals are not
// its concern.
class StationAccess
{
public:
    // The addresses of a list separated by commas, semicolons or blanks; the words that are no
    // IPv4 address are kept apart ("::1" is the local host and counts as given).
    explicit StationAccess(const QString& list = QString());
    // The list of Settings "Allowed Stations".
    static StationAccess FromSettings();

    // 192.168.1.20 is 0xC0A80114.
    bool IsAllowed(std::uint32_t address) const;
    // The words of the list that were not taken.
    const QStringList& Ignored() const { return m_ignored; }

    // The address of a dotted text of four decimal numbers below 256, nothing else around it.
    static std::optional<std::uint32_t> ParseAddress(const QString& text);

private:
    std::vector<std::uint32_t> m_allowed;
    QStringList m_ignored;
};
