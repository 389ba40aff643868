/*
 * Runs the connection dialog and turns its outcome into an optional, empty unless the dialog was
 * accepted.
 */
#include "ui/options/PromptConnectionString.h"

#include "ui/options/CD_ConnectionText.h"

std::optional<QString> PromptConnectionString(QWidget* owner)
{
    CD_ConnectionText dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.ConnectionText();
}
