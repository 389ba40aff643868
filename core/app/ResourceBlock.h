#pragma once

#include <cstddef>

// Whether `size` bytes from `data` hold a whole binary Qt resource: Qt reads such a block without
// bounds, so a damaged one brought in from a library would make it read beyond it.
bool IsSoundResourceBlock(const unsigned char* data, std::size_t size);
