/*
 * Runs the modal manual registration and import dialogs on the document; the two menu commands
 * return silently when PasswordGate refuses. OnImport and RunImportDialog meet in RunImport and
 * differ there only in whether the file paths are preset. RunImportDialog asks for no password
 * itself, so OnImportZip does that before calling it.
 */
#include "ui/dialogs/RegistrationCommands.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/passwords/PasswordStore.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "ui/dialogs/CD_ImportRegistracija.h"
#include "ui/dialogs/CD_RegistracijaRucna.h"
#include "ui/dialogs/PasswordGate.h"

#include <QApplication>

#include <algorithm>

namespace {

const QString kSettings = QStringLiteral("Settings");

void RunImport(C_ZelComm2Doc& doc, const QString* ocxFile, const QString* manFile)
{
    CD_ImportRegistracija dialog(doc);
    dialog.m_bAutoClose = Profile::GetInt(kSettings, "AutoCloseDlgImport", 1) != 0;
    if (ocxFile && manFile) {
        dialog.m_bFilesGiven = true;
        dialog.m_strFileOCX = *ocxFile;
        dialog.m_strFileMAN = *manFile;
    }
    // The auto-close flag and any given paths must be set before this call, which shows them in
    // the controls. The flag is written back whichever way the dialog ends.
    dialog.OnInitDialog();
    dialog.exec();
    Profile::WriteInt(kSettings, "AutoCloseDlgImport", dialog.m_bAutoClose ? 1 : 0);
}

} // namespace

namespace DocCommands {

bool IsManualEnabled(const C_ZelComm2Doc& doc)
{
    return std::any_of(doc.Uses().begin(), doc.Uses().end(), [](int use) { return use != 0; });
}

void OnManual(C_ZelComm2Doc& doc)
{
    if (!PasswordGate(PasswordStore::ManualRegistration))
        return;
    DbConnection probe;
    // Entry 1 of Uses() goes with entry 0 of DSNs(). Only the value 1 is probed; with another
    // value the dialog opens without a probe.
    if (doc.Uses()[1] == 1) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool open = probe.Open(doc.DSNs()[0]);
        QApplication::restoreOverrideCursor();
        if (!open) {
            MessageBox::Show(QCoreApplication::translate("DocCommands", "SQL SERVER ERROR."),
                             MessageBox::Icon::Error);
            return;
        }
    }
    CD_RegistracijaRucna dialog(doc, C_ZelComm2App::RegistrationsFolder());
    dialog.exec();
}

void OnImport(C_ZelComm2Doc& doc)
{
    if (!PasswordGate(PasswordStore::Administrator))
        return;
    RunImport(doc, nullptr, nullptr);
}

void RunImportDialog(C_ZelComm2Doc& doc, const QString& ocxFile, const QString& manFile)
{
    RunImport(doc, &ocxFile, &manFile);
}

} // namespace DocCommands
