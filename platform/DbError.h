#pragma once

#include <QString>

// A database error in the three parts the error box shows.
struct DbError
{
    QString source;      // the driver: "QSQLITE", "QODBC"
    QString description; // the database's own text
    QString codeMeaning; // native code and the driver's text

    bool IsSet() const { return !source.isEmpty() || !description.isEmpty(); }
};
