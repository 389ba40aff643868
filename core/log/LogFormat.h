#pragma once

// The scrambled layout of the program log, shared by the program that writes it and by the log
// viewer. Header only, so that the viewer needs nothing else of the core.
//
// Every line is stored on its own as whole 32-byte blocks: the text, one NUL when the text does
// not fill its last block, then 0xFF up to the block end; byte i of the line is XORed with
// character i mod 32 of the key. This hides the text from a casual look, nothing more: the key
// ships inside both programs.

#include <QByteArray>
#include <QtGlobal>

namespace LogFormat {

inline constexpr char kFileName[] = "Tallyx.log";
inline constexpr int kBlockSize = 32;
// 64 characters, of which the first kBlockSize are used.
inline constexpr char kScrambleKey[] =
    "Qx7Lr2Vm9Tf4Zc8Hw1Np6Jd3Bs5Gk0Ya#Ue!Ri?Oy%Sl&Mh*Wn+Cv=Xb~Pt@Dq^K";
static_assert(sizeof(kScrambleKey) == 65);

// The stored bytes of one line text; empty for an empty text.
inline QByteArray ScrambleLine(const QByteArray& text)
{
    const qsizetype blocks = (text.size() + kBlockSize - 1) / kBlockSize;
    QByteArray out(blocks * kBlockSize, char(0xFF));
    if (text.size() < out.size())
        out[text.size()] = '\0';
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char plain = i < text.size() ? text[i] : out[i];
        out[i] = char(plain ^ kScrambleKey[i % kBlockSize]);
    }
    return out;
}

// Appends to `text` the text of the stored bytes [data, data + size): each block's bytes up to
// its first NUL, all of them when it has none. A last block shorter than kBlockSize (a file cut
// while it was written) gives what it holds in the same way.
inline void UnscrambleBlocks(const char* data, qsizetype size, QByteArray& text)
{
    for (qsizetype block = 0; block < size; block += kBlockSize) {
        const qsizetype end = qMin(size, block + kBlockSize);
        for (qsizetype i = block; i < end; ++i) {
            const char plain = char(data[i] ^ kScrambleKey[i - block]);
            if (plain == '\0')
                break;
            text.append(plain);
        }
    }
}

} // namespace LogFormat
