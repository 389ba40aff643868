#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// Lets one line a minute through for each key (a peer and what it asked, say); the repeats in
// between are counted, and the count goes with the key's next line. Only so many keys are kept
// apart in a minute; the keys beyond them share one.
class LogRepeatLimit
{
public:
    static constexpr qint64 kPeriodMs = 60000;
    static constexpr int kMaxKeys = 256;

    // Nothing when the line is to be left out; else the repeats left out since the key's last
    // line.
    std::optional<int> Admit(const QString& key, const QDateTime& now);

private:
    struct Entry
    {
        QDateTime last;
        int repeats = 0;
    };

    QMutex m_lock;
    QHash<QString, Entry> m_entries;
};
