/*
 * Fallbacks for pages that do not override these virtuals: each shows a message box naming the
 * method and returns false.
 */
#include "ui/CPP_VirtualTerminal.h"

#include "platform/MessageBox.h"

bool CPP_VirtualTerminal::Init(int)
{
    MessageBox::Show(QStringLiteral("CPP_VirtualTerminal::Init ERROR !!!!"));
    return false;
}

bool CPP_VirtualTerminal::DispLastReg(const C_Registration&)
{
    MessageBox::Show(QStringLiteral("CPP_VirtualTerminal::DispLastReg ERROR !!!!"));
    return false;
}
