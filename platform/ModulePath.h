#pragma once

#include <QString>

// The absolute path of the loaded library or program that holds `address`; empty when unknown.
QString ModulePathOf(const void* address);
