#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// One registration (badge event at a terminal), as it travels from a terminal, the TCP receiver,
// manual entry, import or the buffer to every target, list and file. A plain value: whoever keeps
// it or hands it to another thread takes a copy.
class C_Registration
{
public:
    static constexpr int kActionCount = 17;
    static constexpr int kRawLength = 19;

    C_Registration();
    C_Registration(const C_Registration&) = default;
    C_Registration& operator=(const C_Registration&) = default;
    virtual ~C_Registration() = default;

    // Fills the record from a raw 19-character terminal record (characters after position 18 are
    // ignored). False for a comment line ('*'), a short text, or an effective code outside 0..16.
    bool ParseRaw(const QString& raw, bool useAction2);
    // Fills the record from the text fields of the serial terminal control or manual entry:
    // date "dd.mm.yy", time "hh:mm".
    void SetFromText(const QString& card, const QString& date, const QString& time,
                     const QString& action, const QString& termNo, std::uint8_t comPort);
    // 'U' 0, 'I' 1, 'O' 4, 'Z' 5; anything else -1.
    static std::int8_t ActionFromLetter(QChar letter);
    // m_strActionTran := the name of the effective code when it is 0..16.
    void SetActionTran();
    // m_nAction2 when m_bUseAction2, else m_nAction.
    int EffectiveAction() const { return m_bUseAction2 ? m_nAction2 : m_nAction; }

    // The six fields form a real date and time, whatever the local clock does that night.
    bool IsValidDate() const;
    // Valid, both ends valid, and from <= the record's date-time <= to, by their fields.
    bool IsBetween(const QDateTime& from, const QDateTime& to) const;
    // The record's date and time in local time; invalid when IsValidDate is false, and in the
    // hour that the clocks skip.
    QDateTime DateTime() const;
    // The record's fields as a date-time of no zone (held as UTC), for databases that store wall
    // clock times; invalid when IsValidDate is false.
    QDateTime WallClock() const;

    std::array<QString, kActionCount> m_strActionNames;
    QString m_strCard;
    std::uint64_t m_nCardNumber = 0;
    std::uint8_t m_nDay = 0;
    std::uint8_t m_nMonth = 0;
    std::uint8_t m_nYear = 0;
    std::int32_t m_nFullYear = 0;
    std::uint8_t m_nHour = 0;
    std::uint8_t m_nMinute = 0;
    std::uint8_t m_nSecond = 0;
    QString m_strActionTran;
    std::int8_t m_nAction = -1;
    std::int16_t m_nAction2 = 0;
    std::int16_t m_nTermNo = -1;
    std::uint8_t m_nComPort = 0;
    bool m_bTranGiven = false;
    bool m_bUseAction2 = false;
};

// The list's date text, "%04d-%02d-%02d".
QString FormatRegDate(int fullYear, int month, int day);
// Decimal value of the fixed field text[start, start + count); a non-digit, or a position past
// the end of the text, counts 0.
int ParseDecField(int start, int count, const QString& text);
// The same for a hexadecimal field ('0'-'9', 'A'-'F', 'a'-'f').
std::uint64_t ParseHexField(int start, int count, const QString& text);
