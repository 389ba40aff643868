#pragma once

#include <QString>

// The first IPv4 address of a host name as "%d.%d.%d.%d"; empty when the name does not resolve.
// Blocks while the resolver works.
QString AddressFromHostName(const QString& name);
