/*
 * Stacks the program name, the version text and an OK button that closes the dialog through
 * accept; the version is read once, at construction, so an open dialog does not follow later
 * changes.
 */
#include "ui/frame/CAboutDlg.h"

#include "core/app/C_ZelComm2App.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("100");
    setWindowTitle(tr("About Tallyx"));
    auto* name = new QLabel(QStringLiteral("Tallyx"), this);
    auto* version = new QLabel(C_ZelComm2App::AboutVersionText(), this);
    version->setObjectName("1123");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(buttons);
}
