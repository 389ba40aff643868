#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class CDB_Virtual;

// Moves the rows of a writer's buffer table to its target, one pass at a time, through a writer
// of its own (the worker's twin) and that writer's buffer. Made and used on the worker thread
// only, but for Refusal, which any thread may read. Between passes it remembers what the buffer
// does not say: rows written but not yet deleted, rows that keep failing.
class BufferTransfer
{
public:
    // How a pass ended.
    enum class Result
    {
        Stopped = -1, // an error (or the stop) ended it; what is left waits for the next
        Empty = 0,    // the table was empty
        Done = 1      // every row was handled
    };
    using LogHook = std::function<void(const QString& line)>;

    // Passes a buffered row may fail on (unreadable, or refused while the target takes the rows
    // behind it) before it is set aside, so that it holds back the rest no longer.
    static constexpr int kPassesBeforeSetAside = 3;
    // Rows a pass deletes from the buffer file between two waits for the disk.
    static constexpr int kRowsPerSync = 64;
    // Rows a pass reads from the buffer at a time.
    static constexpr int kRowsReadAhead = 64;

    // `writer` writes the rows to the target and owns the buffer they come from; `stop` ends a
    // pass between two rows; `log` gets the notes (refused, dropped, set-aside rows).
    BufferTransfer(CDB_Virtual& writer, const std::atomic<bool>& stop, LogHook log);
    BufferTransfer(const BufferTransfer&) = delete;
    BufferTransfer& operator=(const BufferTransfer&) = delete;

    // One pass over the rows of `table` there now.
    Result TransferBuffer(const QString& table);

    // What the status field shows of a target that has refused every registration given it
    // since the start (it is reached, but takes none: a wrong statement, a missing procedure);
    // empty before and once it took one.
    QString Refusal() const;
    // The rows the pass under way (or the last) found.
    int Rows() const { return m_nRows; }

private:
    class Pass;

    void Log(const QString& line) const;
    bool StopRequested() const { return m_stop.load(); }
    // A refusal by a reached target, and a registration it took: the first refusal before any
    // registration was taken is told once, in the log and by Refusal.
    void NoteRefusal(const QString& table, const QString& error);
    void NoteTaken();
    // A row that failed again: how often it has failed.
    int NoteFailure(qint64 row);
    // Moves a row that keeps failing out of the way; one log line and one box say so.
    bool SetAside(qint64 row, const QString& why);

    CDB_Virtual& m_writer;
    const std::atomic<bool>& m_stop;
    LogHook m_log;
    int m_nRows = 0;

    QSet<qint64> m_setWritten;        // written to the target, not yet deleted from the buffer
    QSet<qint64> m_setUnwritten;      // marked as on their way, but known not to be written
    QHash<qint64, int> m_mapFailures; // failed rows and how often they failed
    bool m_bTookOne = false;          // the target took a registration
    bool m_bRefusalTold = false;
    // Guards m_strRefusal, which the interface thread reads.
    mutable QMutex m_lockRefusal;
    QString m_strRefusal;
};
