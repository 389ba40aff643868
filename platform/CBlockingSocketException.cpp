/*
 * Builds the message once in the constructor and keeps it as local 8-bit bytes, so what and
 * GetErrorMessage can hand it out without converting it again.
 */
#include "platform/CBlockingSocketException.h"

#include <cstring>

CBlockingSocketException::CBlockingSocketException(const QString& operation, int error)
    : m_nError(error), m_strOperation(operation)
{
    m_what = ErrorMessage().toLocal8Bit();
}

QString CBlockingSocketException::ErrorMessage() const
{
    if (m_nError != 0)
        return QStringLiteral("Tallyx: SOCKET ERROR function '%1()' Error code: %2")
            .arg(m_strOperation)
            .arg(m_nError);
    return QStringLiteral("Tallyx: SOCKET ERROR %1 error").arg(m_strOperation);
}

bool CBlockingSocketException::GetErrorMessage(char* buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return true;
    // One byte is kept for the terminator: a size of 10 copies at most 9 bytes.
    const std::size_t n = std::min(size - 1, std::size_t(m_what.size()));
    std::memcpy(buffer, m_what.constData(), n);
    buffer[n] = '\0';
    return true;
}
