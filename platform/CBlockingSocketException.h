#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <exception>

// A failed operation of CBlockingSocket. Thrown by value and caught by reference.
class CBlockingSocketException : public std::exception
{
public:
    // `error`: the errno of the failure; 0 when there is none.
    CBlockingSocketException(const QString& operation, int error);

    // "Tallyx: SOCKET ERROR function '<operation>()' Error code: <error>", or
    // "Tallyx: SOCKET ERROR <operation> error" when the error is 0; at most size - 1 characters
    // of it into `buffer`, which is always terminated (nothing is written when size is 0).
    bool GetErrorMessage(char* buffer, std::size_t size) const;
    QString ErrorMessage() const;
    const char* what() const noexcept override { return m_what.constData(); }

    int m_nError;
    // "Create", "Connect", "Send" or "Send timeout".
    QString m_strOperation;

private:
    QByteArray m_what;
};
