#pragma once

#include <QDateTime>
#include <QString>

// The local time `when` in a format of strftime codes, as the string table holds its clock
// formats (string 166, "%d.%m.%Y. %H:%M:%S").
QString FormatClockText(const QDateTime& when, const QString& format);
