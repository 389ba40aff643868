/*
 * Keeps one program-wide set of page builders in a function-local static, empty until Install
 * replaces it whole.
 */
#include "core/terminals/TerminalPageFactory.h"

namespace {

TerminalPageFactory& Installed()
{
    static TerminalPageFactory factory;
    return factory;
}

} // namespace

void TerminalPageFactory::Install(TerminalPageFactory factory)
{
    Installed() = std::move(factory);
}

const TerminalPageFactory& TerminalPageFactory::Current()
{
    return Installed();
}
