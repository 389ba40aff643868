#pragma once

#include "core/terminals/C_Terminal.h"
#include "core/terminals/TerminalSettings.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <vector>

namespace StoredTerminals {

// Stores the records as the terminal list of the settings file in use, then deletes them.
inline void Write(const std::vector<C_Terminal*>& terminals)
{
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        ASSERT_TRUE(terminals[i]->Save(TerminalSettings::kSection, int(i)));
        delete terminals[i];
    }
    ASSERT_TRUE(Profile::WriteInt(TerminalSettings::kSection, TerminalSettings::kNum,
                                  int(terminals.size())));
}

} // namespace StoredTerminals
