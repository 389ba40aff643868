#pragma once

#include <QByteArray>
#include <QString>

// The login frame a terminal behind a modem expects once the line is up: SOH, 'T', the password
// in six positions (blank-padded on the left), its CRC-8 as two uppercase hexadecimal digits,
// EOT; and the terminal's answer, ACK then '0' for an accepted password.
class ModemLogin
{
public:
    static constexpr int kFrameLength = 11;
    static constexpr int kPasswordLength = 6;

    // The frame for the first six characters of `password`.
    static QByteArray Frame(const QString& password);
    // True exactly when the answer begins with ACK and '0'.
    static bool Accepted(const QByteArray& answer);
    // The 1-Wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1 reflected, initial 0, no inversion).
    static unsigned char Crc8(const QByteArray& data);
};
