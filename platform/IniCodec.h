#pragma once

#include <QSettings>

class QIODevice;

// The settings file's text: the layout QSettings writes in INI format, read with two differences.
// Only a ';' that starts a line begins a comment, so a hand-written ODBC connection text keeps
// every ';' of it; and a value longer than any real one is cut when read.
namespace IniCodec {

// The longest value kept, in bytes of the file.
inline constexpr qsizetype kMaxValueBytes = 8192;

bool Read(QIODevice& device, QSettings::SettingsMap& map);
bool Write(QIODevice& device, const QSettings::SettingsMap& map);

// The format to open QSettings with.
QSettings::Format Format();

} // namespace IniCodec
