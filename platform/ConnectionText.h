#pragma once

#include <QList>
#include <QString>

// Connection texts: "key=value" items separated by ';', as ODBC and the SQLite form
// "Provider=SQLite;Data Source=FILE" write them. A value may be quoted with {braces} (a '}' inside
// doubled), "double" or 'single' quotes, so that it can hold ';'.
namespace ConnectionText {

struct Item
{
    QString key;   // trimmed, as written
    QString value; // unquoted
};

QList<Item> Parse(const QString& text);
// The value of the first item named `key` (case does not count); empty when there is none.
QString Value(const QString& text, const QString& key);
// The file of "Provider=SQLite;Data Source=FILE"; empty for any other text.
QString SqliteFile(const QString& text);
// The text as written, with the values of its Password and Pwd items left out (the names and their
// '=' stay): what the splash and the log may show.
QString WithoutPasswords(const QString& text);

} // namespace ConnectionText
