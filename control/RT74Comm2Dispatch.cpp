/*
 * Turns a dispatch identifier and a list of variants into a typed call on _DRT74Comm2. Invoke
 * picks the member in one switch: plain properties go through Property, slot arrays through
 * Indexed, and methods through two local lambdas. All three routes convert with Args, which
 * remembers a failed conversion, so the target is called only once its arguments are known to be
 * good. The returned status describes the dispatch alone; what the member itself answers travels
 * in the result variant.
 */
#include "control/RT74Comm2Dispatch.h"

#include <limits>

namespace {

using namespace RT74Comm2Result;
using D = _DRT74Comm2;

// Goes through int so that a number too wide for 16 bits is refused instead of wrapped: 40000
// fails here, where a plain cast would give -25536. On failure out keeps its value.
bool ToShort(const QVariant& v, short& out)
{
    bool ok = false;
    const int value = v.toInt(&ok);
    if (!ok || value < std::numeric_limits<short>::min() ||
        value > std::numeric_limits<short>::max())
        return false;
    out = short(value);
    return true;
}

bool ToLong(const QVariant& v, qint32& out)
{
    bool ok = false;
    out = v.toInt(&ok);
    return ok;
}

// canConvert looks at the type, not the content, so any text passes. Qt then reads an empty text,
// "0" and "false" as false and other texts, even "no", as true.
bool ToBool(const QVariant& v, bool& out)
{
    if (!v.canConvert<bool>())
        return false;
    out = v.toBool();
    return true;
}

// Numbers convert too: a host passing 12 where a text is expected has it arrive as "12", not as a
// type mismatch.
bool ToText(const QVariant& v, QString& out)
{
    if (!v.canConvert<QString>())
        return false;
    out = v.toString();
    return true;
}

// The arguments of one call, converted in order; the first failure decides the result.
class Args
{
public:
    // Keeps a reference to the caller's list, which must outlive this object.
    explicit Args(const QVariantList& list) : m_list(list) {}

    short Short(int i) { return Take<short>(i, ToShort); }
    qint32 Long(int i) { return Take<qint32>(i, ToLong); }
    bool Bool(int i) { return Take<bool>(i, ToBool); }
    QString Text(int i) { return Take<QString>(i, ToText); }
    bool Ok() const { return m_ok; }

private:
    // Returns a value even when the conversion fails, so callers must look at Ok() before using
    // it.
    template <typename T, typename Convert>
    T Take(int i, Convert convert)
    {
        T value{};
        // The size test comes first because at() must not be given an index past the end. A
        // missing argument counts as a failed conversion.
        if (i >= m_list.size() || !convert(m_list.at(i), value))
            m_ok = false;
        return value;
    }

    const QVariantList& m_list;
    // Goes from true to false once and is never set back, so one check after several reads covers
    // them all.
    bool m_ok = true;
};

// T comes from the getter alone; the setter's parameter type follows from it, a const reference
// for texts and a plain value otherwise. The number of arguments chooses between reading and
// writing.
template <typename T>
qint32 Property(const QVariantList& args, QVariant& value, T (D::*get)() const,
                void (D::*set)(std::conditional_t<std::is_same_v<T, QString>, const QString&, T>),
                D& target)
{
    if (args.isEmpty()) {
        // fromValue keeps the exact type. Building the variant directly from a short would promote
        // it to int, and the host would see another type than the interface promises.
        value = QVariant::fromValue((target.*get)());
        return S_OK;
    }
    if (args.size() != 1)
        return DISP_E_BADPARAMCOUNT;
    Args a(args);
    T put{};
    if constexpr (std::is_same_v<T, QString>)
        put = a.Text(0);
    else if constexpr (std::is_same_v<T, short>)
        put = a.Short(0);
    else if constexpr (std::is_same_v<T, bool>)
        put = a.Bool(0);
    else
        put = a.Long(0);
    // Tested before the setter runs, so a bad argument leaves the property as it was.
    if (!a.Ok())
        return DISP_E_TYPEMISMATCH;
    (target.*set)(put);
    return S_OK;
}

// Same scheme as Property, shifted by one argument: the index alone reads, the index and a text
// write.
qint32 Indexed(const QVariantList& args, QVariant& value, QString (D::*get)(short) const,
               void (D::*set)(short, const QString&), int slotCount, D& target)
{
    if (args.isEmpty() || args.size() > 2)
        return DISP_E_BADPARAMCOUNT;
    Args a(args);
    const short index = a.Short(0);
    // The text is converted before the index is judged, so a call wrong in both respects reports
    // the type mismatch.
    const QString put = args.size() == 2 ? a.Text(1) : QString();
    if (!a.Ok())
        return DISP_E_TYPEMISMATCH;
    // With 1000 slots, 999 is the last index accepted and 1000 gives DISP_E_BADINDEX. An index of
    // 40000 never gets here: it does not fit a short and has already failed as a type mismatch.
    if (index < 0 || index >= slotCount)
        return DISP_E_BADINDEX;
    if (args.size() == 1)
        value = (target.*get)(index);
    else
        (target.*set)(index, put);
    return S_OK;
}

} // namespace

qint32 RT74Comm2Dispatch::Invoke(_DRT74Comm2& t, qint32 dispid, const QVariantList& args,
                                 QVariant* result)
{
    // Stays an invalid variant for property puts and for methods without a return value.
    QVariant value;
    // Used by the method cases below; Property and Indexed build their own.
    Args a(args);
    // Checks the count, then runs `call` when the arguments convert.
    auto method = [&](int count, auto call) -> qint32 {
        // Comes before any argument is read, so the bodies may take their fixed positions without
        // testing the size.
        if (args.size() != count)
            return DISP_E_BADPARAMCOUNT;
        // The body always runs once the count fits. It reads its arguments first and wraps the
        // call on the target in checked, which does nothing after a failed conversion; bodies
        // without arguments need no such guard.
        call();
        // Evaluated after the body, because only reading the arguments can clear the flag.
        return a.Ok() ? S_OK : DISP_E_TYPEMISMATCH;
    };
    // Converts first, calls only with good arguments.
    auto checked = [&](auto call) {
        if (a.Ok())
            call();
    };
    // Remains the answer when no case matches.
    qint32 status = DISP_E_MEMBERNOTFOUND;
    switch (dispid) {
    case D::DISPID_AsciiFileName:
        status = Property(args, value, &D::GetAsciiFileName, &D::SetAsciiFileName, t);
        break;
    case D::DISPID_CurrDaytype:
        status = Property(args, value, &D::GetCurrDaytype, &D::SetCurrDaytype, t);
        break;
    case D::DISPID_CurrWeektype:
        status = Property(args, value, &D::GetCurrWeektype, &D::SetCurrWeektype, t);
        break;
    case D::DISPID_DayOfWeek:
        status = Property(args, value, &D::GetDayOfWeek, &D::SetDayOfWeek, t);
        break;
    case D::DISPID_ErrCode:
        status = Property(args, value, &D::GetErrCode, &D::SetErrCode, t);
        break;
    case D::DISPID_Firmware:
        status = Property(args, value, &D::GetFirmware, &D::SetFirmware, t);
        break;
    case D::DISPID_IDTCurrRx:
        status = Property(args, value, &D::GetIDTCurrRx, &D::SetIDTCurrRx, t);
        break;
    case D::DISPID_IDTElement:
        status = Property(args, value, &D::GetIDTElement, &D::SetIDTElement, t);
        break;
    case D::DISPID_IDTNum:
        status = Property(args, value, &D::GetIDTNum, &D::SetIDTNum, t);
        break;
    case D::DISPID_IDTPrevRx:
        status = Property(args, value, &D::GetIDTPrevRx, &D::SetIDTPrevRx, t);
        break;
    case D::DISPID_InBuffer:
        status = Property(args, value, &D::GetInBuffer, &D::SetInBuffer, t);
        break;
    case D::DISPID_RTC:
        status = Property(args, value, &D::GetRTC, &D::SetRTC, t);
        break;
    case D::DISPID_TermMessage:
        status = Property(args, value, &D::GetTermMessage, &D::SetTermMessage, t);
        break;
    case D::DISPID_Total:
        status = Property(args, value, &D::GetTotal, &D::SetTotal, t);
        break;
    case D::DISPID_WorkOnLine:
        status = Property(args, value, &D::GetWorkOnLine, &D::SetWorkOnLine, t);
        break;
    case D::DISPID_Ready:
        status = Property(args, value, &D::GetReady, &D::SetReady, t);
        break;
    case D::DISPID_BaudRate:
        status = Property(args, value, &D::GetBaudRate, &D::SetBaudRate, t);
        break;
    case D::DISPID_ResertNum:
        status = Property(args, value, &D::GetResertNum, &D::SetResertNum, t);
        break;
    case D::DISPID_FatalResetNum:
        status = Property(args, value, &D::GetFatalResetNum, &D::SetFatalResetNum, t);
        break;
    case D::DISPID_DipSwitch:
        status = Property(args, value, &D::GetDipSwitch, &D::SetDipSwitch, t);
        break;
    case D::DISPID_AddIDElement:
        status = method(2, [&] {
            // Arguments are read into named locals, in order, before checked runs; reading them
            // inside the call on the target would be too late for the test.
            const QString ibutton = a.Text(0);
            const short abyte = a.Short(1);
            checked([&] { value = QVariant::fromValue(t.AddIDElement(ibutton, abyte)); });
        });
        break;
    case D::DISPID_DestroyTerminal:
        status = method(0, [&] { t.DestroyTerminal(); });
        break;
    case D::DISPID_EraseMessage:
        status = method(0, [&] { value = QVariant::fromValue(t.EraseMessage()); });
        break;
    case D::DISPID_GetStatus:
        // The terminal's outcome is only the value here: a reply that yields kStatusBadReply still
        // gives S_OK with 12 in the result.
        status = method(0, [&] { value = QVariant::fromValue(t.GetStatus()); });
        break;
    case D::DISPID_KillIDElement:
        status = method(2, [&] {
            const QString ibutton = a.Text(0);
            const short abyte = a.Short(1);
            checked([&] { value = QVariant::fromValue(t.KillIDElement(ibutton, abyte)); });
        });
        break;
    case D::DISPID_KillIDT:
        status = method(0, [&] { value = QVariant::fromValue(t.KillIDT()); });
        break;
    case D::DISPID_PCTimeCopy:
        status = method(0, [&] { value = QVariant::fromValue(t.PCTimeCopy()); });
        break;
    case D::DISPID_ReadEEPR:
        status = method(1, [&] {
            // Only the 16-bit range is enforced at this point. An address of 300 converts and is
            // passed on, so judging it against 0-255 is left to the target.
            const short address = a.Short(0);
            checked([&] { value = QVariant::fromValue(t.ReadEEPR(address)); });
        });
        break;
    case D::DISPID_ReconstructData:
        status = method(0, [&] { value = QVariant::fromValue(t.ReconstructData()); });
        break;
    case D::DISPID_ResetCurrTx:
        status = method(0, [&] { value = QVariant::fromValue(t.ResetCurrTx()); });
        break;
    case D::DISPID_RxDayType:
        status = method(0, [&] { value = QVariant::fromValue(t.RxDayType()); });
        break;
    case D::DISPID_RxIDTElement:
        status = method(0, [&] { value = QVariant::fromValue(t.RxIDTElement()); });
        break;
    case D::DISPID_RxWeekType:
        status = method(0, [&] { value = QVariant::fromValue(t.RxWeekType()); });
        break;
    case D::DISPID_SendMessage:
        status = method(1, [&] {
            const short cmd = a.Short(0);
            checked([&] { value = QVariant::fromValue(t.SendMessage(cmd)); });
        });
        break;
    case D::DISPID_TakeData:
        status = method(0, [&] { value = QVariant::fromValue(t.TakeData()); });
        break;
    case D::DISPID_TakeIDTNum:
        status = method(0, [&] { value = QVariant::fromValue(t.TakeIDTNum()); });
        break;
    case D::DISPID_TxDayType:
        status = method(1, [&] {
            const QString day = a.Text(0);
            checked([&] { value = QVariant::fromValue(t.TxDayType(day)); });
        });
        break;
    case D::DISPID_TxWeekType:
        status = method(1, [&] {
            const QString week = a.Text(0);
            checked([&] { value = QVariant::fromValue(t.TxWeekType(week)); });
        });
        break;
    case D::DISPID_WriteEEPR:
        status = method(2, [&] {
            const short address = a.Short(0);
            // Read as 32 bits, so a word such as 40000 gets through, which Short would refuse.
            const qint32 contents = a.Long(1);
            checked([&] { value = QVariant::fromValue(t.WriteEEPR(address, contents)); });
        });
        break;
    case D::DISPID_WriteTime:
        status = method(6, [&] {
            short v[6];
            // All six are converted even after one fails; the flag stays cleared, and WriteTime is
            // then not called. The order is that of its parameters: th, tm, dd, dm, dy, dow.
            for (int i = 0; i < 6; ++i)
                v[i] = a.Short(i);
            checked([&] {
                value = QVariant::fromValue(t.WriteTime(v[0], v[1], v[2], v[3], v[4], v[5]));
            });
        });
        break;
    case D::DISPID_ModemRead:
        status = method(0, [&] { value = t.ModemRead(); });
        break;
    case D::DISPID_ModemDial:
        status = method(1, [&] {
            const QString number = a.Text(0);
            checked([&] { value = QVariant::fromValue(t.ModemDial(number)); });
        });
        break;
    case D::DISPID_ModemGetStatus:
        status = method(0, [&] { value = QVariant::fromValue(t.ModemGetStatus()); });
        break;
    case D::DISPID_ModemCancelDial:
        status = method(0, [&] { t.ModemCancelDial(); });
        break;
    case D::DISPID_DirectCommand:
        status = method(1, [&] {
            const short id = a.Short(0);
            checked([&] { value = QVariant::fromValue(t.DirectCommand(id)); });
        });
        break;
    case D::DISPID_ModemWrite:
        status = method(1, [&] {
            const QString data = a.Text(0);
            checked([&] { value = QVariant::fromValue(t.ModemWrite(data)); });
        });
        break;
    case D::DISPID_TakeComPort:
        status = method(0, [&] { t.TakeComPort(); });
        break;
    case D::DISPID_FreeComPort:
        status = method(0, [&] { t.FreeComPort(); });
        break;
    case D::DISPID_InitTerminal:
        status = method(2, [&] {
            const short port = a.Short(0);
            const bool online = a.Bool(1);
            checked([&] { value = t.InitTerminal(port, online); });
        });
        break;
    case D::DISPID_Lock:
        status = method(0, [&] { t.Lock(); });
        break;
    case D::DISPID_Unlock:
        status = method(0, [&] { t.Unlock(); });
        break;
    case D::DISPID_ActionArr:
        status = Indexed(args, value, &D::GetActionArr, &D::SetActionArr, D::kRecordSlots, t);
        break;
    case D::DISPID_CardArr:
        status = Indexed(args, value, &D::GetCardArr, &D::SetCardArr, D::kRecordSlots, t);
        break;
    case D::DISPID_DateArr:
        status = Indexed(args, value, &D::GetDateArr, &D::SetDateArr, D::kRecordSlots, t);
        break;
    case D::DISPID_EepromLoc:
        // The one array with its own bound, 256 slots instead of 1000, so index 256 is refused
        // here and accepted by the others.
        status = Indexed(args, value, &D::GetEepromLoc, &D::SetEepromLoc, D::kEepromSlots, t);
        break;
    case D::DISPID_TermNoArr:
        status = Indexed(args, value, &D::GetTermNoArr, &D::SetTermNoArr, D::kRecordSlots, t);
        break;
    case D::DISPID_TimeArr:
        status = Indexed(args, value, &D::GetTimeArr, &D::SetTimeArr, D::kRecordSlots, t);
        break;
    case D::DISPID_AboutBox:
        status = method(0, [&] { t.AboutBox(); });
        break;
    case D::DISPID_RefuseRegs:
        status = method(0, [&] { t.RefuseRegs(); });
        break;
    case D::DISPID_DeferRegs:
        status = method(0, [&] { value = t.DeferRegs(); });
        break;
    case D::DISPID_AnswerRegs:
        status = method(2, [&] {
            // Must stay as wide as the number DeferRegs returns; read as a short, numbers above
            // 32767 could not be answered. The call runs directly on the thread that called
            // Invoke.
            const qint32 number = a.Long(0);
            const bool taken = a.Bool(1);
            checked([&] { value = t.AnswerRegs(number, taken); });
        });
        break;
    default:
        break;
    }
    // On failure the caller's variant is left untouched. On success it is overwritten even when
    // there is nothing to return, and then becomes invalid.
    if (status == S_OK && result)
        *result = value;
    return status;
}
