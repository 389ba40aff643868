#pragma once

#include <QString>

#include <optional>

// Per-user protection of a secret kept in the settings: an authenticated secret box under a
// random key that lives in its own file of mode 0600 beside the settings file. The protected
// form is lower-case hexadecimal (nonce, then box), so it holds no field separator.
namespace DataProtection {

// "Tallyx.key" in the folder of the settings file.
QString KeyFilePath();
// The protected form of `plain`; none when the key file cannot be read or created.
std::optional<QString> Protect(const QString& plain);
// The secret back; none when `text` is not a box sealed under this user's key.
std::optional<QString> Unprotect(const QString& text);
// Shaped like a protected form (hexadecimal, long enough for nonce and tag), whether or not it
// opens under the present key.
bool LooksProtected(const QString& text);

// Why a protected form does not open: the key file is missing, is no key, or is another key
// than the one it was sealed under.
enum class KeyTrouble
{
    Missing,
    Damaged,
    OtherKey
};
KeyTrouble WhyNotOpened();

} // namespace DataProtection
