#pragma once

#include <QString>

// Where the program writes what it keeps: the log, the buffer database, the mail archive and the
// default registrations folder. $XDG_DATA_HOME/Vantrel/Tallyx/, created on first use.
namespace DataHome {

// With a trailing '/'.
QString Path();
// The folder of the running executable, with a trailing '/': what ships with the program.
QString ProgramFolder();
// Tests put the program's libraries in a folder of their own (empty: the executable's again).
void SetProgramFolder(const QString& folder);

} // namespace DataHome
