/*
 * Builds the login frame sent to a terminal behind a modem and judges its answer. Frame puts the
 * password into a fixed-width body and appends the Crc8 of that body, which is looked up in a
 * table computed at compile time.
 */
#include "core/terminals/ModemLogin.h"

#include <array>

namespace {

constexpr char SOH = 0x01;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;

constexpr std::array<unsigned char, 256> MakeTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        unsigned char crc = static_cast<unsigned char>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<unsigned char>((crc >> 1) ^ 0x8C)
                            : static_cast<unsigned char>(crc >> 1);
        table[size_t(i)] = crc;
    }
    return table;
}

constexpr std::array<unsigned char, 256> kTable = MakeTable();

} // namespace

unsigned char ModemLogin::Crc8(const QByteArray& data)
{
    unsigned char crc = 0;
    for (const char c : data)
        crc = kTable[static_cast<unsigned char>(c) ^ crc];
    return crc;
}

QByteArray ModemLogin::Frame(const QString& password)
{
    // "123" becomes "T   123"; a longer password loses what follows its sixth character.
    const QByteArray body =
        'T' + password.left(kPasswordLength).toLatin1().rightJustified(kPasswordLength, ' ');
    // The checksum covers the 'T' and the password but not SOH or EOT. The padding keeps two
    // digits: 0x0A is sent as "0A".
    return SOH + body + QByteArray::number(Crc8(body), 16).toUpper().rightJustified(2, '0') + EOT;
}

bool ModemLogin::Accepted(const QByteArray& answer)
{
    return answer.size() >= 2 && answer.at(0) == ACK && answer.at(1) == '0';
}
