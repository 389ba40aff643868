#include "core/station/StationProtocol.h"

#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"

namespace StationProtocol {

namespace {

// "%4.4s": at most four characters, right-aligned in four.
QByteArray Field4(const QString& text)
{
    // "AB" becomes two blanks and "AB"; "ABCDE" is cut to "ABCD".
    return text.left(4).rightJustified(4, ' ').toLatin1();
}

QByteArray Number(const char* format, int value)
{
    return QString::asprintf(format, value).toLatin1();
}

} // namespace

int ParseRequestHeader(const QByteArray& header, C_TcpRequest& request)
{
    const QString text =
        QString::fromLatin1(header.left(kHeaderLength)).leftJustified(kHeaderLength, QChar(0));
    if (!text.startsWith(QStringLiteral("VaTr")))
        return -kMagic;
    const QChar version = text[5];
    if (version != '1' && version != '2')
        return -kVersion;

    request.m_nLength = ParseDecField(7, 7, text);
    request.m_strTag = text.mid(15, 4);
    const char term = char(text[20].toLatin1());
    request.m_nTermNo =
        version == '1' ? std::uint8_t(ParseDecField(20, 1, text)) : std::uint8_t(term - 32);
    request.m_strCommand = text.mid(22, 4);

    if (request.m_nLength == 0)
        return text[26] == '.' ? kHeaderAlone : -kEnd;
    if (text[26] != ' ')
        return -kEnd;
    for (const int column : {4, 6, 14, 19, 21})
        if (text[column] != ' ')
            return -kSeparator;
    return kHeaderWithPayload;
}

QByteArray DataReply(const QString& tag, int termNo, int code, const QString& command,
                     const QString& text)
{
    const QByteArray body = text.toLatin1();
    // The length counts the final '.' as well: a body of "OK" gives 0000003.
    return "VaTr 1 " + Number("%07.7d", int(body.size()) + 1) + ' ' + Field4(tag) + ' ' +
           Number("%1.1d", termNo) + ' ' + Number("%4.4d", code) + ' ' + Field4(command) + ' ' +
           body + '.';
}

QByteArray CodeReply(const QString& tag, int termNo, int code, const QString& command)
{
    return "VaTr 1 0000000 " + Field4(tag) + ' ' + Number("%1.1d", termNo) + ' ' +
           Number("%04.4d", code) + ' ' + Field4(command) + '.';
}

QByteArray ErrorReply(const QString& tag, int termNo, int code)
{
    // The code fills the first two of four places: 7 goes out as "0700.".
    return "VaTr 1 0000000 " + Field4(tag) + ' ' + Number("%1.1d", termNo) + ' ' +
           Number("%02d", code) + "00.";
}

QByteArray IncompleteReply(const QString& tag, int termNo, int lastReceive, int received)
{
    return ErrorReply(tag, termNo, kIncomplete) + ", ret = " + QByteArray::number(lastReceive) +
           ", svegaret =" + QByteArray::number(received);
}

QString RegistrationPayload(const C_Registration& reg)
{
    // Card "1234" becomes "00001234"; a longer one is not cut.
    return reg.m_strCard.rightJustified(8, '0') +
           QString::asprintf(",%02d.%02d.%02d,%02d:%02d:%02d,%02d,%02d", int(reg.m_nDay),
                             int(reg.m_nMonth), int(reg.m_nYear), int(reg.m_nHour),
                             int(reg.m_nMinute), int(reg.m_nSecond), int(reg.m_nAction),
                             int(reg.m_nTermNo));
}

int FreshFlag(const C_Registration& reg, const QDateTime& now)
{
    const int hour = now.time().hour();
    const int minute = now.time().minute();
    // Within one hour, 10:31 is fresh for a registration of 10:30 and 10:32 is not.
    if (hour == reg.m_nHour)
        return minute - int(reg.m_nMinute) < 2 ? 1 : 0;
    // Covers the step into a new hour: 11:00 is fresh for 10:59. At midnight 0 - 23 is -23, below
    // 2, so 00:00 is fresh for 23:59.
    return hour - int(reg.m_nHour) < 2 && minute == 0 && reg.m_nMinute == 59 ? 1 : 0;
}

QByteArray RegistrationMessage(const C_Registration& reg, int fresh)
{
    const QByteArray payload = RegistrationPayload(reg).toLatin1();
    const int port = reg.m_nComPort;
    // The header carries the port number and the payload the terminal number. Ports above 9 need
    // version 2, where 10 is sent as '*', the reverse of ParseRequestHeader.
    const QByteArray terminal =
        port <= 9 ? QByteArray::number(port) : QByteArray(1, char(port + 32));
    return QByteArray(port <= 9 ? "VaTr 1 " : "VaTr 2 ") +
           Number("%07.7d", int(payload.size()) + 1) + ' ' + kForwardTag + ' ' + terminal + " REG" +
           QByteArray::number(fresh) + ' ' + payload + '.';
}

QByteArray StopMessage(std::uint16_t tcpPort)
{
    // This message has no length, tag or terminal columns; the port follows the word directly.
    return "VaTr 1 QUIT " + QByteArray::number(tcpPort) + '.';
}

} // namespace StationProtocol
