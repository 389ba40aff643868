/*
 * Writes a hand-entered registration as a text line into a monthly file and turns such a line back
 * into a registration. Append gets path and text from PathFor and Line. ParseLine reads the layout
 * that Line writes, so the two must change together. No state is kept between calls.
 */
#include "core/registrations/ManRegFile.h"

#include "core/registrations/C_Registration.h"
#include "platform/AppendFile.h"
#include "platform/SystemFunctions.h"

#include <QDir>
#include <QRegularExpression>

QString ManRegFile::PathFor(const QString& folder, const QDateTime& when)
{
    return QDir(folder).filePath(QStringLiteral("MAN_reg-%1.txt").arg(when.toString("yyyy-MM")));
}

QByteArray ManRegFile::Line(const C_Registration& reg)
{
    return QString::asprintf("%02d.%02d.%02d %02d:%02d ", int(reg.m_nDay), int(reg.m_nMonth),
                             int(reg.m_nYear), int(reg.m_nHour), int(reg.m_nMinute))
               .toLatin1() +
           reg.m_strCard.toLatin1() + ' ' + reg.m_strActionTran.toLatin1() + "\r\n";
}

int ManRegFile::Append(const QString& folder, const C_Registration& reg, const QDateTime& when,
                       QString& error)
{
    const QString path = PathFor(folder, when);
    AppendFile file;
    // Both steps give 0 or an error code, so the write runs only after a good open and one message
    // serves both failures.
    int code = file.Open(path);
    if (!code)
        code = file.Append(Line(reg));
    if (!code)
        return 0;
    error =
        QStringLiteral("%1:\n\n%2").arg(QDir::toNativeSeparators(path), GetSystemErrorText(code));
    error.truncate(2047);
    return 1;
}

bool ManRegFile::ParseLine(const QString& line, C_Registration& reg)
{
    // "dd.mm.yy hh:mm CARD ACTION": the card is everything up to the last blank, so that a card
    // text with blanks in it comes back whole.
    static const QRegularExpression layout(
        QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d\\d) (\\d\\d:\\d\\d) (.*\\S) (\\S+)$"));
    // "01.02.24 07:30 12 34 IN" gives card "12 34" and action "IN". A CR left in place would stop
    // the match.
    const QRegularExpressionMatch m = layout.match(QString(line).remove('\r').remove('\n'));
    if (!m.hasMatch())
        return false;
    C_Registration parsed;
    parsed.SetFromText(m.captured(3), m.captured(1), m.captured(2), QStringLiteral("999"),
                       QStringLiteral("99"), 255);
    if (!parsed.IsValidDate())
        return false;
    parsed.m_strActionTran = m.captured(4);
    parsed.m_bTranGiven = true;
    // Assigned only after the checks, so a rejected line leaves the caller's record as it was.
    reg = parsed;
    return true;
}
