#pragma once

// The automation interface of the serial terminal control RT74Comm2, shared by the control
// library and the programs that host it. The host creates the control by its class identifier
// (RT74Comm2Loader) and then calls the members below, directly or by dispatch identifier
// through Invoke. The events are Qt signals of the control's widget, with these signatures:
//   ErrMessage()                       DISPID 1
//   RxRegs(short recNo)                DISPID 2; a good block, before the terminal is answered
//                                      (see RefuseRegs and DeferRegs)
//   ModemMsg(qint32 res)               DISPID 3
//   Click()                            DISPID -600
//   DblClick()                         DISPID -601
//   Error(qint32 scode, QString description, qint32 helpContext, bool* cancelDisplay)
//                                      DISPID -608; the box is shown unless a handler sets
//                                      *cancelDisplay
// Connect them by name, for example QObject::connect(control->Widget(), RT74Comm2Events::RxRegs,
// receiver, SLOT(OnRxRegs(short))).

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtPlugin>

class QWidget;

namespace RT74Comm2Id {
inline constexpr char Clsid[] = "{7E366C53-E790-45AC-9C6F-CF9A2DE391F1}";
inline constexpr char ProgId[] = "RT74COMM2.RT74CommCtrl2.1";
inline constexpr char TypeName[] = "RT74Comm2 Control";
inline constexpr char LibId[] = "{733DD78D-66A2-4C33-9BC9-3C27BA82A2A4}";
inline constexpr char LibName[] = "RT74COMM2Lib";
inline constexpr char LibVersion[] = "2.0";
inline constexpr char DispatchIid[] = "{902A83DA-69CA-4FDB-B23F-1B82AAC23043}";
inline constexpr char EventsIid[] = "{12E71E1B-F74E-4885-B090-AA4916ED5790}";
inline constexpr char PropPageClsid[] = "{770E3AA9-851E-11D2-913A-525400E063AD}";
inline constexpr char PropPageProgId[] = "RT74COMM.RT74CommPropPage.1";
inline constexpr char PropPageTypeName[] = "RT74Comm2 Property Page";
inline constexpr char FileVersion[] = "2.4.1.333";
// The library's file name in the program folder.
inline constexpr char LibraryFile[] = "libRT74Comm2.so";
} // namespace RT74Comm2Id

// Result codes of Invoke and of the library's exports.
namespace RT74Comm2Result {
inline constexpr qint32 S_OK = 0;
inline constexpr qint32 S_FALSE = 1;
inline constexpr qint32 E_NOINTERFACE = qint32(0x80004002);
inline constexpr qint32 E_POINTER = qint32(0x80004003);
inline constexpr qint32 CLASS_E_CLASSNOTAVAILABLE = qint32(0x80040111);
inline constexpr qint32 SELFREG_E_TYPELIB = qint32(0x80040200);
inline constexpr qint32 SELFREG_E_CLASS = qint32(0x80040201);
inline constexpr qint32 DISP_E_MEMBERNOTFOUND = qint32(0x80020003);
inline constexpr qint32 DISP_E_TYPEMISMATCH = qint32(0x80020005);
inline constexpr qint32 DISP_E_BADINDEX = qint32(0x8002000B);
inline constexpr qint32 DISP_E_BADPARAMCOUNT = qint32(0x8002000E);
} // namespace RT74Comm2Result

// The codes the control's methods return and its ErrCode and events carry. Hosts and the station
// protocol read them as numbers: the values are the interface's.
namespace RT74Comm2Code {
// TxCMD, and every terminal command that passes the handshake's failure on.
enum Handshake : short
{
    kHandshakeSent = 0,
    // No ACK after the SOH.
    kHandshakeNoAck = 1,
    kHandshakeNoPort = -1,
};
// TxBlock, and the terminal commands that send a block (TxDayType, TxWeekType, AddIDElement,
// KillIDElement).
enum BlockResult : short
{
    kBlockDone = 0,
    kBlockNoReply = -1,
    kBlockNak = -2,
    // The result character was '1'.
    kBlockRefused = -3,
    kBlockNoResult = -4,
    kBlockOtherResult = -5,
    // A first reply other than ACK or NAK.
    kBlockOtherReply = -10,
    kBlockNotWritten = -20,
};
// The table codes of RxDayType, RxWeekType and RxIDTElement.
enum TableCode : short
{
    // A new element (ACK sent).
    kTableNew = 0,
    // The end of the table, EOT (ACK sent).
    kTableEnd = 4,
    // A day or week block shorter than 9 characters, or an element without its layout (NAK).
    kTableShort = 10,
    // An element that is not newer than IDTPrevRx (ACK sent).
    kTableOld = 100,
    // Wrong check character (NAK).
    kTableBadCheck = 96,
    // 1000 characters or more (NAK).
    kTableOverlong = -100,
    // kTableSilentAfter + n: nothing came after n characters (NAK).
    kTableSilentAfter = 250,
};
// The terminal commands' own results; besides them they pass on Handshake, BlockResult and
// TableCode as they stand. Each command's set is listed with CRT74CommCtrl's methods.
enum CommandResult : short
{
    kCommandDone = 0,
    // The port lock was not to be had, or the line did not come free in time.
    kBusy = 1,
    // The same for ReadEEPR and WriteEEPR.
    kBusyMemory = -1,
    // The same for DirectCommand.
    kBusyDirect = 4,
    // ReadEEPR, WriteEEPR, DirectCommand: the handshake failed, whatever its own result.
    kHandshakeFailed = 1,
    // GetStatus: the reply is missing, short or not a status reply.
    kStatusBadReply = 12,
    // PCTimeCopy: no answer to the clock / another answer than ACK.
    kClockNoReply = 1,
    kClockOtherReply = 2,
    // WriteTime: the clock was not written or not acknowledged.
    kTimeNotAcked = 3,
    // ReadEEPR and WriteEEPR: the address (and word) could not be written.
    kEepromNotWritten = -2,
    // ReadEEPR: no ACK after the address; fewer than 5 characters; a wrong check character.
    kEepromNoAck = 4,
    kEepromShortWord = -3,
    kEepromBadCheck = 3,
    // WriteEEPR: a reply missing; NAK; a first reply other than ACK or NAK; the terminal
    // answered the written word with something other than ACK.
    kEepromNoReply = -3,
    kEepromNak = 3,
    kEepromOtherReply = 4,
    kEepromNotConfirmed = 5,
    // TakeIDTNum: the number did not end with a CR in time.
    kIdtNumNoCr = -10,
    // SendMessage and DirectCommand: the text was not written / not acknowledged.
    kMessageNotWritten = 2,
    kMessageNotAcked = 3,
    // ModemDial: the dial runs on its own thread; its outcome comes with ModemMsg.
    kDialStarted = 0,
    // A command whose arguments do not fit its frame (an EEPROM address outside 0-255, a
    // text too long or an ID too short, a clock value of more digits than its field):
    // nothing is sent to the terminal.
    kArgumentRefused = -30,
};
// ErrCode after a registrations block: how its reading ended.
enum ReceivedBlock : short
{
    kRxGood = 0,
    // The first character was neither 'S' nor 'V', or nothing came.
    kRxNoKind = 50,
    // The character after the kind was not STX.
    kRxNoStx = 33,
    // The data stopped before ETX (a read time-out).
    kRxCutShort = 64,
    // More than 1000 characters were stored, line ends included.
    kRxTooLong = 80,
    // The check character was missing or differs from the LRC.
    kRxBadCheck = 96,
};
// ModemMsg: how a dial ended, from the modem's answer.
enum ModemResult : qint32
{
    kModemConnect = 1,
    kModemRing = 2,
    kModemNoCarrier = 3,
    kModemError = 4,
    kModemNoDialTone = 6,
    kModemBusy = 7,
    kModemNoAnswer = 8,
    // No known word in the answer.
    kModemUnknown = 10,
    // ModemCancelDial ended the dial.
    kModemCancelled = 11,
};
} // namespace RT74Comm2Code

// Signal names in the form QObject::connect takes (what the SIGNAL macro makes).
namespace RT74Comm2Events {
inline constexpr char ErrMessage[] = "2ErrMessage()";
inline constexpr char RxRegs[] = "2RxRegs(short)";
inline constexpr char ModemMsg[] = "2ModemMsg(qint32)";
inline constexpr char Click[] = "2Click()";
inline constexpr char DblClick[] = "2DblClick()";
inline constexpr char Error[] = "2Error(qint32,QString,qint32,bool*)";
} // namespace RT74Comm2Events

// Dispatch interface _DRT74Comm2. Types: short is 16-bit, long (qint32) 32-bit, BOOL is bool.
class _DRT74Comm2
{
public:
    enum Dispid : qint32
    {
        DISPID_AsciiFileName = 1,
        DISPID_CurrDaytype = 2,
        DISPID_CurrWeektype = 3,
        DISPID_DayOfWeek = 4,
        DISPID_ErrCode = 5,
        DISPID_Firmware = 6,
        DISPID_IDTCurrRx = 7,
        DISPID_IDTElement = 8,
        DISPID_IDTNum = 9,
        DISPID_IDTPrevRx = 10,
        DISPID_InBuffer = 11,
        DISPID_RTC = 12,
        DISPID_TermMessage = 13,
        DISPID_Total = 14,
        DISPID_WorkOnLine = 15,
        DISPID_Ready = 16,
        DISPID_BaudRate = 17,
        DISPID_ResertNum = 18,
        DISPID_FatalResetNum = 19,
        DISPID_DipSwitch = 20,
        DISPID_AddIDElement = 21,
        DISPID_DestroyTerminal = 22,
        DISPID_EraseMessage = 23,
        DISPID_GetStatus = 24,
        DISPID_KillIDElement = 25,
        DISPID_KillIDT = 26,
        DISPID_PCTimeCopy = 27,
        DISPID_ReadEEPR = 28,
        DISPID_ReconstructData = 29,
        DISPID_ResetCurrTx = 30,
        DISPID_RxDayType = 31,
        DISPID_RxIDTElement = 32,
        DISPID_RxWeekType = 33,
        DISPID_SendMessage = 34,
        DISPID_TakeData = 35,
        DISPID_TakeIDTNum = 36,
        DISPID_TxDayType = 37,
        DISPID_TxWeekType = 38,
        DISPID_WriteEEPR = 39,
        DISPID_WriteTime = 40,
        DISPID_ModemRead = 41,
        DISPID_ModemDial = 42,
        DISPID_ModemGetStatus = 43,
        DISPID_ModemCancelDial = 44,
        DISPID_DirectCommand = 45,
        DISPID_ModemWrite = 46,
        DISPID_TakeComPort = 47,
        DISPID_FreeComPort = 48,
        DISPID_InitTerminal = 49,
        DISPID_Lock = 50,
        DISPID_Unlock = 51,
        DISPID_ActionArr = 52,
        DISPID_CardArr = 53,
        DISPID_DateArr = 54,
        DISPID_EepromLoc = 55,
        DISPID_TermNoArr = 56,
        DISPID_TimeArr = 57,
        DISPID_RefuseRegs = 59,
        DISPID_DeferRegs = 60,
        DISPID_AnswerRegs = 61,
        DISPID_AboutBox = -552,
    };
    enum EventDispid : qint32
    {
        DISPID_ErrMessageEvent = 1,
        DISPID_RxRegsEvent = 2,
        DISPID_ModemMsgEvent = 3,
        DISPID_ClickEvent = -600,
        DISPID_DblClickEvent = -601,
        DISPID_ErrorEvent = -608,
    };
    // As many records as a block's 1000 characters can hold (each takes at least its line end).
    static constexpr int kRecordSlots = 1000;
    static constexpr int kEepromSlots = 256;

    virtual ~_DRT74Comm2() = default;

    // Member properties, DISPID 1 to 20.
    virtual QString GetAsciiFileName() const = 0;
    virtual void SetAsciiFileName(const QString& value) = 0;
    virtual QString GetCurrDaytype() const = 0;
    virtual void SetCurrDaytype(const QString& value) = 0;
    virtual QString GetCurrWeektype() const = 0;
    virtual void SetCurrWeektype(const QString& value) = 0;
    virtual QString GetDayOfWeek() const = 0;
    virtual void SetDayOfWeek(const QString& value) = 0;
    virtual short GetErrCode() const = 0;
    virtual void SetErrCode(short value) = 0;
    virtual QString GetFirmware() const = 0;
    virtual void SetFirmware(const QString& value) = 0;
    virtual short GetIDTCurrRx() const = 0;
    virtual void SetIDTCurrRx(short value) = 0;
    virtual QString GetIDTElement() const = 0;
    virtual void SetIDTElement(const QString& value) = 0;
    virtual QString GetIDTNum() const = 0;
    virtual void SetIDTNum(const QString& value) = 0;
    virtual short GetIDTPrevRx() const = 0;
    virtual void SetIDTPrevRx(short value) = 0;
    virtual QString GetInBuffer() const = 0;
    virtual void SetInBuffer(const QString& value) = 0;
    virtual QString GetRTC() const = 0;
    virtual void SetRTC(const QString& value) = 0;
    virtual QString GetTermMessage() const = 0;
    virtual void SetTermMessage(const QString& value) = 0;
    virtual qint32 GetTotal() const = 0;
    virtual void SetTotal(qint32 value) = 0;
    virtual bool GetWorkOnLine() const = 0;
    virtual void SetWorkOnLine(bool value) = 0;
    virtual bool GetReady() const = 0;
    virtual void SetReady(bool value) = 0;
    virtual qint32 GetBaudRate() const = 0;
    virtual void SetBaudRate(qint32 value) = 0;
    // Filled by GetStatus; a put only marks the control modified.
    virtual qint32 GetResertNum() const = 0;
    virtual void SetResertNum(qint32 value) = 0;
    virtual qint32 GetFatalResetNum() const = 0;
    virtual void SetFatalResetNum(qint32 value) = 0;
    virtual short GetDipSwitch() const = 0;
    virtual void SetDipSwitch(short value) = 0;

    // Methods, DISPID 21 to 51.
    virtual short AddIDElement(const QString& ibutton, short abyte) = 0;
    virtual void DestroyTerminal() = 0;
    virtual short EraseMessage() = 0;
    virtual short GetStatus() = 0;
    virtual short KillIDElement(const QString& ibutton, short abyte) = 0;
    virtual short KillIDT() = 0;
    virtual short PCTimeCopy() = 0;
    virtual short ReadEEPR(short address) = 0;
    virtual short ReconstructData() = 0;
    virtual short ResetCurrTx() = 0;
    virtual short RxDayType() = 0;
    virtual short RxIDTElement() = 0;
    virtual short RxWeekType() = 0;
    virtual short SendMessage(short cmd) = 0;
    virtual short TakeData() = 0;
    virtual short TakeIDTNum() = 0;
    virtual short TxDayType(const QString& day) = 0;
    virtual short TxWeekType(const QString& week) = 0;
    virtual short WriteEEPR(short address, qint32 contents) = 0;
    virtual short WriteTime(short th, short tm, short dd, short dm, short dy, short dow) = 0;
    virtual QString ModemRead() = 0;
    virtual qint32 ModemDial(const QString& telNum) = 0;
    virtual qint32 ModemGetStatus() = 0;
    virtual void ModemCancelDial() = 0;
    virtual short DirectCommand(short id) = 0;
    virtual qint32 ModemWrite(const QString& data) = 0;
    virtual void TakeComPort() = 0;
    virtual void FreeComPort() = 0;
    // nComPort is 0-based: COM1 is 0.
    virtual bool InitTerminal(short nComPort, bool bOnline) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Indexed properties, DISPID 52 to 57: slots 0..kRecordSlots-1, EepromLoc 0..255. A get outside
    // the slots gives an empty text, a put outside them is ignored.
    virtual QString GetActionArr(short ind) const = 0;
    virtual void SetActionArr(short ind, const QString& value) = 0;
    virtual QString GetCardArr(short ind) const = 0;
    virtual void SetCardArr(short ind, const QString& value) = 0;
    virtual QString GetDateArr(short ind) const = 0;
    virtual void SetDateArr(short ind, const QString& value) = 0;
    virtual QString GetEepromLoc(short address) const = 0;
    virtual void SetEepromLoc(short address, const QString& value) = 0;
    virtual QString GetTermNoArr(short ind) const = 0;
    virtual void SetTermNoArr(short ind, const QString& value) = 0;
    virtual QString GetTimeArr(short ind) const = 0;
    virtual void SetTimeArr(short ind, const QString& value) = 0;

    // DISPID -552: the about box, modal.
    virtual void AboutBox() = 0;

    // DISPID 59 (58 is WriteTime2's, declared and never implemented). Called from an RxRegs
    // handler: the block just announced is answered NAK instead of ACK, so that the terminal
    // keeps it and sends it again, and it is not filed. Outside a handler it does nothing.
    virtual void RefuseRegs() = 0;
    // DISPID 60. Called from an RxRegs handler: the block just announced is answered later, by
    // AnswerRegs with the number returned here, so that the handler need not wait until the host
    // has made it safe; until then nothing else uses the line. Without an answer within a second
    // of the block's last byte the terminal gets NAK. 0 outside a handler: the block is answered
    // as the handler returns.
    virtual qint32 DeferRegs() = 0;
    // DISPID 61, from any thread: answers block `number` of DeferRegs, ACK and filed when `taken`,
    // NAK otherwise. False, and nothing is sent, when that block no longer waits for its answer:
    // its bound passed (it had NAK), the terminal began another block, or the port was closed.
    virtual bool AnswerRegs(qint32 number, bool taken) = 0;

    // Dispatch by identifier. A member property is read with no argument and written with one;
    // an indexed property is read with [index] and written with [index, value]; a method takes
    // its arguments in order. The result goes to *result (when given) as QString, short, qint32
    // or bool. Returns RT74Comm2Result::S_OK or a DISP_E_ code (unknown member, wrong number or
    // type of arguments, index outside the slots).
    virtual qint32 Invoke(qint32 dispid, const QVariantList& args = {},
                          QVariant* result = nullptr) = 0;

    // The persisted properties, in the property bag's names ("AsciiFileName", "Total",
    // "TermMessage", "IDT_PrevRx", "WorkOnLine", "Ready", "BaudRate"); a load takes the
    // default for every name the bag lacks.
    virtual void DoPropExchange(QVariantMap& bag, bool loading) = 0;

    // The control's window: its signals are the events above.
    virtual QWidget* Widget() = 0;
};

// What a control library hands out per class identifier.
class IRT74ClassFactory
{
public:
    virtual ~IRT74ClassFactory() = default;
    virtual QString ClassId() const = 0;
    // A new instance as a child of `parent`; the parent owns it.
    virtual QWidget* CreateInstance(QWidget* parent) = 0;
};

#define IRT74ClassFactory_iid "com.vantrel.RT74Comm2.IClassFactory/2.0"
#define DRT74Comm2_iid "{902A83DA-69CA-4FDB-B23F-1B82AAC23043}"
Q_DECLARE_INTERFACE(IRT74ClassFactory, IRT74ClassFactory_iid)
Q_DECLARE_INTERFACE(_DRT74Comm2, DRT74Comm2_iid)
