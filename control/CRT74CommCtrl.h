#pragma once

#include "control/BlockReception.h"
#include "control/CSyncLock.h"
#include "control/RT74Comm2Interface.h"
#include "control/RT74Link.h"
#include "control/WakeSignal.h"
#include "platform/AppendFile.h"
#include "platform/SerialPort.h"
#include "platform/WorkerThread.h"

#include <QEvent>
#include <QFile>
#include <QMutex>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The serial terminal control: one instance drives one terminal on one serial port. It owns the
// port and reads registrations blocks on its polling thread as they come; on the thread that
// owns the widget (the interface thread) it spreads them over the record arrays and signals
// RxRegs; the host decides there or from any thread (DeferRegs, AnswerRegs). The polling thread
// alone answers: ACK or NAK as decided, NAK when no decision came within kAnswerBoundMs of the
// block's last byte, nothing once the terminal has begun another block. It then appends the
// acknowledged block's lines to the registrations text file before it reads the next block. So
// neither the interface thread nor the host's threads hold a block or do device work for it.
//
// Threads: methods may be called from the interface thread and from worker threads; the port
// lock serialises every use of the port. Events are emitted on the interface thread only.
// A dial runs on a thread of its own, started by ModemDial and always joined: by the dial's
// posted outcome, ModemCancelDial, another ModemDial or DestroyTerminal. While it runs, and
// while the host awaits the answer to a ModemWrite, the polling thread and the terminal
// commands keep off the line (the commands answer "busy").
class CRT74CommCtrl : public QWidget, public _DRT74Comm2
{
    Q_OBJECT
    Q_INTERFACES(_DRT74Comm2)

public:
    // The window message the polling thread posts when a terminal starts a block.
    static constexpr char kRegMessage[] = "Reg-57817440-B567-446d-B1FD-7A0A78934366";
    // The named mutex of every append to the registrations text file.
    static constexpr char kFileMutex[] = "REG-19E38CD0-F7BE-452c-B619-1DB813210002";
    // The control error raised when the registrations file cannot be written (error 1001).
    static constexpr qint32 kFileErrorScode = qint32(0x800A03E9);
    static constexpr int kReopenTimer = 1;
    // The reopen timer leaves the port closed this long before it opens it again.
    static constexpr int kReopenPauseMs = 5000;
    // A block is answered at most this long after its last byte. A terminal waits for its
    // answer as the control waits for a reply to its own data (20 reads, about 2 s): half of
    // that leaves the answer room on a loaded line and never reaches the terminal's repeat.
    static constexpr qint64 kAnswerBoundMs = 1000;
    // The polling thread listens this long per round: one wake-up, whatever the round holds.
    static constexpr int kPollRoundMs = 3000;
    // How long the polling thread steps aside for a command that waits for the port.
    static constexpr int kYieldMs = 10;
    // After TakeData and after each acknowledged block the terminal may send the next block at
    // once: the commands leave the line to reception this long. Nothing is sent to a terminal
    // this soon after its ACK, which is all a pause after the ACK could give it; reading on at
    // once loses nothing (the polling thread reads the next block as it comes), so no pause
    // holds the port or the interface thread.
    static constexpr qint64 kReceptionWindowMs = 1500;
    // A command waits at most this long for a block in progress and the reception window, then
    // answers busy.
    static constexpr qint64 kLineWaitMs = 5000;
    using CommandResult = RT74Comm2Code::CommandResult;
    using enum RT74Comm2Code::CommandResult;

    explicit CRT74CommCtrl(QWidget* parent = nullptr);
    ~CRT74CommCtrl() override;

    // _DRT74Comm2: member properties.
    QString GetAsciiFileName() const override;
    void SetAsciiFileName(const QString& value) override;
    QString GetCurrDaytype() const override;
    void SetCurrDaytype(const QString& value) override;
    QString GetCurrWeektype() const override;
    void SetCurrWeektype(const QString& value) override;
    QString GetDayOfWeek() const override;
    void SetDayOfWeek(const QString& value) override;
    short GetErrCode() const override;
    void SetErrCode(short value) override;
    QString GetFirmware() const override;
    void SetFirmware(const QString& value) override;
    short GetIDTCurrRx() const override;
    void SetIDTCurrRx(short value) override;
    QString GetIDTElement() const override;
    void SetIDTElement(const QString& value) override;
    QString GetIDTNum() const override;
    void SetIDTNum(const QString& value) override;
    short GetIDTPrevRx() const override;
    void SetIDTPrevRx(short value) override;
    QString GetInBuffer() const override;
    void SetInBuffer(const QString& value) override;
    QString GetRTC() const override;
    void SetRTC(const QString& value) override;
    QString GetTermMessage() const override;
    void SetTermMessage(const QString& value) override;
    qint32 GetTotal() const override;
    void SetTotal(qint32 value) override;
    bool GetWorkOnLine() const override;
    void SetWorkOnLine(bool value) override;
    bool GetReady() const override;
    void SetReady(bool value) override;
    qint32 GetBaudRate() const override;
    void SetBaudRate(qint32 value) override;
    qint32 GetResertNum() const override;
    void SetResertNum(qint32 value) override;
    qint32 GetFatalResetNum() const override;
    void SetFatalResetNum(qint32 value) override;
    short GetDipSwitch() const override;
    void SetDipSwitch(short value) override;

    // _DRT74Comm2: methods. The terminal commands live in CRT74CommCtrlCommands.cpp, the modem
    // functions in CRT74CommCtrlModem.cpp. Results of the terminal commands ("handshake":
    // RT74Link::Handshake; "block": RT74Link::BlockResult; "table": RT74Link::TableCode):
    //   EraseMessage, KillIDT, ReconstructData, ResetCurrTx, TakeData: kBusy; handshake; done
    //   GetStatus: kBusy; handshake; kStatusBadReply; done
    //   PCTimeCopy: kBusy; kClockNoReply; kClockOtherReply; done
    //   WriteTime: kBusy; handshake; kTimeNotAcked; kArgumentRefused; done
    //   ReadEEPR: kBusyMemory; kHandshakeFailed; kEepromNotWritten; kEepromNoAck;
    //     kEepromShortWord; kEepromBadCheck; kArgumentRefused; done
    //   WriteEEPR: kBusyMemory; kHandshakeFailed; kEepromNotWritten; kEepromNoReply;
    //     kEepromNak; kEepromOtherReply; kEepromNotConfirmed; kArgumentRefused; done
    //   RxDayType, RxWeekType, RxIDTElement: kBusy; handshake; table
    //   TxDayType, TxWeekType, AddIDElement, KillIDElement: kBusy; handshake; block;
    //     kArgumentRefused
    //   TakeIDTNum: kBusy; handshake; kIdtNumNoCr; done
    //   SendMessage: kBusy; handshake; kMessageNotWritten; kMessageNotAcked; done
    //   DirectCommand: kBusyDirect; kHandshakeFailed; kMessageNotWritten; kMessageNotAcked; done
    short AddIDElement(const QString& ibutton, short abyte) override;
    void DestroyTerminal() override;
    short EraseMessage() override;
    short GetStatus() override;
    short KillIDElement(const QString& ibutton, short abyte) override;
    short KillIDT() override;
    short PCTimeCopy() override;
    short ReadEEPR(short address) override;
    short ReconstructData() override;
    short ResetCurrTx() override;
    short RxDayType() override;
    short RxIDTElement() override;
    short RxWeekType() override;
    short SendMessage(short cmd) override;
    short TakeData() override;
    short TakeIDTNum() override;
    short TxDayType(const QString& day) override;
    short TxWeekType(const QString& week) override;
    short WriteEEPR(short address, qint32 contents) override;
    short WriteTime(short th, short tm, short dd, short dm, short dy, short dow) override;
    QString ModemRead() override;
    qint32 ModemDial(const QString& telNum) override;
    qint32 ModemGetStatus() override;
    void ModemCancelDial() override;
    short DirectCommand(short id) override;
    qint32 ModemWrite(const QString& chars) override;
    void TakeComPort() override;
    void FreeComPort() override;
    bool InitTerminal(short nComPort, bool bOnline) override;
    void Lock() override;
    void Unlock() override;

    // _DRT74Comm2: indexed properties.
    QString GetActionArr(short ind) const override;
    void SetActionArr(short ind, const QString& value) override;
    QString GetCardArr(short ind) const override;
    void SetCardArr(short ind, const QString& value) override;
    QString GetDateArr(short ind) const override;
    void SetDateArr(short ind, const QString& value) override;
    QString GetEepromLoc(short address) const override;
    void SetEepromLoc(short address, const QString& value) override;
    QString GetTermNoArr(short ind) const override;
    void SetTermNoArr(short ind, const QString& value) override;
    QString GetTimeArr(short ind) const override;
    void SetTimeArr(short ind, const QString& value) override;

    void AboutBox() override;
    void RefuseRegs() override;
    qint32 DeferRegs() override;
    bool AnswerRegs(qint32 number, bool taken) override;
    qint32 Invoke(qint32 dispid, const QVariantList& args = {},
                  QVariant* result = nullptr) override;
    void DoPropExchange(QVariantMap& bag, bool loading) override;
    QWidget* Widget() override { return this; }

    // The persisted properties back to their defaults.
    void OnResetState();
    // The "Properties" verb: the property page in a modal frame.
    void ShowProperties();

    // Link layer and port ownership.
    enum OpenResult : short
    {
        kOpened = 0,
        kDeviceNotOpened = -1,
        // The device is there and free, but the line refused the baud rate.
        kBaudRefused = -3,
    };
    OpenResult OpenComm(short index);
    // True when an open port was closed.
    bool CloseComm();
    bool OpenBackupFile();
    void CloseBackupFile();
    void StartCheckPort();
    // The re-open timer (id 1) closes the port, waits, and opens it again.
    void OnTimer(int id);
    void WriteDebugLine(const QString& text, bool toFile);
    RT74Link& Link() { return m_link; }
    SerialPort& Port() { return m_port; }
    QString DebugLogPath() const;
    int ReopenInterval() const;
    bool IsPolling() const { return m_hCheckPort.IsRunning(); }
    // A block's SOH was seen and the block not yet answered.
    bool IsBlockPending() const
    {
        return m_reception.CurrentStage() != BlockReception::Stage::Idle;
    }
    // The pending block is read whole and waits for its answer.
    bool IsBlockRead() const { return m_reception.Waiting() != 0; }

    // Registration reception.
    // The block after the SOH, on the polling thread (a stop ends it as a time-out in the
    // data). `total`: the line ends counted, -1 when the block failed before STX.
    RT74Comm2Code::ReceivedBlock ReceiveBlock(qint32& total);
    // Interface thread: announces block `number` by RxRegs and takes the host's decision. 0 good
    // block; 1 no port, not ready, refused by the host (RefuseRegs), or the block is no longer
    // waiting (answered, out of time).
    long OnRegistracije(qint32 number);
    void OnModemMsg(qint32 code);

    // Modem dialling (CRT74CommCtrlModem.cpp). Tests shorten the dial: at most `rounds` reads
    // of the modem's answer, `pauseMs` apart; invokable, as SetHandshakeTries.
    Q_INVOKABLE void SetDialTiming(int rounds, int pauseMs);
    // The tries the terminal's answer to SOH gets (RT74Link::SetHandshakeTries), for tests;
    // invokable, so a host's tests reach it through the widget of the loaded control.
    Q_INVOKABLE void SetHandshakeTries(int tries, int slowTries)
    {
        m_link.SetHandshakeTries(tries, slowTries);
    }
    // The reopen timer's pause, for tests; kReopenPauseMs unless set.
    void SetReopenPause(int ms) { m_nReopenPauseMs = ms; }
    bool IsDialling() const { return m_bDialing; }

    short DrawState() const { return m_nDrawState; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // The causes of a file error, each with its text in the control's error event.
    enum FileCause : int
    {
        kCauseGeneric = 1,
        kCauseFileNotFound = 2,
        kCauseBadPath = 3,
        kCauseTooManyOpenFiles = 4,
        kCauseAccessDenied = 5,
        kCauseInvalidFile = 6,
        kCauseRemoveCurrentDir = 7,
        kCauseDirectoryFull = 8,
        kCauseBadSeek = 9,
        kCauseHardIO = 10,
        kCauseSharingViolation = 11,
        kCauseLockViolation = 12,
        kCauseDiskFull = 13,
        kCauseEndOfFile = 14,
    };
    // The text of a file-error cause (kCauseGeneric to kCauseEndOfFile; any other number has
    // a text of its own).
    static QString FileErrorText(int cause);
    // The file-error cause of a system error code.
    static FileCause FileErrorCause(int systemError);

signals:
    void ErrMessage();
    void RxRegs(short recNo);
    void ModemMsg(qint32 res);
    void Click();
    void DblClick();
    void Error(qint32 scode, const QString& description, qint32 helpContext, bool* cancelDisplay);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The command frame: the polling thread paused, the port lock held and m_bCommand set, all
    // undone on every way out.
    class CommandFrame;

    // A command that is only its handshake: busy 1, else the handshake's result.
    short HandshakeOnly(char letter);
    // Table read-out ('v', 'w', 's'): busy 1, the handshake's result, or the table codes.
    short RxTable(char letter);
    // Evaluates an accepted element block in SrlBuffer and answers it.
    short TakeIdElement();
    // Sends `block` (ETX included) by TxBlock after the handshake `letter`.
    short TxTableBlock(char letter, const QByteArray& block);
    void CheckPort();
    // Polling thread, port lock held, SOH just read: the block read, announced and answered.
    void ReadPendingBlock();
    // Polling thread: until the block's decision or its bound, or the terminal sends again.
    // The answer, or nullopt when the terminal began another block first.
    std::optional<BlockReception::Answer> AwaitDecision();
    // Polling thread, port lock not held: until woken, for at most `ms`.
    void AwaitWake(int ms);
    // A bad block, on the interface thread: ErrCode and ErrMessage.
    void ReportBadBlock(RT74Comm2Code::ReceivedBlock result);
    // One character of a block: up to 20 short tries, none once the polling thread is to stop.
    unsigned char RxBlockCH();
    // A dial runs, or the host awaits the answer to its ModemWrite: the polling thread and the
    // terminal commands keep off the line.
    bool ModemOwnsLine() const;
    void DialThread(quint64 serial);
    // Interface thread: the dial thread of `serial` ended with `code`.
    void OnDialEnded(quint64 serial, qint32 code);
    // Ends a running dial and joins its thread; true when one ran.
    bool StopDial();
    // StopDial with m_dialThreadLock held.
    bool StopDialLocked();
    // The pause between two reads of the answer; false when the dial was cancelled.
    bool DialPause();
    // The port lock for a modem exchange on the calling thread; false when it is busy.
    bool LockForModem(bool& taken);
    // The port lock for the polling thread: false when the thread is told to stop first.
    bool LockForPolling();
    // Joins the polling thread, then writes the lines it left.
    void StopCheckPort();
    // Until the line is free for a command: no block in progress, the reception window over.
    // On the interface thread a block waiting behind the call is announced here. False when the
    // wait ran out
    // or the caller holds the port lock already.
    bool AwaitLine();
    // No block in progress and no reception window open.
    bool LineFree() const;
    void ReserveLine(qint64 ms);
    void SetDrawState(short state);
    void FireError(qint32 scode, const QString& description, qint32 helpContext);
    // An answered block's lines and the file they go to, named as at the answer.
    struct BlockLines
    {
        QString path;
        QByteArray text;
    };
    // After the ACK, on the thread that gave it: the lines to the polling thread, or written here
    // when it does not run.
    void QueueLines(BlockLines lines);
    // Writes the queued lines in order, each block with its own flush, and raises the file error
    // of each that fails on the interface thread. `polling`: the polling thread, which stops
    // waiting for the file lock once told to stop and leaves the rest to StopCheckPort.
    void WriteQueuedLines(bool polling);
    bool LinesQueued();
    // File lock held: the lines, retried once after a pause. 0 or the system error.
    int WriteLines(const BlockLines& lines);
    // 0, or the system error of the append or of its flush; `appended` tells a retry that only
    // the flush is left.
    int AppendToFile(const QString& path, const QByteArray& text, bool& appended);
    void FillSlot(int slot, const QByteArray& record);
    void OnOwnerThread(std::function<void()> call);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A trace line that also goes to the debug log file.
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // One user at a time, under m_fileWriteLock: the polling thread while it runs, else the
    // thread that answers a block or joins the polling thread (and InitTerminal, DestroyTerminal).
    std::mutex m_fileWriteLock;
    AppendFile m_fileRegs;
    QString m_regsPath;
    QFile m_fileLog;
    QString m_strPortName;
    // Made with the control and kept until it ends, so that no thread waits on a freed lock.
    std::unique_ptr<CSyncLock> m_pPortLock;
    std::unique_ptr<CSyncLock> m_pFileLock;
    // Named for whoever looks at the process's threads (and for the tests of its cost). It runs
    // while m_bRunCheckPort holds, which the commands read too.
    WorkerThread m_hCheckPort{QStringLiteral("rt74-checkport")};
    std::atomic<bool> m_bRunCheckPort{false};
    // The block in progress: the polling thread and the commands keep off the port until it is
    // answered.
    BlockReception m_reception;
    // Wakes the polling thread: a command wants the port, the host decided, the thread is to stop.
    WakeSignal m_wake;
    // Guards m_fileQueue and m_bPollingWrites.
    std::mutex m_blockWakeLock;
    // Answered blocks' lines not yet written, oldest first.
    std::deque<BlockLines> m_fileQueue;
    // The polling thread runs and writes what is queued.
    bool m_bPollingWrites = false;
    // Steady-clock milliseconds until which the commands leave the line to reception.
    std::atomic<qint64> m_nReservedUntil{0};
    // Interface thread: the block RxRegs announces (0: none), and what its handler said.
    qint32 m_nAnnouncing = 0;
    bool m_bRefused = false;
    bool m_bDeferred = false;
    // Polling thread: a run of blocks refused as too long is noted once.
    bool m_bOverLongNoted = false;
    // Guards the properties and the arrays.
    mutable QMutex m_data;
    std::array<QString, kRecordSlots> m_cardArr;
    std::array<QString, kRecordSlots> m_dateArr;
    std::array<QString, kRecordSlots> m_timeArr;
    std::array<QString, kRecordSlots> m_actionArr;
    std::array<QString, kRecordSlots> m_termNoArr;
    std::array<QString, kEepromSlots> m_eepromLoc;
    std::atomic<bool> m_bDialing{false};
    // Guards the debug log.
    std::mutex m_csLog;

    QString m_asciiFileName;
    QString m_currDaytype;
    QString m_currWeektype;
    QString m_dayOfWeek;
    short m_errCode = 0;
    QString m_firmware;
    short m_IDTCurrRx = 0;
    QString m_IDTElement;
    QString m_IDTNum;
    short m_IDTPrevRx = -1;
    QString m_inBuffer;
    QString m_RTC;
    QString m_termMessage;
    qint32 m_total = 0;
    std::atomic<bool> m_workOnLine{true};
    std::atomic<bool> m_ready{true};
    std::atomic<qint32> m_baudRate{9600};

    QString m_strDial;
    // Guards m_pDialThread and m_nDialSerial: a dial is started, joined and ended from any thread.
    std::mutex m_dialThreadLock;
    // Runs while m_bDialing holds, which the commands read too.
    WorkerThread m_pDialThread{QStringLiteral("rt74-dial")};
    // Counts the dials: an outcome that arrives after its dial was cancelled or followed by
    // another is dropped.
    quint64 m_nDialSerial = 0;
    int m_nReopenPauseMs = kReopenPauseMs;
    int m_nDialRounds = 120;
    int m_nDialPauseMs = 1000;
    // Wakes the dial thread's pause when the dial is cancelled; guards nothing else.
    std::mutex m_dialWakeLock;
    std::condition_variable m_dialWake;
    // Steady-clock milliseconds until which an answer to ModemWrite is awaited.
    std::atomic<qint64> m_nAnswerUntil{0};
    std::atomic<short> m_nPortIndex{0};
    SerialPort m_port;
    RT74Link m_link{m_port};
    qint32 m_fatalResetNum = 0;
    qint32 m_resertNum = 0;
    short m_dipSwitch = -1;
    bool m_bEarlyAck = false;
    std::atomic<short> m_nDrawState{0};
    std::atomic<bool> m_bModified{false};
    // Between InitTerminal and DestroyTerminal.
    std::atomic<bool> m_bInitialised{false};
    QTimer m_reopenTimer;
    const QEvent::Type m_regMessage;
};
