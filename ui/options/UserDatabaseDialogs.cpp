/*
 * Wraps the two user database dialogs as plain functions and registers them with the options page,
 * which calls them through its stored callbacks.
 */
#include "ui/options/UserDatabaseDialogs.h"

#include "ui/options/CD_UserDBStr.h"
#include "ui/options/CD_UserManReg.h"
#include "ui/options/CPP_OptionsUSER.h"

std::optional<QString> RunTemplateBuilder(QWidget* owner, const QString& connection)
{
    CD_UserDBStr dialog(owner);
    // The connection is set before OnInitDialog, which is called by hand here, ahead of exec.
    dialog.m_strConnection = connection;
    dialog.OnInitDialog();
    // OK with nothing built would wipe the page's template with an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.m_strTemplate.isEmpty())
        return std::nullopt;
    return dialog.m_strTemplate;
}

void RunManualRegSettings(QWidget* owner, const QString& connection)
{
    CD_UserManReg dialog(owner);
    dialog.m_strConnection = connection;
    // The same order as in RunTemplateBuilder; the result of exec is not needed.
    dialog.OnInitDialog();
    dialog.exec();
}

void InstallUserDatabaseDialogs()
{
    CPP_OptionsUSER::SetDialogs(RunTemplateBuilder, RunManualRegSettings);
}
