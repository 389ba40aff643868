/*
 * Cuts a received block into records and, separately, prepares the same text for the registrations
 * file.
 */
#include "control/RegistrationBlock.h"

QList<QByteArray> RegistrationBlock::Records(const QByteArray& text)
{
    QList<QByteArray> records = text.split('\n');
    // split returns at least one item even for empty text, so there is one to remove; "a\nb\n"
    // gives a, b and an empty rest.
    records.removeLast();
    return records;
}

QByteArray RegistrationBlock::FileText(const QByteArray& text, const QDateTime& now)
{
    qsizetype end = text.size();
    while (end > 0 && QChar::isSpace(uchar(text.at(end - 1))))
        --end;
    QByteArray lines = text.left(end);
    lines += ' ';
    lines += now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    lines += '\n';
    lines.replace("\n", "\r\n");
    return lines;
}
