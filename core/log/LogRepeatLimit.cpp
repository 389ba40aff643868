/*
 * Decides under one lock whether a key's line may go out and counts those held back: lines at 0,
 * 10, 20 and 61 seconds give 0, nothing, nothing and 2.
 */
#include "core/log/LogRepeatLimit.h"

#include <QMutexLocker>

#include <utility>

namespace {

// The key of the lines whose own key found no place.
const QString kOthers = QStringLiteral("\x01others");

} // namespace

std::optional<int> LogRepeatLimit::Admit(const QString& key, const QDateTime& now)
{
    const QMutexLocker lock(&m_lock);
    // An entry with repeats still to report is kept even when old, or its count would be lost.
    const auto quiet = [&now](const Entry& entry) {
        return entry.repeats == 0 && entry.last.msecsTo(now) >= kPeriodMs;
    };
    QString use = key;
    if (!m_entries.contains(use) && m_entries.size() >= kMaxKeys) {
        m_entries.removeIf([&](const auto& item) { return quiet(item.value()); });
        // The shared key may take the map one entry past kMaxKeys.
        if (m_entries.size() >= kMaxKeys)
            use = kOthers;
    }
    auto found = m_entries.find(use);
    if (found == m_entries.end()) {
        m_entries.insert(use, {now, 0});
        return 0;
    }
    Entry& entry = found.value();
    // A clock set back starts the period again.
    const qint64 since = entry.last.msecsTo(now);
    if (since >= 0 && since < kPeriodMs) {
        ++entry.repeats;
        return std::nullopt;
    }
    entry.last = now;
    return std::exchange(entry.repeats, 0);
}
