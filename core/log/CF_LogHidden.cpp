/*
 * Scrambles each log line into whole 32-byte blocks before the base class writes it.
 */
#include "core/log/CF_LogHidden.h"

#include "core/log/LogFormat.h"

CF_LogHidden::~CF_LogHidden() = default;

void CF_LogHidden::WriteLine(const QByteArray& text, bool rewritable)
{
    const QByteArray blocks = LogFormat::ScrambleLine(text);
    WriteStr(blocks.constData(), blocks.size(), rewritable);
}
