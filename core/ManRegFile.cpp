/*
 * Keeps registrations as text lines, one file per month, and reads such lines back. Append chooses
 * the file from the time it is given, not from the registration's own date, and writes what Line
 * formats. ParseLine expects the same order of fields: date, time, card and action, separated by
 * blanks.
 */
#include "core/ManRegFile.h"

#include "core/C_Registration.h"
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
    int code = file.Open(path);
    if (!code)
        code = file.Append(Line(reg));
    if (!code)
        return 0;
    // The write is skipped when opening fails, so code holds the first failure.
    error =
        QStringLiteral("%1:\n\n%2").arg(QDir::toNativeSeparators(path), GetSystemErrorText(code));
    error.truncate(2047);
    return 1;
}

bool ManRegFile::ParseLine(const QString& line, C_Registration& reg)
{
    // Runs of blanks count as one separator, so a line with an empty card has only three fields
    // and is refused. Fields after the fourth are ignored.
    const QStringList fields = line.trimmed().split(' ', Qt::SkipEmptyParts);
    if (fields.size() < 4)
        return false;
    static const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"));
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d$"));
    // The patterns check the shape only: 99.99.99 passes here and is left to IsValidDate.
    if (!date.match(fields[0]).hasMatch() || !time.match(fields[1]).hasMatch())
        return false;
    // Filled apart from reg, so that a refused line leaves the caller's object unchanged.
    C_Registration parsed;
    parsed.SetFromText(fields[2], fields[0], fields[1], QStringLiteral("999"), QStringLiteral("99"),
                       255);
    if (!parsed.IsValidDate())
        return false;
    parsed.m_strActionTran = fields[3];
    parsed.m_bTranGiven = true;
    reg = parsed;
    return true;
}
