// The terminal commands and the modem functions of CRT74CommCtrl. Until they are built they do
// nothing and answer as a control whose port is busy (the commands) or whose modem gives no
// known answer (the modem functions).
#include "control/CRT74CommCtrl.h"

#include <QMetaObject>

namespace {
constexpr short kBusy = 1;
constexpr short kBusyMemory = -1;
constexpr short kBusyDirect = 4;
constexpr qint32 kModemNoKnownAnswer = 10;
} // namespace

short CRT74CommCtrl::AddIDElement(const QString&, short)
{
    return kBusy;
}

short CRT74CommCtrl::EraseMessage()
{
    return kBusy;
}

short CRT74CommCtrl::GetStatus()
{
    return kBusy;
}

short CRT74CommCtrl::KillIDElement(const QString&, short)
{
    return kBusy;
}

short CRT74CommCtrl::KillIDT()
{
    return kBusy;
}

short CRT74CommCtrl::PCTimeCopy()
{
    return kBusy;
}

short CRT74CommCtrl::ReadEEPR(short)
{
    return kBusyMemory;
}

short CRT74CommCtrl::ReconstructData()
{
    return kBusy;
}

short CRT74CommCtrl::ResetCurrTx()
{
    return kBusy;
}

short CRT74CommCtrl::RxDayType()
{
    return kBusy;
}

short CRT74CommCtrl::RxIDTElement()
{
    return kBusy;
}

short CRT74CommCtrl::RxWeekType()
{
    return kBusy;
}

short CRT74CommCtrl::SendMessage(short)
{
    return kBusy;
}

short CRT74CommCtrl::TakeData()
{
    return kBusy;
}

short CRT74CommCtrl::TakeIDTNum()
{
    return kBusy;
}

short CRT74CommCtrl::TxDayType(const QString&)
{
    return kBusy;
}

short CRT74CommCtrl::TxWeekType(const QString&)
{
    return kBusy;
}

short CRT74CommCtrl::WriteEEPR(short, qint32)
{
    return kBusyMemory;
}

short CRT74CommCtrl::WriteTime(short, short, short, short, short, short)
{
    return kBusy;
}

short CRT74CommCtrl::DirectCommand(short)
{
    return kBusyDirect;
}

QString CRT74CommCtrl::ModemRead()
{
    return QString();
}

qint32 CRT74CommCtrl::ModemDial(const QString&)
{
    // The outcome arrives as an event, as it would after a dial.
    QMetaObject::invokeMethod(
        this, [this] { OnModemMsg(kModemNoKnownAnswer); }, Qt::QueuedConnection);
    return 0;
}

qint32 CRT74CommCtrl::ModemGetStatus()
{
    return 0;
}

void CRT74CommCtrl::ModemCancelDial() {}

qint32 CRT74CommCtrl::ModemWrite(const QString&)
{
    return 0;
}
