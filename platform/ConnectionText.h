#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// The values of the Password and Pwd items, in the order they stand.
QStringList Passwords(const QString& text);
// The text with the value of its k-th Password or Pwd item replaced by values[k] (in braces when
// it needs them); items past the end of `values` keep theirs.
QString WithPasswords(const QString& text, const QStringList& values);
// A value as it can stand behind '=': as it is, or in braces when it holds ';', a brace or a
// quote, or begins or ends with white space.
QString QuoteValue(const QString& value);
} // namespace ConnectionText
