#pragma once

#include <functional>

class C_ModemTerm;
class C_SerialTerm;
class C_TCPTerm;
class C_ZelComm2Doc;
class CPP_VirtualTerminal;

// The pages are widgets of the ui; core knows them only by name. The ui installs one builder per
// record kind at start, and C_Terminal::CreatePage calls the builder of its kind. A builder
// returns a new page bound to the record; the caller owns it (the terminal sheet adopts it).
// Installed and used on the interface thread only.
class TerminalPageFactory
{
public:
    template <class Record>
    using Builder = std::function<CPP_VirtualTerminal*(C_ZelComm2Doc*, Record&)>;

    Builder<C_SerialTerm> serial;
    Builder<C_ModemTerm> modem;
    Builder<C_TCPTerm> network;

    static void Install(TerminalPageFactory factory);
    static const TerminalPageFactory& Current();
};
