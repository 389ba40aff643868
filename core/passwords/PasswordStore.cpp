/*
 * Decides whether a guarded command needs a password and checks, stores and clears the password
 * hashes. A command first asks Decide; on Prompt, the typed text goes to Accepts together with the
 * stored feature value. Both paths rest on StateOfValue, which sorts a stored text into unset, set
 * or invalid. Changes go through Write, the only place that touches the settings for writing.
 */
#include "core/passwords/PasswordStore.h"

#include "platform/Profile.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <sodium.h>

namespace {

Q_LOGGING_CATEGORY(lcTrace, "tallyx.trace", QtWarningMsg)

bool SodiumReady()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static keeps the first result for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool PasswordStore::IsKey(const QString& key)
{
    return key == Administrator || key == Configuration || key == ManualRegistration;
}

QString PasswordStore::StoredValue(const QString& key)
{
    return Profile::GetString(Section, key, UnsetMarker);
}

PasswordStore::State PasswordStore::StateOf(const QString& key)
{
    // Settings that could not be read may hold a password: nothing counts as unset.
    if (!Profile::IsReadable())
        return State::Invalid;
    return StateOfValue(StoredValue(key));
}

PasswordStore::State PasswordStore::StateOfValue(const QString& stored)
{
    // Tested before the library, so an unset password is still recognised when libsodium cannot
    // start.
    if (stored.isEmpty())
        return State::Unset;
    if (!SodiumReady())
        return State::Invalid;
    const QByteArray text = stored.toLatin1();
    // crypto_pwhash_STRBYTES counts the closing NUL, so a valid text is shorter than it. An
    // embedded NUL would make libsodium see less than what is stored.
    if (text.size() >= int(crypto_pwhash_STRBYTES) || text.contains('\0'))
        return State::Invalid;
    // -1: not a hash text of a known algorithm (the cost parameters do not matter here).
    const int check = crypto_pwhash_str_needs_rehash(
        text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    return check < 0 ? State::Invalid : State::Set;
}

PasswordStore::Decision PasswordStore::Decide(const QString& featureKey)
{
    if (!IsKey(featureKey))
        return Decision::Refuse;
    // Both must be unset. With only Administrator set, an unset feature still prompts, and only
    // the Administrator password is accepted. An invalid value prompts too.
    if (StateOf(Administrator) == State::Unset && StateOf(featureKey) == State::Unset)
        return Decision::Grant;
    return Decision::Prompt;
}

bool PasswordStore::Accepts(const QString& featureStored, const QString& typed)
{
    // Both are checked, so the time taken does not tell which password matched.
    const bool feature = Verify(featureStored, typed);
    const bool admin = Verify(StoredValue(Administrator), typed);
    return feature || admin;
}

bool PasswordStore::Verify(const QString& stored, const QString& typed)
{
    // Keeps an unset value from matching an empty typed password.
    if (StateOfValue(stored) != State::Set)
        return false;
    const QByteArray hash = stored.toLatin1();
    // Must stay the same encoding as in Hash, or stored passwords with non-ASCII characters would
    // no longer match.
    const QByteArray password = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QString PasswordStore::Hash(const QString& password)
{
    if (!SodiumReady())
        return QString();
    const QByteArray text = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // Each call draws a new salt, so the same password gives different texts; compare through
    // Verify, not as strings.
    if (crypto_pwhash_str(hash, text.constData(), static_cast<unsigned long long>(text.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        qCDebug(lcTrace) << "password hash could not be computed";
        return QString();
    }
    return QString::fromLatin1(hash);
}

bool PasswordStore::Store(const QString& key, const QString& password)
{
    const QString hash = Hash(password);
    // An empty hash is the unset marker, so writing it after a failed computation would remove the
    // password.
    return !hash.isEmpty() && Write(key, hash);
}

bool PasswordStore::Clear(const QString& key)
{
    return Write(key, UnsetMarker);
}

bool PasswordStore::Write(const QString& key, const QString& value)
{
    if (!IsKey(key))
        return false;
    // A failed write leaves the stored value as it was.
    if (Profile::WriteString(Section, key, value))
        return true;
    qCDebug(lcTrace) << "password" << key << "could not be written";
    return false;
}
