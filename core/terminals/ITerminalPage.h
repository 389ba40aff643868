#pragma once

#include <QString>

class C_Registration;

// What the document and the TCP listener ask of a terminal page. The pages are widgets of the ui;
// core reaches them only through this. Called on the interface thread unless said otherwise.
class ITerminalPage
{
public:
    // The document's online flag: the control watches its port for registrations only online.
    virtual void SetOnline(bool online) = 0;
    // The network address of a network terminal's page; empty for serial and modem pages.
    virtual QString GetAddress() const = 0;
    // The TCP listener's thread may call these three for a registration pushed by the page's
    // network terminal; the page shows the result on the interface thread.
    virtual bool DispLastReg(const C_Registration& reg) = 0;
    virtual void CountDownBuffered() = 0;
    virtual void CountRegistration() = 0;

protected:
    ~ITerminalPage() = default;
};
