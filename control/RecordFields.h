#pragma once

#include <QString>

#include <optional>

// The texts the control's record arrays hold, made from the raw fields of a terminal record.
namespace RecordFields {

// Action character(s) to the ActionArr text: a hexadecimal value 0 to 15 or 255 as decimal,
// a capital letter after 'F' as itself, any other first character "255". No value: a
// hexadecimal number outside those, which leaves the slot as it is.
std::optional<QString> ActionText(const QString& text);
// DDMMY to DD.MM.YY; a year digit above the current year's last digit belongs to the decade
// before.
QString DateText(const QString& text, int currentYear);
// HHMM to HH:MM.
QString TimeText(const QString& text);
// The terminal number character to "%02d" of its value minus '0'.
QString TermNoText(char terminal);

} // namespace RecordFields
