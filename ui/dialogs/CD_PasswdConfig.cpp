/*
 * Lets the user set or clear three passwords, and keeps the dialog from being closed by its button
 * while they are inconsistent. Each button has a small handler that passes its password's key to
 * SetPassword or ClearPassword. Those write to the password store immediately, so closing the
 * dialog saves nothing and undoes nothing. OnOK reads the states back from the store and not from
 * the controls.
 */
#include "ui/dialogs/CD_PasswdConfig.h"

#include "ui/dialogs/CD_NewPasword.h"

#include "core/passwords/PasswordStore.h"
#include "platform/MessageBox.h"
#include "resources/StringTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The macro only marks the text for translation. tr() looks it up when the message is shown.
const char* const kNotSaved =
    QT_TRANSLATE_NOOP("CD_PasswdConfig", "ERROR: The password setting could not be saved !\n"
                                         "The previous setting stays in force.");

} // namespace

CD_PasswdConfig::CD_PasswdConfig(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Passwords Settings"));
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("1047"));
    auto* grid = new QGridLayout(group);

    // One row holds all that differs between the passwords: a label, two object names and two
    // handlers. Labels are marked here and translated in the loop.
    struct Row
    {
        const char* label;
        const char* setId;
        const char* clearId;
        void (CD_PasswdConfig::*onSet)();
        void (CD_PasswdConfig::*onClear)();
    };
    const Row rows[] = {
        {QT_TRANSLATE_NOOP("CD_PasswdConfig", "Main password  (Administrator)"), "1002", "1003",
         &CD_PasswdConfig::OnSetAdministrator, &CD_PasswdConfig::OnClearAdministrator},
        {QT_TRANSLATE_NOOP("CD_PasswdConfig", "Password for changing configuration"), "1004",
         "1005", &CD_PasswdConfig::OnSetConfiguration, &CD_PasswdConfig::OnClearConfiguration},
        {QT_TRANSLATE_NOOP("CD_PasswdConfig", "Password for manual registrations"), "1006", "1007",
         &CD_PasswdConfig::OnSetManualRegistration, &CD_PasswdConfig::OnClearManualRegistration},
    };
    // Each password takes two grid lines: labels land on 0, 2 and 4, and their buttons on 1, 3 and
    // 5.
    int line = 0;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(tr(row.label), group), line++, 0, 1, 2);
        auto* set = new QPushButton(tr("Set"), group);
        set->setObjectName(QString::fromLatin1(row.setId));
        auto* clear = new QPushButton(tr("Clear"), group);
        clear->setObjectName(QString::fromLatin1(row.clearId));
        connect(set, &QPushButton::clicked, this, row.onSet);
        connect(clear, &QPushButton::clicked, this, row.onClear);
        grid->addWidget(set, line, 0);
        grid->addWidget(clear, line++, 1);
    }

    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &CD_PasswdConfig::OnOK);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Without this the first Set button could get the focus, and Enter would then press it instead
    // of Close.
    close->setFocus();
}

void CD_PasswdConfig::OnSetAdministrator()
{
    SetPassword(PasswordStore::Administrator);
}

void CD_PasswdConfig::OnClearAdministrator()
{
    // The number is the string shown once the password has been cleared. Each password has its
    // own.
    ClearPassword(PasswordStore::Administrator, 135);
}

void CD_PasswdConfig::OnSetConfiguration()
{
    SetPassword(PasswordStore::Configuration);
}

void CD_PasswdConfig::OnClearConfiguration()
{
    ClearPassword(PasswordStore::Configuration, 136);
}

void CD_PasswdConfig::OnSetManualRegistration()
{
    SetPassword(PasswordStore::ManualRegistration);
}

void CD_PasswdConfig::OnClearManualRegistration()
{
    ClearPassword(PasswordStore::ManualRegistration, 137);
}

void CD_PasswdConfig::OnOK()
{
    using State = PasswordStore::State;
    const State manual = PasswordStore::StateOf(PasswordStore::ManualRegistration);
    const State configuration = PasswordStore::StateOf(PasswordStore::Configuration);
    const State administrator = PasswordStore::StateOf(PasswordStore::Administrator);
    // Any state other than Unset counts as set. With a configuration password and no Administrator
    // password, message 141 appears and the dialog stays open.
    if (administrator == State::Unset &&
        (manual != State::Unset || configuration != State::Unset)) {
        MessageBox::Show(LoadString(141));
        return;
    }
    accept();
}

void CD_PasswdConfig::SetPassword(const QString& key)
{
    CD_NewPasword dialog;
    // An empty text accepted by the dialog is still a result and goes on to Store. Only a
    // cancelled dialog leaves the setting untouched.
    if (dialog.exec() != QDialog::Accepted || !dialog.m_strResult)
        return;
    if (!PasswordStore::Store(key, *dialog.m_strResult))
        MessageBox::Show(tr(kNotSaved), MessageBox::Icon::Error);
}

void CD_PasswdConfig::ClearPassword(const QString& key, int clearedMessage)
{
    // Success is confirmed here, while SetPassword stays silent on success and reports only a
    // failure.
    if (PasswordStore::Clear(key))
        MessageBox::Show(LoadString(clearedMessage));
    else
        MessageBox::Show(tr(kNotSaved), MessageBox::Icon::Error);
}
