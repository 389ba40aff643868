/*
 * Turns the store's decision into a yes or no: grant and refuse return without a window, and the
 * prompt case alone runs the modal password dialog.
 */
#include "ui/dialogs/PasswordGate.h"

#include "ui/dialogs/CD_PasswdCheck.h"

#include "core/passwords/PasswordStore.h"

bool PasswordGate(const QString& featureKey)
{
    switch (PasswordStore::Decide(featureKey)) {
    case PasswordStore::Decision::Grant:
        return true;
    case PasswordStore::Decision::Refuse:
        return false;
    case PasswordStore::Decision::Prompt:
        break;
    }
    CD_PasswdCheck prompt;
    prompt.m_strPassword = PasswordStore::StoredValue(featureKey);
    return prompt.exec() == QDialog::Accepted;
}
