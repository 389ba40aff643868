#pragma once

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
    // number, else the error reply with code 11.
    virtual void OnTermRequest(C_TcpRequest& request) = 0;
    // The page of this network terminal shows a registration the terminal pushed: its last
    // registration, one fewer waiting in the terminal, one more received.
    virtual void ShowPushedRegistration(const C_Terminal& terminal, const C_Registration& reg) = 0;

protected:
    ~ITermSheet() = default;
};
