#pragma once

#include <QString>

// Read-only access to a small INI file that ships beside a program.
namespace IniFile {

// The integer under [section] key, or `defaultValue` when the file, the key or a number is missing.
int GetInt(const QString& path, const QString& section, const QString& key, int defaultValue);

} // namespace IniFile
