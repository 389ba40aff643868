#pragma once

#include "control/RT74Comm2Interface.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

class QWidget;

// The program's side of one serial terminal control: every member it uses is one call by
// dispatch identifier, and the control's events come back as this object's signals on the
// interface thread. It keeps nothing but the control it is attached to; the control's widget
// belongs to its parent.
//
// The calls may come from the interface thread and from a page's worker threads (the control
// serialises its port); whoever calls from a worker keeps the control alive until it returns.
class CRT74Comm2 : public QObject
{
    Q_OBJECT
public:
    // What a call returns when there is no control, or the control refused the call: a failure
    // for every command (they all return 0 for success).
    static constexpr short kNoControl = -1;

    explicit CRT74Comm2(QObject* parent = nullptr);
    ~CRT74Comm2() override;

    // Creates the control of class `clsid` as a child of `parent`, named `windowName`, at
    // `rect`, with `id` as its object name. False, with the reason in *error, when the class
    // cannot be had.
    bool Create(QWidget* parent, const QString& windowName, const QRect& rect, int id,
                QString* error = nullptr,
                const QString& clsid = QString::fromLatin1(RT74Comm2Id::Clsid));
    // Attaches a control made elsewhere (nullptr detaches).
    void Attach(_DRT74Comm2* control);
    bool IsCreated() const { return m_control != nullptr && !m_widget.isNull(); }
    QWidget* Widget() const { return m_widget.data(); }

    void SetAsciiFileName(const QString& path);
    QString GetCurrDaytype();
    QString GetCurrWeektype();
    QString GetDayOfWeek();
    QString GetFirmware();
    void SetIDTCurrRx(short value);
    QString GetIDTElement();
    QString GetIDTNum();
    void SetIDTPrevRx(short value);
    QString GetInBuffer();
    QString GetRTC();
    void SetWorkOnLine(bool online);
    void SetReady(bool ready);
    void SetBaudRate(qint32 baud);
    qint32 GetResertNum();
    qint32 GetFatalResetNum();
    short GetDipSwitch();
    short GetErrCode();

    short AddIDElement(const QString& ibutton, short abyte);
    void DestroyTerminal();
    short GetStatus();
    short KillIDElement(const QString& ibutton, short abyte);
    short KillIDT();
    short PCTimeCopy();
    short ReadEEPR(short address);
    short ReconstructData();
    short ResetCurrTx();
    short RxDayType();
    short RxIDTElement();
    short RxWeekType();
    short TakeData();
    short TakeIDTNum();
    short TxDayType(const QString& day);
    short TxWeekType(const QString& week);
    short WriteEEPR(short address, qint32 contents);
    short WriteTime(short hour, short minute, short day, short month, short year, short dayOfWeek);
    QString ModemRead();
    qint32 ModemDial(const QString& number);
    qint32 ModemGetStatus();
    void ModemCancelDial();
    short DirectCommand(short id);
    qint32 ModemWrite(const QString& data);
    // `port` counts from 0 (COM1 is 0).
    bool InitTerminal(short port, bool online);

    QString GetActionArr(short index);
    QString GetCardArr(short index);
    QString GetDateArr(short index);
    QString GetEepromLoc(short address);
    QString GetTermNoArr(short index);
    QString GetTimeArr(short index);

    // From an RxRegs handler: the block is answered NAK, so that the terminal keeps it.
    void RefuseRegs();
    // From an RxRegs handler: the block is answered later, by AnswerRegs with the number given
    // here, which any thread may call; 0 when the control answers as the handler returns.
    qint32 DeferRegs();
    // False when the answer came too late to be sent (the terminal had NAK, or began again).
    bool AnswerRegs(qint32 number, bool taken);

signals:
    void RxRegs(short count);
    // A bad block: ErrCode says why.
    void ErrMessage();
    void DblClick();
    void ModemMsg(qint32 result);

private slots:
    void OnControlRxRegs(short count);
    void OnControlDblClick();
    void OnControlModemMsg(qint32 result);

private:
    // One call by dispatch identifier; an invalid value when there is no control or the call
    // failed.
    QVariant Call(qint32 dispid, const QVariantList& args = {});
    QString Text(qint32 dispid, const QVariantList& args = {});
    short Short(qint32 dispid, const QVariantList& args = {});
    qint32 Long(qint32 dispid, const QVariantList& args = {});
    void Put(qint32 dispid, const QVariant& value);

    _DRT74Comm2* m_control = nullptr;
    QPointer<QWidget> m_widget;
};
