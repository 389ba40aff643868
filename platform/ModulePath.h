#pragma once

#include <QString>

#include <cstddef>

// The absolute path of the loaded library or program that holds `address`; empty when unknown.
QString ModulePathOf(const void* address);

// How many bytes can be read from `address` to the end of the loaded segment of a library or
// the program that holds it; 0 when no loaded segment holds it.
std::size_t ModuleBytesFrom(const void* address);
