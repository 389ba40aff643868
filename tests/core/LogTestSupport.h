#pragma once

#include "core/log/LogFormat.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The test's own reading of the scrambled log, kept apart from the code under test.
namespace LogTestSupport {

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The plain block bytes of a line text: text, NUL when it does not fill the last block, 0xFF.
inline QByteArray Blocks(const QByteArray& text)
{
    QByteArray out = text;
    if (out.size() % 32 != 0) {
        out.append('\0');
        while (out.size() % 32 != 0)
            out.append(char(0xFF));
    }
    return out;
}

// The stored bytes XORed back with the key, block by block.
inline QByteArray Plain(const QByteArray& stored)
{
    QByteArray out = stored;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ LogFormat::kScrambleKey[i % 32]);
    return out;
}

// The log's text: each block's plain bytes up to its first NUL.
inline QByteArray Text(const QByteArray& stored)
{
    const QByteArray plain = Plain(stored);
    QByteArray text;
    for (qsizetype block = 0; block < plain.size(); block += 32) {
        const QByteArray b = plain.mid(block, 32);
        const qsizetype nul = b.indexOf('\0');
        text += nul < 0 ? b : b.left(nul);
    }
    return text;
}

} // namespace LogTestSupport
