#pragma once

#include "core/targets/CDB_Virtual.h"

#include <QList>
#include <QString>

#include <functional>

// A target for the tests: a database with one table "regs" (an SQLite file, or a PostgreSQL
// database through ODBC), written with one INSERT per registration. The table refuses the card
// "REFUSED", so that a test can have a row refused.
class SqliteTestTarget : public CDB_Virtual
{
public:
    struct Row
    {
        qint64 seq = 0;
        QString card;
        int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
        int action = 0;
        QString actionTran;
        int termNo = 0, comPort = 0;
    };

    static QString ConnectionFor(const QString& file);
    // Creates the target file (WAL, synchronous=FULL like the buffer).
    static bool CreateFile(const QString& file);
    static QList<Row> ReadAll(const QString& file);
    static QList<Row> ReadAllFrom(const QString& connectionText);

    bool WriteReg(C_Registration& reg, bool showErrors) override;
    C_ZelComm2Thread* StartWorker(const QString& name) override;

    // Called before every insert, on the thread that writes (tests).
    static void SetBeforeWrite(std::function<void(const C_Registration&)> hook);
};
