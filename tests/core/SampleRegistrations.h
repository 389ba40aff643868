#pragma once

#include "core/registrations/C_Registration.h"

#include <QString>

// Card `card` on 5 April 2013 at 09:07:30, action 1, terminal 5, COM 2.
inline C_Registration AprilRegistration(const QString& card)
{
    C_Registration reg;
    reg.m_strCard = card;
    reg.m_nDay = 5;
    reg.m_nMonth = 4;
    reg.m_nYear = 13;
    reg.m_nFullYear = 2013;
    reg.m_nHour = 9;
    reg.m_nMinute = 7;
    reg.m_nSecond = 30;
    reg.m_nAction = 1;
    reg.m_nTermNo = 5;
    reg.m_nComPort = 2;
    return reg;
}

// Registration n of a series in 2026: card C000001 for n = 1 and so on, a date and a time that
// change with n, terminal 1, COM 2.
inline C_Registration Numbered(int n, int action = 1)
{
    C_Registration reg;
    reg.m_strCard = QStringLiteral("C%1").arg(n % 1000000, 6, 10, QChar('0'));
    reg.m_nDay = std::uint8_t(1 + n % 28);
    reg.m_nMonth = std::uint8_t(1 + n % 12);
    reg.m_nYear = 26;
    reg.m_nFullYear = 2026;
    reg.m_nHour = std::uint8_t(n % 24);
    reg.m_nMinute = std::uint8_t(n % 60);
    reg.m_nSecond = std::uint8_t((n * 7) % 60);
    reg.m_nAction = std::int8_t(action);
    reg.m_nTermNo = 1;
    reg.m_nComPort = 2;
    return reg;
}
