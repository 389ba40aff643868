#pragma once

#include <QString>

// What the dialling dialog needs from its modem terminal page. The page keeps its dialog in a
// QPointer and deletes an open dialog when the page itself goes, so the dialog never calls a
// page that no longer exists.
class ModemDialPage
{
public:
    // Dials `number` through the page's control; the outcome comes later as a modem result.
    virtual void Dial(const QString& number) = 0;
    // Cancels the dialling on the page's control.
    virtual void CancelDial() = 0;
    // The dialog is going away (it deletes itself): the page drops its reference now.
    virtual void DialDialogClosed() = 0;

protected:
    ~ModemDialPage() = default;
};
