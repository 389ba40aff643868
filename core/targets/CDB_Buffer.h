#pragma once

#include "platform/DbError.h"

#include <QString>
#include <QStringList>

#include <memory>

class C_Registration;
class DbConnection;
class QSqlQuery;

// The local buffer database: one table per target, holding the registrations that could not be
// written to it. An SQLite file in the data home, in WAL mode with synchronous=FULL, so that a
// registration once inserted survives a crash. Each target writer and each worker's twin owns
// one; all of them reach the same file, each through its own connection.
class CDB_Buffer
{
public:
    // The longest card and action texts the tables take.
    static constexpr int kTextLimit = 20;
    static constexpr const char* kFileName = "Buffer2012.db";
    // The rows a worker is writing to its target (table name, row number): a row found here at
    // the start of a transfer may have reached the target before the program stopped.
    static constexpr const char* kSendingTable = "Regs_Sending";
    // Rows that kept failing (unreadable, or refused while the target took the rows behind
    // them), kept whole for the user to look at; never deleted by the program.
    static constexpr const char* kAsideTable = "Regs_Aside";

    // The five tables, in the order they are created.
    static const QStringList& TableNames();
    // "Provider=SQLite;Data Source=" followed by the buffer file in the data home.
    static QString ConnectionText();

    // Once the document has told the user that the buffer file cannot be used, the buffers'
    // own boxes about it go to the trace only. Cleared when the file works again.
    static void SetDamageReported(bool reported);

    CDB_Buffer();
    virtual ~CDB_Buffer();
    CDB_Buffer(const CDB_Buffer&) = delete;
    CDB_Buffer& operator=(const CDB_Buffer&) = delete;

    // Keeps the connection text and opens it; a missing file is created with its tables first.
    // The flag is not used. Boxes only for the second attempt.
    virtual bool Open(const QString& connection, bool flag = false);
    // A fresh connection on the calling thread; tables the file lost are made again, empty.
    virtual bool OpenDatabase(bool showErrors);
    // Inserts the registration into m_strTable. A given action text makes its action -2 (the
    // caller's record keeps that).
    virtual bool WriteReg(C_Registration& reg, bool showErrors);
    // Marks the row this connection inserted last as one that may have reached the target, so
    // that the transfer announces it as a possible double.
    bool MarkLastRow();
    // Moves the row of m_strTable into the table of rows set aside, kept whole with its table's
    // name, the time and `why`; returns the line that names it, or an empty text on failure.
    QString SetAside(qint64 row, const QString& why, int passes);
    // Fills `reg` (a fresh record) from the current row of `rows`, a row set on this buffer's
    // connection.
    bool ReadReg(C_Registration& reg, const QSqlQuery& rows, bool showErrors);
    // Creates the file with its five tables. Fails when the file exists.
    bool CreateDatabase(bool showErrors);
    void ShowError(const DbError& error, const QString& function, bool showErrors);

    QString m_strConnection;
    std::unique_ptr<DbConnection> m_pConnection;
    // The target's table in square brackets, set by the owner before use.
    QString m_strTable;
};
