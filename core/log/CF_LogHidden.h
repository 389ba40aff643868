#pragma once

#include "core/log/CF_LogBasic.h"

// The log as the program writes it: every line scrambled on its own (core/LogFormat.h).
class CF_LogHidden : public CF_LogBasic
{
public:
    CF_LogHidden() = default;
    ~CF_LogHidden() override;

    void WriteLine(const QByteArray& text, bool rewritable) override;
};
