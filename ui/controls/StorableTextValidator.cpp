/*
 * Accepts or refuses each text outright by C_Terminal's own test, without an intermediate state.
 */
#include "ui/controls/StorableTextValidator.h"

#include "core/terminals/C_Terminal.h"

QValidator::State StorableTextValidator::validate(QString& input, int&) const
{
    return C_Terminal::IsValidText(input) ? Acceptable : Invalid;
}
