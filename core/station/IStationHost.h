#pragma once

#include "core/registrations/C_Registration.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

class CF_LogMain;
class C_Terminal;
class ITermSheet;
class NamedMutex;
class RegIntake;
class RegJournal;
class TcpServerSocket;
class UiCall;

// What the TCP listener needs from the program's document, which implements it: the listener
// sits below the document and reaches it only through this.
class IStationHost
{
public:
    // A pushed registration on its way to the targets.
    struct PushedRegistration
    {
        C_Registration reg;
        // The network terminal it came from; none when unknown.
        const C_Terminal* terminal = nullptr;
        // Its row in the journal; 0 without one.
        qint64 journalId = 0;
    };

    // The listening socket, shut down by the document's clean-up.
    virtual TcpServerSocket& ListenSocket() = 0;
    virtual std::uint16_t TcpPort() const = 0;
    virtual CF_LogMain* Log() const = 0;
    // The listener's calls onto the interface thread.
    virtual UiCall& CallUi() = 0;
    // The serial, modem and network terminals that have a page.
    virtual const std::vector<C_Terminal*>& PageTerminals() const = 0;
    // The terminal sheet while it exists; station requests go to it. Interface thread only.
    virtual ITermSheet* TermSheet() const = 0;
    virtual RegJournal* Journal() const = 0;
    virtual RegIntake& Intake() const = 0;
    // The named mutex around appends to the registrations text file.
    virtual NamedMutex& RegMutex() const = 0;
    // Pushed registrations in arrival order, to every target. Interface thread only.
    virtual void StorePushedBlock(std::vector<PushedRegistration>& pushes) = 0;
    // An acknowledged push that the close kept from being stored. Any thread.
    virtual void KeepPushedForClose(const C_Registration& reg, qint64 journalId = 0) = 0;

protected:
    ~IStationHost() = default;
};
