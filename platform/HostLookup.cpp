/*
 * Resolves names to IPv4 addresses through the system resolver and checks a name against an
 * address. The single-address lookup and the check both build on the list lookup, so they see the
 * same addresses in the same order.
 */
#include "platform/HostLookup.h"

#include "platform/SystemFunctions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

QString AddressFromHostName(const QString& name)
{
    const QStringList addresses = AddressesFromHostName(name);
    return addresses.isEmpty() ? QString() : addresses.first();
}

QStringList AddressesFromHostName(const QString& name)
{
    if (name.isEmpty())
        return {};
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    QStringList addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        const QString dotted = QString::fromLatin1(text);
        // With no socket type in the hints, getaddrinfo can return one address once per socket
        // type; only the first is kept.
        if (!addresses.contains(dotted))
            addresses << dotted;
    }
    return addresses;
}

bool HostNameHasAddress(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return false;
    // The loopback's name is the computer's own, not one a resolver was told.
    if (address == QStringLiteral("127.0.0.1") &&
        name.compare(LocalHostName(), Qt::CaseInsensitive) == 0)
        return true;
    return AddressesFromHostName(name).contains(address);
}
