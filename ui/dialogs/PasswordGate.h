#pragma once

#include <QString>

// The access check a protected command runs every time before it acts. `featureKey` is the key
// of the command's password in "Passwords" (PasswordStore::Administrator, Configuration or
// ManualRegistration). Returns true at once when that password and the Administrator password
// are both unset; otherwise asks for a password (either one opens) and returns true only when
// the prompt ends with a right one. A refused command does nothing further and shows nothing.
bool PasswordGate(const QString& featureKey);
