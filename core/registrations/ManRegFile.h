#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class C_Registration;

// The monthly manual-registrations file "MAN_reg-YYYY-MM.txt": one line per registration entered
// by hand, "dd.mm.yy hh:mm CARD ACTION" and CR LF, single-byte text, only ever appended to.
class ManRegFile
{
public:
    // The file of the month of `when` in `folder`.
    static QString PathFor(const QString& folder, const QDateTime& when);
    // The line of one registration, with its line end.
    static QByteArray Line(const C_Registration& reg);
    // Appends the registration's line to the file of the month of `when`. 0 when written; 1
    // when not, with `error` holding the box text "path:\n\ncause".
    static int Append(const QString& folder, const C_Registration& reg, const QDateTime& when,
                      QString& error);
    // Reads one line back: date, time, card and action text separated by blanks. False for a
    // line with fewer fields or with a date or time that does not read as one.
    static bool ParseLine(const QString& line, C_Registration& reg);
};
