/*
 * Turns a scrambled log into plain text: ReadAll calls StreamIn in rounds until it returns 0 and
 * appends the text of each round.
 */
#include "logview/LogUnscrambler.h"

#include "core/log/LogFormat.h"

#include <QIODevice>

#include <cstring>

qint64 LogUnscrambler::StreamIn(char* buffer, qint64 size)
{
    const qint64 wanted = size / LogFormat::kBlockSize * LogFormat::kBlockSize;
    if (wanted <= 0)
        return 0;
    QByteArray blocks(wanted, Qt::Uninitialized);
    QByteArray text;
    text.reserve(wanted);
    // A round without text must not return 0, because ReadAll would take that for the end.
    while (text.isEmpty()) {
        const qint64 got = m_file.read(blocks.data(), wanted);
        if (got <= 0)
            return 0;
        LogFormat::UnscrambleBlocks(blocks.constData(), got, text);
    }
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    return text.size();
}

QByteArray LogUnscrambler::ReadAll(QIODevice& file, qint64 bufferSize)
{
    // With less than one block, StreamIn would return 0 at once and the text would come out empty.
    bufferSize = qMax<qint64>(bufferSize, LogFormat::kBlockSize);
    LogUnscrambler reader(file);
    QByteArray buffer(bufferSize, Qt::Uninitialized);
    QByteArray text;
    while (const qint64 n = reader.StreamIn(buffer.data(), bufferSize))
        text.append(buffer.constData(), n);
    return text;
}
