/*
 * Fallback page behaviour: Init and DispLastReg each show an error box and return false, so
 * reaching them means a derived page supplied no version of its own.
 */
#include "ui/pages/CPP_VirtualTerminal.h"

#include "platform/MessageBox.h"

CPP_VirtualTerminal::CPP_VirtualTerminal(int templateId, QWidget* parent) : QWidget(parent)
{
    if (templateId != 0)
        setObjectName(QString::number(templateId));
}

bool CPP_VirtualTerminal::Init(int)
{
    MessageBox::Show(tr("CPP_VirtualTerminal::Init ERROR !!!!"));
    return false;
}

bool CPP_VirtualTerminal::DispLastReg(const C_Registration&)
{
    MessageBox::Show(tr("CPP_VirtualTerminal::DispLastReg ERROR !!!!"));
    return false;
}
