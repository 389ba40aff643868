#include "platform/SystemFunctions.h"

#include "platform/MessageBox.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QString GetSystemErrorText(int code)
{
    if (code == 0)
        return QString();
    char buffer[2048];
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void ShowSystemError(int code)
{
    MessageBox::Show(GetSystemErrorText(code).left(2048), MessageBox::Icon::Error);
}

bool IsValidIP(const QString& text)
{
    // "%u.%u.%u.%u": each field digits, as sscanf reads them; leading blanks are skipped.
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        unsigned long value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + unsigned(*p - '0');
            // Tested after each digit, so a long number cannot overflow: 256 goes 2, 25, 256 and
            // fails there.
            if (value > 255)
                return false;
            ++p;
        }
    }
    return true;
}

QString LocalHostName()
{
    // Zero-filled and passed one byte short, so the name stays terminated even if it is cut.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString HostNameFromIP(const QString& ip)
{
    if (!IsValidIP(ip))
        return QString();
    if (ip == QStringLiteral("127.0.0.1"))
        return LocalHostName().toUpper();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return QString();
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when there is no name, instead of returning the number as
    // text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLocal8Bit(host).toUpper();
}
