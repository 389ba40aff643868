// The station commands of a terminal page: each handler checks its payload, drives the terminal
// through the page's control and writes its reply on the request's socket.
#include "ui/pages/CPP_TermRT74.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/StationCommands.h"
#include "core/station/StationProtocol.h"
#include "core/terminals/C_Terminal.h"
#include "platform/Trace.h"

#include <QMetaObject>
#include <QThread>

#include <initializer_list>

namespace {

using namespace StationCommands;

// TcpSend.
constexpr int kSent = 0;
constexpr int kSendFailed = 1;
// Elements a table read-out replies with at most.
constexpr int kMaxIdElements = 4000;
// The limit for gWET and gDYT. ReadTable stops after 33 new entries even if the terminal has not
// reported the end, and after 66 calls in any case.
constexpr int kMaxTypeEntries = 33;
// Week-type values name a day type, and day types are numbered below this.
constexpr int kDayTypes = 33;
// Inclusive, unlike kMinutes: SendDayType accepts hour 24 but refuses minute 60.
constexpr int kMaxHour = 24;
constexpr int kMinutes = 60;
// The range of one EEPROM address and word.
constexpr int kEepromWords = 256;
// The largest 16-bit word. The five-digit field it is checked against can hold up to 99999.
constexpr int kMaxEepromValue = 0xFFFF;
// What an ID element's number may be: one byte.
constexpr int kMaxIdNumber = 255;
// gEPT reads these words.
constexpr int kFirstTableWord = 10;
constexpr int kLastTableWord = 39;
// CmdmDIS blocks its thread this long between closing the line and opening it again.
constexpr int kModemReopenMs = 1000;

// atoi of a text.
int Decimal(const QString& text)
{
    return C_Terminal::LeadingInt(text);
}

// Some handlers call this before they check the length, so a position may lie past the end of the
// payload; PayloadAt has to cope with that.
bool CharsAre(const QString& payload, std::initializer_list<int> positions, char expected)
{
    for (const int pos : positions)
        if (PayloadAt(payload, pos) != QLatin1Char(expected))
            return false;
    return true;
}

// The terminal's own letters: only ASCII is upper-cased.
QString AsciiUpper(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        if (c >= 'a' && c <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return upper;
}

// The value of a hexadecimal digit; -1 for any other character.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The character '0' + value, as the terminal's tables hold a number.
QChar DigitChar(int value)
{
    // Numbers above 9 run on through the character table instead of taking a second digit: 10
    // gives ':', 16 gives '@' and 32 gives 'P'. One character per number keeps the positions in an
    // entry fixed.
    return QChar(char16_t('0' + value));
}

// A character of a table entry as the number it stands for.
int EntryValue(const QString& entry, int pos)
{
    // The reverse of DigitChar: 'P' reads as 32. A character below '0' gives a negative number.
    return int(PayloadAt(entry, pos).unicode()) - '0';
}

// The modem text of mINI and mCON: the payload without the dots at its end, then CR.
QString ModemText(const QString& payload)
{
    // "ATZ..." becomes "ATZ" and CR; a payload that is empty or all dots becomes a lone CR.
    QString text = payload;
    while (text.endsWith('.'))
        text.chop(1);
    return text + '\r';
}

// The ID is cut or padded on the left to 14 characters, so an entry with a number of up to four
// digits and a week type of up to three has 24 characters, the group size CmdsIDT takes.
// GetCurrWeektype holds a plain decimal number here, not the packed characters WeekTypeEntry
// reads.
QString IdElementEntry(CRT74Comm2& control, int number)
{
    const QString id = control.GetIDTElement().left(14).rightJustified(14, ' ');
    return QString::asprintf("%04d,", number) + id +
           QString::asprintf(",%03d;", Decimal(control.GetCurrWeektype()));
}

// The running number from ReadTable is not used, since the values all come from the entry itself.
// "1P000000" gives "01,32,00,00,00,00,00,00;".
QString WeekTypeEntry(CRT74Comm2& control, int)
{
    const QString entry = control.GetCurrWeektype();
    int v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = EntryValue(entry, i);
    return QString::asprintf("%02d,%02d,%02d,%02d,%02d,%02d,%02d,%02d;", v[0], v[1], v[2], v[3],
                             v[4], v[5], v[6], v[7]);
}

// Nine packed characters: the day type's number, then two periods of hour, minute, hour, minute.
// "180@N0000" gives "01,08:00-16:30,00:00-00:00;", the same layout SendDayType takes apart.
QString DayTypeEntry(CRT74Comm2& control, int)
{
    const QString entry = control.GetCurrDaytype();
    int v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = EntryValue(entry, i);
    return QString::asprintf("%02d,%02d:%02d-%02d:%02d,%02d:%02d-%02d:%02d;", v[0], v[1], v[2],
                             v[3], v[4], v[5], v[6], v[7], v[8]);
}

} // namespace

// ---- Dispatch -----------------------------------------------------------------------------

void CPP_TermRT74::OnStationRequest(C_TcpRequest& request)
{
    const int code = DispatchStationCommand(request);
    if (code != kDone && !request.SendCodeReply(code))
        qCDebug(lcTrace, "Error:  send() failed.");
}

int CPP_TermRT74::DispatchStationCommand(C_TcpRequest& request)
{
    using Handler = int (CPP_TermRT74::*)(C_TcpRequest&);
    struct Entry
    {
        const char* command;
        Handler handler;
    };
    static const Entry kCommands[] = {
        {"STAT", &CPP_TermRT74::CmdSTAT}, {"PADA", &CPP_TermRT74::CmdPADA},
        {"KIDT", &CPP_TermRT74::CmdKIDT}, {"KIDE", &CPP_TermRT74::CmdKIDE},
        {"WRTM", &CPP_TermRT74::CmdWRTM}, {"gIDN", &CPP_TermRT74::CmdgIDN},
        {"gIDT", &CPP_TermRT74::CmdgIDT}, {"gWET", &CPP_TermRT74::CmdgWET},
        {"gDYT", &CPP_TermRT74::CmdgDYT}, {"sWEE", &CPP_TermRT74::CmdsWEE},
        {"sDYE", &CPP_TermRT74::CmdsDYE}, {"sIDE", &CPP_TermRT74::CmdsIDE},
        {"sWET", &CPP_TermRT74::CmdsWET}, {"sDYT", &CPP_TermRT74::CmdsDYT},
        {"sIDT", &CPP_TermRT74::CmdsIDT}, {"gEPR", &CPP_TermRT74::CmdgEPR},
        {"sEPR", &CPP_TermRT74::CmdsEPR}, {"gREG", &CPP_TermRT74::CmdgREG},
        {"mINI", &CPP_TermRT74::CmdmINI}, {"mCON", &CPP_TermRT74::CmdmCON},
        {"mDIS", &CPP_TermRT74::CmdmDIS}, {"gEPT", &CPP_TermRT74::CmdgEPT},
        {"sEPT", &CPP_TermRT74::CmdsEPT}, {"dCMD", &CPP_TermRT74::CmddCMD},
    };
    for (const Entry& entry : kCommands)
        if (request.m_strCommand == QLatin1String(entry.command))
            return (this->*entry.handler)(request);
    TcpSend(request, QStringLiteral("UNKNOWN COMMAND"), StationProtocol::kUnknownCommand);
    return kDone;
}

int CPP_TermRT74::TcpSend(C_TcpRequest& request, const QString& text, int code)
{
    if (request.SendDataReply(text, code))
        return kSent;
    qCDebug(lcTrace, "ERROR: CPP_TermRT74::TcpSend send(), err=%d", request.m_socket.LastError());
    return kSendFailed;
}

int CPP_TermRT74::ReplyOk(C_TcpRequest& request, int result)
{
    if (result != RT74Comm2Code::kCommandDone)
        return MapControlResult(result);
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

// ---- Status and single commands -----------------------------------------------------------

int CPP_TermRT74::CmdSTAT(C_TcpRequest& request)
{
    if (const short result = m_ctrl.GetStatus())
        return MapControlResult(result);
    // "dd.mm.yy hh:mm"; a field the text does not reach reads 0.
    const QString rtc = m_ctrl.GetRTC();
    const auto field = [&](int pos) { return Decimal(rtc.mid(pos, 2)); };
    QString text = QString::asprintf("%02d:%02d,%02d.%02d.%02d,", field(9), field(12), field(0),
                                     field(3), field(6));
    text += m_ctrl.GetDayOfWeek().left(1) + ',';
    text += QString::asprintf("%.4d,", int(quint16(Decimal(m_ctrl.GetInBuffer()))));
    text += m_ctrl.GetFirmware().right(5);
    text += QString::asprintf(",%05d,%05d,%05d", int(m_ctrl.GetResertNum()),
                              int(m_ctrl.GetFatalResetNum()), int(m_ctrl.GetDipSwitch()));
    TcpSend(request, text, kDone);
    return kDone;
}

int CPP_TermRT74::CmdPADA(C_TcpRequest& request)
{
    return ReplyOk(request, m_ctrl.ReconstructData());
}

int CPP_TermRT74::CmdKIDT(C_TcpRequest& request)
{
    return ReplyOk(request, m_ctrl.KillIDT());
}

int CPP_TermRT74::CmdgREG(C_TcpRequest& request)
{
    // The terminal sends its registrations as blocks, which take the road of every block.
    return ReplyOk(request, m_ctrl.TakeData());
}

int CPP_TermRT74::CmdWRTM(C_TcpRequest& request)
{
    // The layout is "hh:mm,dd.mm.yy,w" and one more character that is not looked at, 17 in all,
    // such as "08:15,05.03.24,2." for a Tuesday. The separators are tested before the length, so a
    // payload wrong in both ways gets kBadCharacter.
    const QString& p = request.m_strPayload;
    if (!CharsAre(p, {5, 14}, ',') || !CharsAre(p, {2}, ':') || !CharsAre(p, {8, 11}, '.'))
        return kBadCharacter;
    if (p.size() != 17)
        return kBadLength;
    const int hour = ParseDecField(0, 2, p);
    const int minute = ParseDecField(3, 2, p);
    const int day = ParseDecField(6, 2, p);
    const int month = ParseDecField(9, 2, p);
    const int year = ParseDecField(12, 2, p);
    const int dayOfWeek = ParseDecField(15, 1, p);
    // A clock the terminal cannot keep never reaches it; the days count from Sunday = 0.
    if (hour > 23 || minute >= kMinutes || day < 1 || day > 31 || month < 1 || month > 12 ||
        dayOfWeek > 6)
        return kOutOfRange;
    return ReplyOk(request, m_ctrl.WriteTime(short(hour), short(minute), short(day), short(month),
                                             short(year), short(dayOfWeek)));
}

int CPP_TermRT74::CmddCMD(C_TcpRequest& request)
{
    const QString& p = request.m_strPayload;
    if (p.size() != 3)
        return kBadLength;
    // The leading hexadecimal digits, at most two; a payload that starts with none is refused.
    int value = 0;
    int digits = 0;
    for (; digits < 2; ++digits) {
        const int digit = HexDigit(PayloadAt(p, digits));
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    if (digits == 0)
        return kBadCharacter;
    if (const short result = m_ctrl.DirectCommand(short(value)))
        return MapControlResult(result);
    TcpSend(request, QString::asprintf("%02X", value), kDone);
    return kDone;
}

// ---- ID table -----------------------------------------------------------------------------

int CPP_TermRT74::CmdKIDE(C_TcpRequest& request)
{
    // 14 characters of ID, a comma, three digits and one character that is not looked at. Three
    // digits reach 999, so the number is checked against one byte before it goes to the control.
    const QString& p = request.m_strPayload;
    if (PayloadAt(p, 14) != ',')
        return kBadCharacter;
    if (p.size() != 19)
        return kBadLength;
    const int number = ParseDecField(15, 3, p);
    if (number > kMaxIdNumber)
        return kOutOfRange;
    return ReplyOk(request, m_ctrl.KillIDElement(p.left(14), short(number)));
}

int CPP_TermRT74::CmdsIDE(C_TcpRequest& request)
{
    if (const int code = SendIDElement(request.m_strPayload))
        return code;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

// Sends no reply itself, because CmdsIDT calls it once per group and the request may have only one
// reply.
int CPP_TermRT74::SendIDElement(const QString& element)
{
    if (element.size() != 19)
        return kBadLength;
    if (PayloadAt(element, 14) != ',')
        return kBadCharacter;
    const int number = ParseDecField(15, 3, element);
    if (number > kMaxIdNumber)
        return kOutOfRange;
    // Callers take 0 as success, so MapControlResult has to leave 0 as 0 and must not turn a
    // failure into 0.
    return MapControlResult(m_ctrl.AddIDElement(AsciiUpper(element.left(14)), short(number)));
}

int CPP_TermRT74::CmdsIDT(C_TcpRequest& request)
{
    // Each group: 5 characters not looked at, the element of sIDE, a separator.
    return SendGroups(request, 24,
                      [this](const QString& group) { return SendIDElement(group.mid(5, 19)); });
}

int CPP_TermRT74::CmdgIDN(C_TcpRequest& request)
{
    if (const short result = m_ctrl.TakeIDTNum())
        return MapControlResult(result);
    TcpSend(request, QString::asprintf("%04d", Decimal(m_ctrl.GetIDTNum())), kDone);
    return kDone;
}

int CPP_TermRT74::CmdgIDT(C_TcpRequest& request)
{
    return ReadTable(request, &CRT74Comm2::RxIDTElement, kMaxIdElements, IdElementEntry);
}

// ---- Week and day types -------------------------------------------------------------------

int CPP_TermRT74::CmdgWET(C_TcpRequest& request)
{
    return ReadTable(request, &CRT74Comm2::RxWeekType, kMaxTypeEntries, WeekTypeEntry);
}

int CPP_TermRT74::CmdgDYT(C_TcpRequest& request)
{
    return ReadTable(request, &CRT74Comm2::RxDayType, kMaxTypeEntries, DayTypeEntry);
}

int CPP_TermRT74::CmdsWEE(C_TcpRequest& request)
{
    if (const int code = SendWeekType(request.m_strPayload))
        return code;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

int CPP_TermRT74::CmdsDYE(C_TcpRequest& request)
{
    if (const int code = SendDayType(request.m_strPayload))
        return code;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

int CPP_TermRT74::CmdsWET(C_TcpRequest& request)
{
    // Eight two-digit values with a separator after each make 24 characters. The separator that
    // ends a group is not checked.
    return SendGroups(request, 24, [this](const QString& group) { return SendWeekType(group); });
}

int CPP_TermRT74::CmdsDYT(C_TcpRequest& request)
{
    // A number and eight time fields of three characters each make 27, again with the last
    // separator unchecked.
    return SendGroups(request, 27, [this](const QString& group) { return SendDayType(group); });
}

int CPP_TermRT74::SendWeekType(const QString& element)
{
    if (element.size() != 24)
        return kBadLength;
    if (!CharsAre(element, {2, 5, 8, 11, 14, 17, 20}, ','))
        return kBadCharacter;
    QString week;
    // Eight fields start at 0, 3 and so on up to 21, and each is packed into one character.
    // "01,05,05,05,05,05,00,00;" gives "15555500" before the closing '0' is added.
    for (int pos = 0; pos <= 21; pos += 3) {
        const int value = ParseDecField(pos, 2, element);
        if (value >= kDayTypes)
            return kOutOfRange;
        week += DigitChar(value);
    }
    // The control gets nine characters for eight values; WeekTypeEntry reads only the first eight
    // back.
    week += DigitChar(0);
    return MapControlResult(m_ctrl.TxWeekType(week));
}

int CPP_TermRT74::SendDayType(const QString& element)
{
    if (element.size() != 27)
        return kBadLength;
    if (!CharsAre(element, {2, 14}, ',') || !CharsAre(element, {5, 11, 17, 23}, ':') ||
        !CharsAre(element, {8, 20}, '-'))
        return kBadCharacter;
    const int number = ParseDecField(0, 2, element);
    // The number goes to the terminal as one character, as the week types name it.
    if (number >= kDayTypes)
        return kOutOfRange;
    QString day(DigitChar(number));
    for (int pos = 3; pos <= 24; pos += 3) {
        const int value = ParseDecField(pos, 2, element);
        // Positions 3, 9, 15 and 21 hold hours and 6, 12, 18 and 24 minutes, so an odd pos / 3
        // means an hour. Position 9 gives 3, an hour; position 12 gives 4, a minute.
        const bool hour = (pos / 3) % 2 == 1;
        if (hour ? value > kMaxHour : value >= kMinutes)
            return kOutOfRange;
        day += DigitChar(value);
    }
    return MapControlResult(m_ctrl.TxDayType(day));
}

// ---- EEPROM -------------------------------------------------------------------------------

int CPP_TermRT74::CmdgEPR(C_TcpRequest& request)
{
    const QString& p = request.m_strPayload;
    if (PayloadAt(p, 4) != '.')
        return kBadCharacter;
    if (p.size() != 5)
        return kBadLength;
    const int address = ParseDecField(0, 4, p) % kEepromWords;
    if (const short result = m_ctrl.ReadEEPR(short(address)))
        return MapControlResult(result);
    const int value = int(ParseHexField(0, 4, m_ctrl.GetEepromLoc(short(address))));
    TcpSend(request, QString::asprintf("%.4d,%.5d", address, value), kDone);
    return kDone;
}

int CPP_TermRT74::CmdsEPR(C_TcpRequest& request)
{
    const QString& p = request.m_strPayload;
    if (PayloadAt(p, 10) != '.')
        return kBadCharacter;
    if (p.size() != 11)
        return kBadLength;
    if (const int code = SendEepromWord(p))
        return code;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

int CPP_TermRT74::SendEepromWord(const QString& element)
{
    qCDebug(lcTrace) << "sEPE: " + element;
    if (PayloadAt(element, 4) != ',')
        return kBadCharacter;
    // A word is written where it was asked for, as it was asked for, or not at all.
    const int address = ParseDecField(0, 4, element);
    const int value = ParseDecField(5, 5, element);
    if (address >= kEepromWords || value > kMaxEepromValue)
        return kOutOfRange;
    const short result = m_ctrl.WriteEEPR(short(address), qint32(value));
    if (result != RT74Comm2Code::kCommandDone) {
        qCDebug(lcTrace, "greska terminala");
        return MapControlResult(result);
    }
    return kDone;
}

int CPP_TermRT74::CmdgEPT(C_TcpRequest& request)
{
    QString text;
    for (int address = kFirstTableWord; address <= kLastTableWord; ++address) {
        if (const short result = m_ctrl.ReadEEPR(short(address)))
            return MapControlResult(result);
        const int value = int(ParseHexField(0, 4, m_ctrl.GetEepromLoc(short(address))));
        const QString entry = QString::asprintf("%.4d,%.5d;", address, value);
        qCDebug(lcTrace) << entry;
        text += entry;
    }
    TcpSend(request, text, kDone);
    return kDone;
}

int CPP_TermRT74::CmdsEPT(C_TcpRequest& request)
{
    const QString& p = request.m_strPayload;
    constexpr int kGroup = 11;
    for (int i = 0; (i + 1) * kGroup <= p.size(); ++i) {
        const QString group = p.mid(i * kGroup, kGroup);
        if (const int code = SendEepromWord(group)) {
            TcpSend(request, QString::asprintf("%04d: ", i) + group, code);
            return kDone;
        }
    }
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

// ---- Modem --------------------------------------------------------------------------------

int CPP_TermRT74::ModemExchange(C_TcpRequest& request, const QString& text)
{
    m_ctrl.ModemWrite(text);
    TcpSend(request, m_ctrl.ModemRead(), kDone);
    return kDone;
}

int CPP_TermRT74::CmdmINI(C_TcpRequest& request)
{
    return ModemExchange(request, ModemText(request.m_strPayload));
}

int CPP_TermRT74::CmdmCON(C_TcpRequest& request)
{
    if (m_ctrl.ModemDial(ModemText(request.m_strPayload)) == -1)
        return kDialFailed;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

int CPP_TermRT74::CmdmDIS(C_TcpRequest& request)
{
    ModemExchange(request, QStringLiteral("+++ATH1\r"));
    // The line is opened again as the page's set-up opened it. The command runs off the
    // interface thread: the page itself learns the outcome there.
    m_ctrl.DestroyTerminal();
    QThread::msleep(kModemReopenMs);
    const bool open = m_nComPort >= 1 && m_ctrl.InitTerminal(short(m_nComPort - 1), true);
    QMetaObject::invokeMethod(
        this,
        [this, open] {
            m_bPortOpen = open;
            if (open)
                SetOnline(m_pDoc && m_pDoc->Online());
        },
        Qt::QueuedConnection);
    return kDone;
}

// ---- Shared steps -------------------------------------------------------------------------

int CPP_TermRT74::SendGroups(C_TcpRequest& request, int size,
                             const std::function<int(const QString&)>& send)
{
    const QString& p = request.m_strPayload;
    // The rest after the last whole group is not looked at.
    for (int at = 0; at + size <= p.size(); at += size)
        if (const int code = send(p.mid(at, size)))
            return code;
    TcpSend(request, QStringLiteral("OK"), kDone);
    return kDone;
}

int CPP_TermRT74::ReadTable(C_TcpRequest& request, short (CRT74Comm2::*receive)(), int limit,
                            QString (*format)(CRT74Comm2& control, int number))
{
    if (const short result = m_ctrl.ResetCurrTx())
        return MapControlResult(result);
    m_ctrl.SetIDTPrevRx(-1);
    m_ctrl.SetIDTCurrRx(-1);
    QString text;
    int elements = 0;
    // An element sent again is skipped; a terminal that does nothing else still comes to an end.
    for (int calls = 0; elements < limit && calls < 2 * limit; ++calls) {
        // Off the interface thread: the windows stay drawn while a long table comes in.
        const short result = (m_ctrl.*receive)();
        if (result == RT74Comm2Code::kTableEnd)
            break;
        if (result == RT74Comm2Code::kTableOld)
            continue;
        if (result != RT74Comm2Code::kTableNew)
            return MapControlResult(result);
        text += format(m_ctrl, ++elements);
    }
    text.chop(1);
    TcpSend(request, text, kDone);
    return kDone;
}
