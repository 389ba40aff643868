#pragma once

class C_ZelComm2Doc;

namespace DocCommands {

// The zip and e-mail commands of the Registration menu, for the main frame to call.

// "Export to zip archive...": this month's and last month's registration files into an archive
// the user names.
void OnExportZip(C_ZelComm2Doc& doc);
// "Send by e-mail": the same files in an archive attached to a new mail.
void OnSendEmail(C_ZelComm2Doc& doc);
// "Import from zip archive...": after the Administrator password, joins the archive's files and
// opens the import dialog on them.
void OnImportZip(C_ZelComm2Doc& doc);

} // namespace DocCommands
