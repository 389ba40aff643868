#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

// A received registrations block as text: its records separated by LF, as the control stores it.
namespace RegistrationBlock {

// Characters of a raw terminal record: date DDMMY, time HHMM, action, card, terminal number.
constexpr int kRecordLength = 19;

// The records, each one ended by its LF (which is not part of it); what follows the last LF is
// not a record.
QList<QByteArray> Records(const QByteArray& text);
// The lines appended to the registrations file: the block without trailing white space, a blank
// and the time stamp YYYYMMDDhhmmss, every line ended by CR LF.
QByteArray FileText(const QByteArray& text, const QDateTime& now);

} // namespace RegistrationBlock
