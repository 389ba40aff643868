#pragma once

#include <QString>

// The three access passwords in the settings section "Passwords": each key holds a salted hash of
// its password, or nothing (an empty value or a missing key: unset). The values are read afresh
// on every call, so a change applies to the next command at once. Interface thread only.
class PasswordStore
{
public:
    static inline const QString Section = QStringLiteral("Passwords");
    static inline const QString Administrator = QStringLiteral("Administrator");
    static inline const QString Configuration = QStringLiteral("Configuration");
    static inline const QString ManualRegistration = QStringLiteral("Manual Registration");
    // The stored value of an unset password; no hash text is empty.
    static inline const QString UnsetMarker = QString();

    enum class State
    {
        Unset,
        Set,
        // Neither unset nor a hash this program can verify: counts as set, matches nothing.
        Invalid,
    };
    enum class Decision
    {
        Grant,
        Prompt,
        Refuse
    };

    static bool IsKey(const QString& key);
    static QString StoredValue(const QString& key);
    static State StateOf(const QString& key);
    static State StateOfValue(const QString& stored);

    // What the access check does for a command guarded by `featureKey`: Grant without a prompt
    // when both it and "Administrator" are unset, Refuse for a key that is not one of the three,
    // else Prompt.
    static Decision Decide(const QString& featureKey);
    // True when `typed` matches the stored feature value (if set) or the Administrator password as
    // stored now (if set). The comparison is libsodium's, in constant time.
    static bool Accepts(const QString& featureStored, const QString& typed);
    // True when `stored` is a hash of `typed`; false for an unset or invalid value.
    static bool Verify(const QString& stored, const QString& typed);

    // A new salted hash of `password`; empty when it could not be computed.
    static QString Hash(const QString& password);
    // Stores a new hash of `password` under `key`. False when nothing was stored; the previous
    // state then stays in force.
    static bool Store(const QString& key, const QString& password);
    // Stores the unset state under `key`, with the same result rule as Store.
    static bool Clear(const QString& key);

private:
    static bool Write(const QString& key, const QString& value);
};
