// The terminal commands of CRT74CommCtrl: each sends one command to the terminal and evaluates
// its answer inside the command frame, on the calling thread. While a modem owns the line the
// commands answer "busy" without touching it.
#include "control/CRT74CommCtrl.h"

#include "control/ControlStrings.h"
#include "platform/Clock.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// What a reply may hold; a terminal that sends more is cut off there.
constexpr int kMaxStored = 1000;
constexpr int kIdLength = 14;
// A table text with its ETX and check character fills SrlBuffer.
constexpr int kMaxTableText = RT74Link::kBufferSize - 3;
constexpr int kMessageLength = 24;
constexpr int kClockLength = 14;
constexpr int kStatusFields = 6;
// The clock field of a status reply holds its day digit here.
constexpr int kDayDigit = 8;

qint32 Decimal(const QByteArray& text)
{
    return qint32(std::clamp<long>(std::strtol(text.constData(), nullptr, 10), INT_MIN, INT_MAX));
}

// The seven pairs of an ID in reverse order, each pair keeping its two characters: the terminal
// keeps an ID with its last byte first.
QByteArray ReversedPairs(const QByteArray& id)
{
    QByteArray pairs;
    for (int k = kIdLength / 2 - 1; k >= 0; --k)
        pairs += id.mid(2 * k, 2);
    return pairs;
}

QByteArray IdBlock(const QByteArray& id, int byte)
{
    return ReversedPairs(id.left(kIdLength)) + QString::asprintf("%02X", byte).toLatin1() +
           char(RT74Link::ETX);
}

// The fields of a status reply: the first from position 3 up to the next CR, every further one
// four places after the CR that ends the one before (the CR and a three-character label) up to
// the next CR or the end. A field the reply does not reach is empty.
QList<QByteArray> StatusFields(const QByteArray& reply)
{
    QList<QByteArray> fields;
    qsizetype start = 3;
    while (fields.size() < kStatusFields) {
        if (start < 0 || start >= reply.size()) {
            fields.append(QByteArray());
            start = -1;
            continue;
        }
        const qsizetype end = reply.indexOf('\r', start);
        fields.append(reply.mid(start, end < 0 ? -1 : end - start));
        start = end < 0 ? -1 : end + 4;
    }
    return fields;
}

// The terminal counts the days from Sunday = '0'; DayOfWeek counts from Monday = "0".
QString DayOfWeekText(char digit)
{
    if (digit == '0')
        return LoadControlString(107);
    if (digit >= '1' && digit <= '6')
        return LoadControlString(101 + digit - '1');
    return LoadControlString(108);
}

bool Fits(short value, short max)
{
    return value >= 0 && value <= max;
}

} // namespace

class CRT74CommCtrl::CommandFrame
{
public:
    explicit CommandFrame(CRT74CommCtrl& control) : m_control(control) {}
    ~CommandFrame() { Release(); }
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;

    // False when the port lock cannot be had, or the line does not come free of a block in
    // progress in time: the port is busy.
    bool Lock()
    {
        for (;;) {
            if (m_control.ModemOwnsLine() || !m_control.AwaitLine())
                return false;
            m_control.TakeComPort();
            m_locked = m_control.m_pPortLock->Lock() == CSyncLock::kTaken;
            if (!m_locked)
                return false;
            // The polling thread saw a SOH before it let go of the port, or the terminal may be
            // about to send (after TakeData or a block): reception goes first.
            if (m_control.LineFree())
                break;
            m_control.FreeComPort();
            m_control.m_pPortLock->Unlock();
            m_locked = false;
        }
        m_control.m_link.m_bCommand = true;
        return true;
    }

    // Lock, then the command's handshake: kBusy, the handshake's error, or kHandshakeSent when
    // the terminal took the command.
    short Open(char letter)
    {
        if (!Lock())
            return kBusy;
        return m_control.m_link.TxCMD(letter);
    }

    // True when the lock was released. A lock this frame did not take is left as it is: the
    // thread may hold it from its own Lock call.
    bool Release()
    {
        if (m_released)
            return m_unlocked;
        m_released = true;
        m_control.FreeComPort();
        m_unlocked = m_locked && m_control.m_pPortLock->Unlock() != 0;
        return m_unlocked;
    }

private:
    CRT74CommCtrl& m_control;
    bool m_locked = false;
    bool m_released = false;
    bool m_unlocked = false;
};

short CRT74CommCtrl::HandshakeOnly(char letter)
{
    CommandFrame frame(*this);
    return frame.Open(letter);
}

short CRT74CommCtrl::EraseMessage()
{
    return HandshakeOnly('M');
}

short CRT74CommCtrl::KillIDT()
{
    return HandshakeOnly('k');
}

short CRT74CommCtrl::ReconstructData()
{
    return HandshakeOnly('P');
}

short CRT74CommCtrl::ResetCurrTx()
{
    Trace("----------------- ResetCurrTx -----------------");
    return HandshakeOnly('r');
}

short CRT74CommCtrl::TakeData()
{
    CommandFrame frame(*this);
    Trace("TakeData: cekam na mutex");
    const auto release = [&] {
        Trace("TakeData: Oslobadjam muteks");
        Trace(frame.Release() ? "TakeData: Oslobodjen muteks"
                              : "TakeData: Nije dobro oslobodjen muteks!!!");
    };
    if (!frame.Lock()) {
        Trace("TakeData: Timeout");
        release();
        return kBusy;
    }
    Trace("TakeData: dobio mutex");
    // The registrations follow as ordinary blocks, for the polling thread once it reads again.
    const RT74Link::Handshake handshake = m_link.TxCMD('T');
    if (handshake != RT74Link::kHandshakeSent)
        Trace("TakeData: Error %d", handshake);
    else
        ReserveLine(kReceptionWindowMs);
    release();
    return handshake;
}

short CRT74CommCtrl::GetStatus()
{
    LogLine("----------------- GetStatus ---------------------");
    CommandFrame frame(*this);
    LogLine("GetStatus: cekam na mutex");
    const auto release = [&] {
        LogLine("GetStatus: Oslobadjam muteks");
        LogLine(frame.Release() ? "GetStatus: Oslobodjen muteks"
                                : "GetStatus: Nije dobro oslobodjen muteks!!!");
    };
    if (!frame.Lock()) {
        LogLine("GetStatus: GREŠKA - Zauzet COM port");
        release();
        return kBusy;
    }
    LogLine("GetStatus: Dobio mutex");
    LogLine("GetStatus: Pozivam TxCMD('S')");
    const RT74Link::Handshake handshake = m_link.TxCMD('S');
    if (handshake != RT74Link::kHandshakeSent) {
        LogLine("**** Greska: %d", handshake);
        release();
        return handshake;
    }

    auto& buffer = m_link.SrlBuffer;
    buffer.fill(0);
    LogLine("GetStatus: Čitam znakove sa terminala...");
    // What comes before the reply's first CR is dropped; a line that never stops sending ends
    // the wait after a buffer's worth.
    unsigned char c = m_link.RxCH_TO(80);
    for (int dropped = 0; c != 0 && c != RT74Link::CR && dropped < kMaxStored; ++dropped) {
        LogLine("Ignorisem karakter %02X", c);
        c = m_link.RxCH_TO(80);
    }
    int n = 0;
    if (c == RT74Link::CR) {
        while (c != 0 && n < kMaxStored) {
            buffer[size_t(n++)] = char(c);
            c = m_link.RxCH_TO(2);
        }
    }
    const QByteArray reply(buffer.data(), n);
    const auto refuse = [&] {
        LogLine("**** GetStatus: GREŠKA - Nisu dobro primljeni podaci, numRead = %d", n);
        release();
        return short(kStatusBadReply);
    };
    if (n < 10 || !reply.startsWith("\rV  ") || reply.at(4) == ' ')
        return refuse();
    LogLine("GetStatus: Primljeno je %d znakova: '%s'", n, reply.constData());
    // A terminal that sends fewer fields gives the ones it sent; the rest are empty (0).
    const QList<QByteArray> fields = StatusFields(reply);
    const QByteArray& firmware = fields.at(0);
    QByteArray clock = fields.at(1);
    const char day = clock.size() > kDayDigit ? clock.at(kDayDigit) : 0;
    const QString dayOfWeek = DayOfWeekText(day);
    if (clock.size() > kDayDigit)
        clock[kDayDigit] = ' ';
    const QByteArray& inBuffer = fields.at(2);
    const qint32 resets = Decimal(fields.at(3));
    const qint32 fatalResets = Decimal(fields.at(4));
    const short dipSwitch = short(Decimal(fields.at(5)));
    LogLine("FirmWare = %s", firmware.constData());
    LogLine("DOW Term = %c", day ? day : ' ');
    Trace("DOW OCX = %s", qPrintable(dayOfWeek));
    LogLine("RTC = %s", clock.constData());
    LogLine("Buffer = %s", inBuffer.constData());
    LogLine("Reset = %d (0x%04X)", resets, unsigned(resets));
    LogLine("Fatal = %d (0x%04X)", fatalResets, unsigned(fatalResets));
    LogLine("DIP = 0x%02X", unsigned(quint16(dipSwitch)));
    {
        QMutexLocker lock(&m_data);
        m_firmware = QString::fromLatin1(firmware);
        m_dayOfWeek = dayOfWeek;
        m_RTC = QString::fromLatin1(clock);
        m_inBuffer = QString::fromLatin1(inBuffer);
        m_resertNum = resets;
        m_fatalResetNum = fatalResets;
        m_dipSwitch = dipSwitch;
    }
    release();
    return kCommandDone;
}

short CRT74CommCtrl::PCTimeCopy()
{
    LogLine("----------------- PCTimeCopy ---------------------");
    const QDateTime now = Clock::Now();
    const QDate date = now.date();
    const QTime time = now.time();
    const int year = date.year() > 1999 ? date.year() - 2000 : date.year() - 1900;

    CommandFrame frame(*this);
    LogLine("PCTimeCopy: Cekam na mutex");
    const auto release = [&] {
        LogLine("PCTimeCopy: Oslobadjam mutex");
        LogLine(frame.Release() ? "PCTimeCopy: Oslobodjen mutex"
                                : "PCTimeCopy: Nije dobro oslobodjen mutex");
    };
    if (!frame.Lock()) {
        release();
        return kBusy;
    }
    LogLine("PCTimeCopy: Dobio mutex");
    auto& buffer = m_link.SrlBuffer;
    buffer.fill(0);
    // The clock form of WriteTime with the tens and the units of the seconds in place of the
    // two dots.
    const QByteArray clock =
        QString::asprintf("%02d%d%02d%d%02d%c%02d:%02d", date.day(), time.second() / 10,
                          date.month(), time.second() % 10, year, char('0' + date.dayOfWeek() % 7),
                          time.hour(), time.minute())
            .toLatin1();
    LogLine("SrlBuffer = '%s'", clock.constData());
    std::copy(clock.begin(), clock.end(), buffer.begin());
    buffer[size_t(clock.size())] = char(RT74Link::Lrc(clock.constData(), int(clock.size())));
    LogLine("Sending SrlBuffer with lrc: '%s'", buffer.data());
    // Its own frame: SOH and the letter twice without waiting for the handshake's ACK.
    const QByteArray out = QByteArray(1, char(RT74Link::SOH)) + "DD" + buffer.data();
    m_port.Purge();
    m_link.Write(out.constData(), int(out.size()));
    const unsigned char reply = m_link.RxCH_TO(20);
    release();
    if (reply == RT74Link::ACK)
        return kCommandDone;
    return reply != 0 ? kClockOtherReply : kClockNoReply;
}

short CRT74CommCtrl::WriteTime(short th, short tm, short dd, short dm, short dy, short dow)
{
    if (!Fits(th, 99) || !Fits(tm, 99) || !Fits(dd, 99) || !Fits(dm, 99) || !Fits(dy, 99) ||
        !Fits(dow, 9))
        return kArgumentRefused;
    CommandFrame frame(*this);
    if (const short opened = frame.Open('D'); opened != RT74Link::kHandshakeSent)
        return opened;
    const QByteArray clock =
        QString::asprintf("%02d.%02d.%02d%c%02d:%02d", dd, dm, dy, char('0' + dow), th, tm)
            .toLatin1();
    std::copy(clock.begin(), clock.end(), m_link.SrlBuffer.begin());
    return m_link.TxData(kClockLength) == RT74Link::kDataAcked ? kCommandDone : kTimeNotAcked;
}

short CRT74CommCtrl::ReadEEPR(short address)
{
    Trace("----------------- ReadEEPROM -----------------");
    Trace("ReadEEPROM: Traži se sadržaj adrese 0x%02X\n", unsigned(quint16(address)));
    // The address is an index into EepromLoc and two hexadecimal characters on the line.
    if (address < 0 || address >= kEepromSlots) {
        Trace("ReadEEPROM: GREŠKA - Adresa je van opsega!!!");
        return kArgumentRefused;
    }
    CommandFrame frame(*this);
    if (!frame.Lock()) {
        Trace("ReadEEPROM: GREŠKA - COM port je zauzet!!!");
        return kBusyMemory;
    }
    Trace("ReadEEPROM: Pozivam TxCMD('a')");
    if (m_link.TxCMD('a') != RT74Link::kHandshakeSent)
        return kHandshakeFailed;
    auto& buffer = m_link.SrlBuffer;
    buffer.fill(0);
    const QByteArray request = QString::asprintf("%02X", address).toLatin1();
    std::copy(request.begin(), request.end(), buffer.begin());
    buffer[2] = char(RT74Link::Lrc(buffer.data(), 2));
    Trace("ReadEEPROM: Šaljem '%s'", buffer.data());
    if (!m_link.Write(buffer.data(), 3)) {
        Trace("ReadEEPROM: GREŠKA - Upis nije uspeo!!!");
        return kEepromNotWritten;
    }
    Trace("ReadEEPROM: Očekujem ACK...");
    if (m_link.RxCH_TO(20) != RT74Link::ACK) {
        Trace("ReadEEPROM: GREŠKA - Nije vraćen ACK!!!");
        return kEepromNoAck;
    }
    Trace("ReadEEPROM: Vraćen je ACK. Očitavam sledećih 5 znakova...");
    char word[5];
    for (char& slot : word) {
        const unsigned char c = m_link.RxCH_TO(10);
        if (c == 0) {
            Trace("ReadEEPROM: GREŠKA - Primljeno je manje znakova!!!");
            return kEepromShortWord;
        }
        Trace("ReadEEPROM: Primio znak 0x%02X ('%c')", c, c);
        slot = char(c);
    }
    frame.Release();
    Trace("ReadEEPROM: Proveravam LRC");
    if (static_cast<unsigned char>(word[4]) != RT74Link::Lrc(word, 4)) {
        Trace("ReadEEPROM: GREŠKA - Loš LRC!!!");
        return kEepromBadCheck;
    }
    Trace("ReadEEPROM: LRC OK");
    const QString contents = QString::fromLatin1(word, 4);
    Trace("ReadEEPROM: Adresa 0x%02X sadrži %s", unsigned(address), qPrintable(contents));
    QMutexLocker lock(&m_data);
    m_eepromLoc[size_t(address)] = contents;
    return kCommandDone;
}

short CRT74CommCtrl::WriteEEPR(short address, qint32 contents)
{
    // Two and four hexadecimal characters on the line.
    if (address < 0 || address >= kEepromSlots || contents < 0 || contents > 0xFFFF)
        return kArgumentRefused;
    CommandFrame frame(*this);
    if (!frame.Lock())
        return kBusyMemory;
    if (m_link.TxCMD('b') != RT74Link::kHandshakeSent)
        return kHandshakeFailed;
    auto& buffer = m_link.SrlBuffer;
    buffer.fill(0);
    const QByteArray request =
        QString::asprintf("%02X%04X", address, unsigned(contents)).toLatin1();
    std::copy(request.begin(), request.end(), buffer.begin());
    buffer[6] = char(RT74Link::Lrc(buffer.data(), 6));
    if (!m_link.Write(buffer.data(), 7))
        return kEepromNotWritten;
    const unsigned char first = m_link.RxCH_TO(20);
    if (first == 0)
        return kEepromNoReply;
    if (first == RT74Link::NAK)
        return kEepromNak;
    if (first != RT74Link::ACK)
        return kEepromOtherReply;
    const unsigned char second = m_link.RxCH_TO(20);
    if (second == 0)
        return kEepromNoReply;
    if (second != RT74Link::ACK) {
        Trace("WriteEEPROM: drugi odgovor je 0x%02X", second);
        return kEepromNotConfirmed;
    }
    return kCommandDone;
}

short CRT74CommCtrl::RxTable(char letter)
{
    CommandFrame frame(*this);
    if (const short opened = frame.Open(letter); opened != RT74Link::kHandshakeSent)
        return opened;
    const bool element = letter == 's';
    const short received = m_link.RxTableBlock(element);
    if (received != RT74Link::kTableAccepted)
        return received;
    if (element)
        return TakeIdElement();

    // A day or week block: at least 9 characters, the first one its index.
    const QByteArray text(m_link.SrlBuffer.data());
    const short index = short(static_cast<unsigned char>(text.at(0)) - '0');
    bool fresh = false;
    {
        QMutexLocker lock(&m_data);
        m_IDTCurrRx = index;
        fresh = index > m_IDTPrevRx;
        if (fresh) {
            m_IDTPrevRx = index;
            (letter == 'v' ? m_currDaytype : m_currWeektype) = QString::fromLatin1(text);
        }
    }
    m_link.TxCH(RT74Link::ACK);
    return fresh ? RT74Link::kTableNew : RT74Link::kTableOld;
}

short CRT74CommCtrl::TakeIdElement()
{
    // Index, '/', 14 ID characters, 2 hexadecimal characters. An element that does not fill
    // this layout, or whose index does not fit IDTCurrRx, is answered as one without a slash.
    const QByteArray text(m_link.SrlBuffer.data());
    const qsizetype slash = text.indexOf('/');
    bool fits = slash >= 0 && slash <= 99 && text.size() - slash - 1 >= kIdLength + 2;
    long index = 0;
    if (fits) {
        index = std::strtol(text.left(slash).constData(), nullptr, 10);
        fits = index >= SHRT_MIN && index <= SHRT_MAX;
    }
    if (!fits) {
        m_link.TxCH(RT74Link::NAK);
        return RT74Link::kTableShort;
    }
    const QByteArray id = text.mid(slash + 1, kIdLength);
    const long byte = std::strtol(text.mid(slash + 1 + kIdLength, 2).constData(), nullptr, 16);
    bool fresh = false;
    {
        QMutexLocker lock(&m_data);
        m_IDTCurrRx = short(index);
        fresh = index > m_IDTPrevRx;
        if (fresh) {
            m_IDTPrevRx = short(index);
            m_IDTElement = QString::fromLatin1(ReversedPairs(id));
            m_currWeektype = QString::asprintf("%02d", int(byte));
        }
    }
    m_link.TxCH(RT74Link::ACK);
    return fresh ? RT74Link::kTableNew : RT74Link::kTableOld;
}

short CRT74CommCtrl::RxDayType()
{
    return RxTable('v');
}

short CRT74CommCtrl::RxWeekType()
{
    return RxTable('w');
}

short CRT74CommCtrl::RxIDTElement()
{
    return RxTable('s');
}

short CRT74CommCtrl::TxTableBlock(char letter, const QByteArray& block)
{
    CommandFrame frame(*this);
    if (const short opened = frame.Open(letter); opened != RT74Link::kHandshakeSent)
        return opened;
    std::copy(block.begin(), block.end(), m_link.SrlBuffer.begin());
    return m_link.TxBlock(int(block.size()));
}

short CRT74CommCtrl::TxDayType(const QString& day)
{
    const QByteArray text = day.toLatin1();
    if (text.size() > kMaxTableText)
        return kArgumentRefused;
    return TxTableBlock('t', text + char(RT74Link::ETX));
}

short CRT74CommCtrl::TxWeekType(const QString& week)
{
    const QByteArray text = week.toLatin1();
    if (text.size() > kMaxTableText)
        return kArgumentRefused;
    return TxTableBlock('u', text + char(RT74Link::ETX));
}

short CRT74CommCtrl::AddIDElement(const QString& ibutton, short abyte)
{
    const QByteArray id = ibutton.toLatin1();
    if (id.size() < kIdLength || !Fits(abyte, 0xFF))
        return kArgumentRefused;
    return TxTableBlock('i', IdBlock(id, abyte));
}

short CRT74CommCtrl::KillIDElement(const QString& ibutton, short abyte)
{
    const QByteArray id = ibutton.toLatin1();
    if (id.size() < kIdLength)
        return kArgumentRefused;
    // The deletion bit.
    return TxTableBlock('e', IdBlock(id, (abyte & 0x1F) | 0x80));
}

short CRT74CommCtrl::TakeIDTNum()
{
    CommandFrame frame(*this);
    if (const short opened = frame.Open('j'); opened != RT74Link::kHandshakeSent)
        return opened;
    QByteArray text;
    // Printable characters up to CR; a text that does not end within a buffer's worth counts as
    // one without its CR.
    for (int read = 0; read < kMaxStored; ++read) {
        const unsigned char c = m_link.RxCH_TO(20);
        if (c == 0)
            break;
        if (c == RT74Link::CR) {
            QMutexLocker lock(&m_data);
            m_IDTNum = QString::fromLatin1(text);
            return kCommandDone;
        }
        if (c >= 0x0E && c <= 0x7F)
            text += char(c);
    }
    return kIdtNumNoCr;
}

short CRT74CommCtrl::SendMessage(short cmd)
{
    const QByteArray text =
        GetTermMessage().toLatin1().left(kMessageLength).leftJustified(kMessageLength, ' ');
    CommandFrame frame(*this);
    if (const short opened = frame.Open(char(cmd & 0xFF)); opened != RT74Link::kHandshakeSent)
        return opened;
    std::copy(text.begin(), text.end(), m_link.SrlBuffer.begin());
    const RT74Link::DataResult sent = m_link.TxData(kMessageLength);
    if (sent == RT74Link::kDataAcked)
        return kCommandDone;
    return sent == RT74Link::kDataNotSent ? kMessageNotWritten : kMessageNotAcked;
}

short CRT74CommCtrl::DirectCommand(short id)
{
    const char character = QByteArray::number(id).at(0);
    CommandFrame frame(*this);
    if (!frame.Lock())
        return kBusyDirect;
    if (m_link.TxCMD('Q') != RT74Link::kHandshakeSent)
        return kHandshakeFailed;
    auto& buffer = m_link.SrlBuffer;
    buffer[0] = character;
    buffer[1] = char(character | 0x20);
    if (!m_link.Write(buffer.data(), 2))
        return kMessageNotWritten;
    return m_link.RxCH_TO(20) == RT74Link::ACK ? kCommandDone : kMessageNotAcked;
}
