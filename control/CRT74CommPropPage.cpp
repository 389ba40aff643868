/*
 * Builds the control's property page, which is only a titled widget, and can show it as the single
 * tab of a modal dialog.
 */
#include "control/CRT74CommPropPage.h"

#include "control/ControlStrings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

CRT74CommPropPage::CRT74CommPropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(LoadControlString(100));
    setMinimumSize(250, 62);
}

int CRT74CommPropPage::ShowFrame(QWidget* parent)
{
    // The frame is on the stack and is an ancestor of the widgets made below, so they are
    // destroyed with it on return.
    QDialog frame(parent);
    frame.setObjectName(QStringLiteral("PropertyFrame"));
    frame.setWindowTitle(QStringLiteral("%1 Properties").arg(LoadControlString(1)));
    auto* tabs = new QTabWidget(&frame);
    auto* page = new CRT74CommPropPage(tabs);
    tabs->addTab(page, page->windowTitle());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &frame);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &frame, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &frame, &QDialog::reject);
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // Blocks until the frame closes: OK gives 1, Cancel 0.
    return frame.exec();
}
