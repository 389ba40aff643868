#pragma once

#include <QString>

class C_ZelComm2Doc;

namespace DocCommands {

// The Registration menu's commands on the document, for the main frame to call.

// "Manual...": after the access check, probes the reporting 5.x target when it is used, then
// runs the manual registration dialog.
void OnManual(C_ZelComm2Doc& doc);
// Whether "Manual..." is enabled: any target is used.
bool IsManualEnabled(const C_ZelComm2Doc& doc);
// "Import...": after the Administrator password, the import dialog on the paths the user picks.
void OnImport(C_ZelComm2Doc& doc);
// The import dialog on two prepared files that cannot be changed (the zip import). Its
// "Automatically close when done" comes from and goes back to the settings.
void RunImportDialog(C_ZelComm2Doc& doc, const QString& ocxFile, const QString& manFile);

} // namespace DocCommands
