/*
 * Decodes what a terminal reports about itself (language bits, day digit, clock text, status
 * reply) and builds the name of the registrations file. The functions keep no state and answer bad
 * input with a fallback value or a cleared flag.
 */
#include "core/terminals/TerminalStatusText.h"

#include "core/registrations/C_Registration.h"
#include "resources/StringTable.h"

#include <QStringList>

int TerminalStatusText::LanguageCode(int dipSwitch)
{
    // A switch word of 128 gives 128 >> 6 = 2, "Eng"; the mask drops the bits above bit 7.
    return (dipSwitch >> 6) & 3;
}

QString TerminalStatusText::LanguageName(int code)
{
    static const char* const names[4] = {"Hun", "Ser", "Eng", "Gre"};
    return QString::fromLatin1(names[code & 3]);
}

QString TerminalStatusText::DayName(const QString& digit)
{
    const QString text = digit.trimmed();
    // The names are used only if the string splits into exactly seven lines, so the index below
    // stays in range.
    const QStringList days = LoadString(130).split('\n');
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6' && days.size() == 7)
        return days.at(text[0].unicode() - '0');
    return QStringLiteral("- - -");
}

QDateTime TerminalStatusText::UnsetTime()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0));
}

TerminalStatusText::ControllerClock TerminalStatusText::ParseControllerClock(const QString& text,
                                                                             int language)
{
    ControllerClock clock;
    // The last minute digit is at position 13, hence 14 characters.
    clock.complete = text.size() >= 14;
    if (!clock.complete)
        return clock;
    const int a = ParseDecField(0, 2, text);
    const int month = ParseDecField(3, 2, text);
    const int b = ParseDecField(6, 2, text);
    clock.month = month >= 1 && month <= 12 ? month : 1;
    clock.hour = ParseDecField(9, 2, text);
    clock.minute = ParseDecField(12, 2, text);
    // "25.04.13 14:03" is 25 April 2013 for languages 1 to 3, but 13 April 2025 for language 0.
    clock.day = language == 0 ? b : a;
    clock.year = language == 0 ? a : b;
    // A rejected clock keeps the fields parsed so far, but `valid` stays false and `time` stays
    // null.
    if (clock.day < 1 || clock.day > 31 || clock.hour > 23 || clock.minute > 59)
        return clock;
    // Year 38 stays 2038, while 39 becomes 2037. Only the date is limited; clock.year keeps the
    // two digits.
    int fullYear = 2000 + clock.year;
    if (fullYear > 2038)
        fullYear = 2037;
    clock.valid = true;
    const QDate date(fullYear, clock.month, clock.day);
    // For 31 April `valid` is already true while `time` stays null, so check `time` itself before
    // using it.
    if (date.isValid())
        clock.time = QDateTime(date, QTime(clock.hour, clock.minute, 0));
    return clock;
}

QString TerminalStatusText::RegistrationsFile(const QString& folder, bool monthly,
                                              const QDateTime& now)
{
    if (!monthly)
        return folder + QStringLiteral("/OCX_reg.txt");
    return folder +
           QString::asprintf("/OCX_reg-%04d-%02d.txt", now.date().year(), now.date().month());
}

TerminalStatusText::NetworkReply TerminalStatusText::SplitNetworkReply(const QByteArray& reply)
{
    const QStringList fields = QString::fromLatin1(reply).split('#');
    // Gives an empty text past the end, so a short or empty reply still fills all four fields.
    auto field = [&](int k) { return k < fields.size() ? fields.at(k) : QString(); };
    return {field(0), field(1), field(2), field(3)};
}
