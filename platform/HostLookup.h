#pragma once

#include <QString>
#include <QStringList>

// The first IPv4 address of a host name as "%d.%d.%d.%d"; empty when the name does not resolve.
// Blocks while the resolver works.
QString AddressFromHostName(const QString& name);
// Every IPv4 address of a host name, in the resolver's order; empty when it does not resolve.
// Blocks while the resolver works.
QStringList AddressesFromHostName(const QString& name);
// True when `name` resolves forward to the dotted `address`: the check that a name a reverse
// lookup gave really belongs to that address. The local computer's name holds for "127.0.0.1",
// the address HostNameFromIP gives it for.
bool HostNameHasAddress(const QString& name, const QString& address);
