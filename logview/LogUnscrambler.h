#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reads a scrambled log block by block, in rounds of a caller's buffer, the way the view loads
// it; each block gives its text up to its first NUL.
class LogUnscrambler
{
public:
    explicit LogUnscrambler(QIODevice& file) : m_file(file) {}

    // Reads as many whole blocks as fit in `size` and puts their text into `buffer`; returns the
    // bytes placed, never more than `size`, and 0 only once the file has no more data (rounds
    // whose blocks hold no text read on).
    qint64 StreamIn(char* buffer, qint64 size);

    // The whole text of the file, read in rounds of `bufferSize` bytes (at least one block).
    static QByteArray ReadAll(QIODevice& file, qint64 bufferSize = 4096);

private:
    QIODevice& m_file;
};
