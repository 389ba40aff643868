#include "ui/pages/CRT74Comm2.h"

#include "control/RT74Comm2Loader.h"
#include "platform/Trace.h"

#include <QWidget>

namespace {

using D = _DRT74Comm2;

// Keeps the variant's type as short. Handing the value over directly would promote it, and the
// control would receive an int.
QVariant Arg(short value)
{
    return QVariant::fromValue(value);
}

} // namespace

CRT74Comm2::CRT74Comm2(QObject* parent) : QObject(parent) {}

CRT74Comm2::~CRT74Comm2() = default;

bool CRT74Comm2::Create(QWidget* parent, const QString& windowName, const QRect& rect, int id,
                        QString* error, const QString& clsid)
{
    _DRT74Comm2* control = RT74Comm2Loader::Create(parent, error, clsid);
    // A failed creation returns before Attach, so a control attached earlier stays in use.
    if (!control)
        return false;
    QWidget* widget = control->Widget();
    widget->setObjectName(QString::number(id));
    widget->setWindowTitle(windowName);
    // A default QRect is not valid (its width and height are 0), so passing one leaves the
    // widget's geometry as it is.
    if (rect.isValid())
        widget->setGeometry(rect);
    Attach(control);
    return true;
}

void CRT74Comm2::Attach(_DRT74Comm2* control)
{
    if (m_widget)
        disconnect(m_widget, nullptr, this, nullptr);
    m_control = control;
    m_widget = control ? control->Widget() : nullptr;
    if (!m_widget)
        return;
    // The control fires its events on the interface thread, where this object lives too.
    connect(m_widget, RT74Comm2Events::RxRegs, this, SLOT(OnControlRxRegs(short)));
    connect(m_widget, RT74Comm2Events::DblClick, this, SLOT(OnControlDblClick()));
    connect(m_widget, RT74Comm2Events::ErrMessage, this, SIGNAL(ErrMessage()));
    connect(m_widget, RT74Comm2Events::ModemMsg, this, SLOT(OnControlModemMsg(qint32)));
}

void CRT74Comm2::OnControlRxRegs(short count)
{
    emit RxRegs(count);
}

void CRT74Comm2::OnControlDblClick()
{
    emit DblClick();
}

void CRT74Comm2::OnControlModemMsg(qint32 result)
{
    emit ModemMsg(result);
}

QVariant CRT74Comm2::Call(qint32 dispid, const QVariantList& args)
{
    if (!m_control)
        return {};
    QVariant result;
    const qint32 status = m_control->Invoke(dispid, args, &result);
    // Any status but S_OK counts as a failure, positive codes included. The cast shows a negative
    // status in its usual hexadecimal form: -2147467259 is traced as 0x80004005.
    if (status != RT74Comm2Result::S_OK) {
        qCDebug(lcTrace, "RT74Comm2: member %d failed with 0x%08X", int(dispid), unsigned(status));
        return {};
    }
    return result;
}

QString CRT74Comm2::Text(qint32 dispid, const QVariantList& args)
{
    // An invalid variant converts to an empty string, so callers cannot tell a failed call from a
    // text that is empty.
    return Call(dispid, args).toString();
}

short CRT74Comm2::Short(qint32 dispid, const QVariantList& args)
{
    const QVariant value = Call(dispid, args);
    // The test is on validity, not on the number: a member that answers 0 gives 0, while a failed
    // call gives -1.
    return value.isValid() ? short(value.toInt()) : kNoControl;
}

qint32 CRT74Comm2::Long(qint32 dispid, const QVariantList& args)
{
    const QVariant value = Call(dispid, args);
    return value.isValid() ? qint32(value.toInt()) : qint32(kNoControl);
}

void CRT74Comm2::Put(qint32 dispid, const QVariant& value)
{
    // The result is dropped, so a refused property shows only in the trace, and without a control
    // nothing shows at all.
    Call(dispid, {value});
}

// ---- Properties ---------------------------------------------------------------------------

void CRT74Comm2::SetAsciiFileName(const QString& path)
{
    Put(D::DISPID_AsciiFileName, path);
}

QString CRT74Comm2::GetCurrDaytype()
{
    return Text(D::DISPID_CurrDaytype);
}

QString CRT74Comm2::GetCurrWeektype()
{
    return Text(D::DISPID_CurrWeektype);
}

QString CRT74Comm2::GetDayOfWeek()
{
    return Text(D::DISPID_DayOfWeek);
}

QString CRT74Comm2::GetFirmware()
{
    return Text(D::DISPID_Firmware);
}

void CRT74Comm2::SetIDTCurrRx(short value)
{
    Put(D::DISPID_IDTCurrRx, Arg(value));
}

QString CRT74Comm2::GetIDTElement()
{
    return Text(D::DISPID_IDTElement);
}

QString CRT74Comm2::GetIDTNum()
{
    return Text(D::DISPID_IDTNum);
}

void CRT74Comm2::SetIDTPrevRx(short value)
{
    Put(D::DISPID_IDTPrevRx, Arg(value));
}

QString CRT74Comm2::GetInBuffer()
{
    return Text(D::DISPID_InBuffer);
}

QString CRT74Comm2::GetRTC()
{
    return Text(D::DISPID_RTC);
}

void CRT74Comm2::SetWorkOnLine(bool online)
{
    Put(D::DISPID_WorkOnLine, online);
}

void CRT74Comm2::SetReady(bool ready)
{
    Put(D::DISPID_Ready, ready);
}

void CRT74Comm2::SetBaudRate(qint32 baud)
{
    Put(D::DISPID_BaudRate, QVariant::fromValue(baud));
}

qint32 CRT74Comm2::GetResertNum()
{
    return Long(D::DISPID_ResertNum);
}

qint32 CRT74Comm2::GetFatalResetNum()
{
    return Long(D::DISPID_FatalResetNum);
}

short CRT74Comm2::GetDipSwitch()
{
    return Short(D::DISPID_DipSwitch);
}

short CRT74Comm2::GetErrCode()
{
    return Short(D::DISPID_ErrCode);
}

// ---- Methods ------------------------------------------------------------------------------

short CRT74Comm2::AddIDElement(const QString& ibutton, short abyte)
{
    return Short(D::DISPID_AddIDElement, {ibutton, Arg(abyte)});
}

void CRT74Comm2::DestroyTerminal()
{
    Call(D::DISPID_DestroyTerminal);
}

short CRT74Comm2::GetStatus()
{
    return Short(D::DISPID_GetStatus);
}

short CRT74Comm2::KillIDElement(const QString& ibutton, short abyte)
{
    return Short(D::DISPID_KillIDElement, {ibutton, Arg(abyte)});
}

short CRT74Comm2::KillIDT()
{
    return Short(D::DISPID_KillIDT);
}

short CRT74Comm2::PCTimeCopy()
{
    return Short(D::DISPID_PCTimeCopy);
}

short CRT74Comm2::ReadEEPR(short address)
{
    return Short(D::DISPID_ReadEEPR, {Arg(address)});
}

short CRT74Comm2::ReconstructData()
{
    return Short(D::DISPID_ReconstructData);
}

short CRT74Comm2::ResetCurrTx()
{
    return Short(D::DISPID_ResetCurrTx);
}

short CRT74Comm2::RxDayType()
{
    return Short(D::DISPID_RxDayType);
}

short CRT74Comm2::RxIDTElement()
{
    return Short(D::DISPID_RxIDTElement);
}

short CRT74Comm2::RxWeekType()
{
    return Short(D::DISPID_RxWeekType);
}

short CRT74Comm2::TakeData()
{
    return Short(D::DISPID_TakeData);
}

short CRT74Comm2::TakeIDTNum()
{
    return Short(D::DISPID_TakeIDTNum);
}

short CRT74Comm2::TxDayType(const QString& day)
{
    return Short(D::DISPID_TxDayType, {day});
}

short CRT74Comm2::TxWeekType(const QString& week)
{
    return Short(D::DISPID_TxWeekType, {week});
}

short CRT74Comm2::WriteEEPR(short address, qint32 contents)
{
    return Short(D::DISPID_WriteEEPR, {Arg(address), QVariant::fromValue(contents)});
}

short CRT74Comm2::WriteTime(short hour, short minute, short day, short month, short year,
                            short dayOfWeek)
{
    // The list order alone tells the control which value is which; all six are shorts, so the
    // compiler would not notice a swap.
    return Short(D::DISPID_WriteTime,
                 {Arg(hour), Arg(minute), Arg(day), Arg(month), Arg(year), Arg(dayOfWeek)});
}

QString CRT74Comm2::ModemRead()
{
    return Text(D::DISPID_ModemRead);
}

qint32 CRT74Comm2::ModemDial(const QString& number)
{
    return Long(D::DISPID_ModemDial, {number});
}

qint32 CRT74Comm2::ModemGetStatus()
{
    return Long(D::DISPID_ModemGetStatus);
}

void CRT74Comm2::ModemCancelDial()
{
    Call(D::DISPID_ModemCancelDial);
}

short CRT74Comm2::DirectCommand(short id)
{
    return Short(D::DISPID_DirectCommand, {Arg(id)});
}

qint32 CRT74Comm2::ModemWrite(const QString& data)
{
    return Long(D::DISPID_ModemWrite, {data});
}

bool CRT74Comm2::InitTerminal(short port, bool online)
{
    // An invalid variant converts to false, so a missing control and a failed call both read as a
    // terminal that was not initialised.
    return Call(D::DISPID_InitTerminal, {Arg(port), online}).toBool();
}

// ---- Indexed properties -------------------------------------------------------------------

QString CRT74Comm2::GetActionArr(short index)
{
    return Text(D::DISPID_ActionArr, {Arg(index)});
}

QString CRT74Comm2::GetCardArr(short index)
{
    return Text(D::DISPID_CardArr, {Arg(index)});
}

QString CRT74Comm2::GetDateArr(short index)
{
    return Text(D::DISPID_DateArr, {Arg(index)});
}

QString CRT74Comm2::GetEepromLoc(short address)
{
    return Text(D::DISPID_EepromLoc, {Arg(address)});
}

QString CRT74Comm2::GetTermNoArr(short index)
{
    return Text(D::DISPID_TermNoArr, {Arg(index)});
}

QString CRT74Comm2::GetTimeArr(short index)
{
    return Text(D::DISPID_TimeArr, {Arg(index)});
}

void CRT74Comm2::RefuseRegs()
{
    Call(D::DISPID_RefuseRegs);
}

qint32 CRT74Comm2::DeferRegs()
{
    // A plain toInt gives 0 for a failed call, the value that means nothing was deferred; Long
    // would give -1, which a caller could take for a number to answer.
    return Call(D::DISPID_DeferRegs).toInt();
}

bool CRT74Comm2::AnswerRegs(qint32 number, bool taken)
{
    return Call(D::DISPID_AnswerRegs, {number, taken}).toBool();
}
