#pragma once

#include <QString>

// Small system functions used across the program.

// Text of a system error code (errno) in the user's language; empty when there is none.
QString GetSystemErrorText(int code);
// The text of the code in an error box.
void ShowSystemError(int code);

// True when the text reads as four dot-separated numbers, each below 256; what follows the
// fourth number is not looked at.
bool IsValidIP(const QString& text);
// The computer's host name; empty when it cannot be read.
QString LocalHostName();
// Empty for a text IsValidIP rejects; the local host name in capitals for "127.0.0.1"; otherwise
// the reverse lookup's name in capitals, or empty when the lookup fails.
QString HostNameFromIP(const QString& ip);
