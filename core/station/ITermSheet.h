#pragma once

#include <functional>

class C_Registration;
class C_TcpRequest;
class C_Terminal;

// What the TCP listener needs from the terminal sheet. The view sets it on the document
// (C_ZelComm2Doc::m_pTermSheet) once the sheet exists and clears it before the sheet goes.
// Called on the interface thread only, while the listener waits.
class ITermSheet
{
public:
    // Routes one station request and writes its replies on the request's socket: the sheet's
    // own commands (RunSheetCommand), else every page whose COM port is the request's terminal
    // number, else the error reply with code 11. A command that only asks the terminal through
    // its control, and may wait for the terminal's line, is not run here: what is returned runs
    // it, and the listener calls that on its own thread (the sheet does not go before it has
    // run or been dropped). Empty when the request is done.
    virtual std::function<void()> OnTermRequest(C_TcpRequest& request) = 0;
    // The page of this network terminal shows a registration the terminal pushed: its last
    // registration, one fewer waiting in the terminal, one more received.
    virtual void ShowPushedRegistration(const C_Terminal& terminal, const C_Registration& reg) = 0;

protected:
    ~ITermSheet() = default;
};
