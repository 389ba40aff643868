#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/WorkerThread.h"
#include "ui/pages/CPP_VirtualTerminal.h"
#include "ui/pages/CRT74Comm2.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class C_TcpRequest;
class C_Terminal;
class C_ZelComm2Doc;
class QLabel;
class QPushButton;
class RepaintPacer;
class SteadyLabel;

// The page of a serial or network terminal (form 134). It hosts the terminal's serial terminal
// control, opens the port through it, hands every registration the control reports to the
// document, shows the status, the last registration and a counter, collects registrations and
// sets the terminal clock on its timers, and offers Status, Get Data, Send PC time and Pack.
// A network terminal (COM port -1, an address) asks its status over TCP instead.
//
// Threads: the page lives on the interface thread. Its workers (data collection, clock setting,
// the network status exchange) call the control and change the text members under m_lockData,
// and post UpdateData to the interface thread; they never touch a widget. The destructor stops
// and joins them before the control goes.
class CPP_TermRT74 : public CPP_VirtualTerminal
{
    Q_OBJECT
public:
    static constexpr int kTemplate = 134;
    // The port of a network terminal's status exchange.
    static constexpr std::uint16_t kNetworkStatusPort = 15028;
    static constexpr int kNetworkConnectMs = 5000;
    static constexpr int kNetworkReceiveMs = 5000;
    // Above this many waiting registrations an offline program goes online.
    static constexpr int kBufferedForOnline = 6000;
    // The clock sync worker reads the status this many times, this long apart.
    static constexpr int kStatusTries = 3;
    static constexpr int kStatusRetryMs = 2000;
    // The pause between those tries, for tests; kStatusRetryMs unless set.
    static void SetStatusRetryMs(int ms);

    CPP_TermRT74(C_ZelComm2Doc* doc, C_Terminal* terminal, const QString& typeText,
                 const QString& address = QString(), QWidget* parent = nullptr);
    ~CPP_TermRT74() override;

    // The builders of the serial and network pages, for C_Terminal::CreatePage.
    static void InstallPageBuilders();

    bool Init(int index) override;
    bool DispLastReg(const C_Registration& reg) override;
    virtual void SendPCTime();
    virtual void ShowStatus();
    virtual void Pack();
    virtual void GetData();

    bool InitPage(int index, int comPort, int baud);
    // The status through the control; the box of string 1002 on failure when asked.
    bool ReadStatus(bool showErrorBox);
    // The status read of the workers: nothing shown, no box. False also when skipped.
    bool RefreshStatus();
    // Starts the status exchange with the network terminal; its outcome is shown when it ends.
    // False when one is still under way.
    bool ReadNetworkStatus(bool showErrorBox);
    void NetworkStatusFailed(bool showErrorBox);
    // A good block from the control, before the control answers it: held in the journal, or
    // refused (the terminal sends it again) when it cannot be.
    void OnRxRegs(short count);
    void OnErrMessage();
    // The page's own steps for its block once the document has stored it.
    void ShowStoredBlock(const std::vector<C_Registration>& regs);
    void CountDownBuffered() override;
    void CountRegistration() override;
    void ResetCounter();
    void SetOnline(bool online) override;
    QString GetAddress() const override { return m_strAddress; }

    // The text members into the widgets. Interface thread; the workers post it.
    Q_INVOKABLE void UpdateData();
    // The registrations text file follows the month: names the new month's file to the log and
    // the control when the month changed. Interface thread.
    void FollowMonth();

    // Timer 3 reads the status while offline, 4 collects the registrations, 5 sets the clock.
    enum Timer
    {
        kStatusTimer = 3,
        kDataTimer = 4,
        kSyncTimer = 5
    };
    void OnTimer(int id);

    // The workers, with the page as their argument.
    void TimeSyncThread(const WorkerThread& worker);
    void GetDataThread(const WorkerThread& worker);

    // Station requests for this page's terminal (CPP_TermRT74Station.cpp). On the TCP
    // listener's thread, one at a time, while the page lives: the handlers use the control and
    // the request only, and post what the page itself learns. Runs the command and sends the
    // code-only reply when it ends with a nonzero code.
    void OnStationRequest(C_TcpRequest& request);
    // The handler of the request's command (compared case-sensitively): 0 after the handler's
    // own reply, else the code for the code-only reply. An unknown command gets the data reply
    // "UNKNOWN COMMAND" with code 1300.
    int DispatchStationCommand(C_TcpRequest& request);
    // The data reply with `text` and `code`: 0, or 1 when it could not be sent.
    static int TcpSend(C_TcpRequest& request, const QString& text, int code);

    CRT74Comm2& Control() { return m_ctrl; }
    QString RegistrationsFile() const { return m_strRegFile; }
    // Any worker still running (tests).
    bool WorkersRunning() const;

    C_ZelComm2Doc* m_pDoc;
    // Page lock: keeps the log lines and the status refresh of one clock setting together.
    std::recursive_mutex m_cs;
    C_Terminal* m_pTerminal;
    QString m_strAddress;

    // Guards the members below, which the workers and the TCP listener change.
    mutable QMutex m_lockData;
    std::uint8_t m_nLanguage = 0;
    std::int32_t m_nBuffered = 0;
    QDateTime m_timeCounterStart;
    QDateTime m_timeLastReg;
    QString m_strBuffered;
    QString m_strFirmware;
    QString m_strTime;
    QString m_strDay;
    QString m_strName;
    QString m_strCounter;
    QString m_strCounterStart;
    QString m_strLastReg;
    bool m_bBufferedValid = false;

    std::int32_t m_nBaud = -1;
    std::int32_t m_nComPort = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The station command handlers: 0 after their own reply, else the code.
    int CmdSTAT(C_TcpRequest& request);
    int CmdPADA(C_TcpRequest& request);
    int CmdKIDT(C_TcpRequest& request);
    int CmdKIDE(C_TcpRequest& request);
    int CmdWRTM(C_TcpRequest& request);
    int CmdgIDN(C_TcpRequest& request);
    int CmdgIDT(C_TcpRequest& request);
    int CmdgWET(C_TcpRequest& request);
    int CmdgDYT(C_TcpRequest& request);
    int CmdsWEE(C_TcpRequest& request);
    int CmdsDYE(C_TcpRequest& request);
    int CmdsIDE(C_TcpRequest& request);
    int CmdsWET(C_TcpRequest& request);
    int CmdsDYT(C_TcpRequest& request);
    int CmdsIDT(C_TcpRequest& request);
    int CmdgEPR(C_TcpRequest& request);
    int CmdsEPR(C_TcpRequest& request);
    int CmdgREG(C_TcpRequest& request);
    int CmdmINI(C_TcpRequest& request);
    int CmdmCON(C_TcpRequest& request);
    int CmdmDIS(C_TcpRequest& request);
    int CmdgEPT(C_TcpRequest& request);
    int CmdsEPT(C_TcpRequest& request);
    int CmddCMD(C_TcpRequest& request);
    // One element of a single command or of its table command: 0 when the terminal took it,
    // else the code.
    int SendIDElement(const QString& element);
    int SendWeekType(const QString& element);
    int SendDayType(const QString& element);
    int SendEepromWord(const QString& element);
    // Every whole group of `size` characters through `send`, up to the first that fails; "OK"
    // when none did.
    int SendGroups(C_TcpRequest& request, int size, const std::function<int(const QString&)>& send);
    // Reads a table from its start with `receive` and replies with at most `limit` elements,
    // each as `format` gives it from the control.
    int ReadTable(C_TcpRequest& request, short (CRT74Comm2::*receive)(), int limit,
                  QString (*format)(CRT74Comm2& control, int number));
    // "OK" for a control result of 0, else its code.
    int ReplyOk(C_TcpRequest& request, int result);
    // The text of ModemRead after `text` went to the modem.
    int ModemExchange(C_TcpRequest& request, const QString& text);

    struct Status;
    // GetStatus and the status properties; false when GetStatus failed.
    bool QueryStatus(Status& status);
    void MarkStatusFailed();
    // UpdateData now on the interface thread, or posted from any other.
    void ShowData();
    // The same for what every registration changes: at most once a frame.
    void ShowRegistrationData();
    void OnNetworkStatusReply(bool ok, const QByteArray& reply, bool showErrorBox);
    void ArmMonthTimer();
    void LogStatus(const QString& text);
    void LogTimeSet(const QDateTime& oldTime, const QDateTime& newTime);
    void LogTimeSync(const QDateTime& oldTime, const QDateTime& newTime);
    bool Closing() const;

    CRT74Comm2 m_ctrl;
    // The journal's thread answers a block through it once the block is safe; cut when the
    // page goes, after its control has had the last answer.
    class AnswerLink
    {
    public:
        AnswerLink(CRT74Comm2* control, C_ZelComm2Doc* doc) : m_control(control), m_doc(doc) {}
        // The control answers the terminal, and the block waiting for its hold goes on. False
        // when the answer was not sent: too late, or the page is gone.
        bool Answer(qint32 number, bool held);
        void Cut();

    private:
        std::mutex m_lock;
        CRT74Comm2* m_control;
        C_ZelComm2Doc* m_doc;
    };
    std::shared_ptr<AnswerLink> m_pAnswerLink;
    QString m_strRegFile;
    // "RegFile monthly": one registrations file per month.
    bool m_bMonthly = true;
    // InitTerminal succeeded: the port is open.
    bool m_bPortOpen = false;
    // A block refused as too long is in the program log; cleared by the next good block.
    bool m_bOverLongNoted = false;

    SteadyLabel* m_staticLastReg = nullptr;
    SteadyLabel* m_labelFirmware = nullptr;
    SteadyLabel* m_labelTime = nullptr;
    SteadyLabel* m_labelBuffered = nullptr;
    SteadyLabel* m_labelDay = nullptr;
    QLabel* m_labelName = nullptr;
    SteadyLabel* m_labelCounter = nullptr;
    QLabel* m_labelCounterStart = nullptr;
    QPushButton* m_buttonStatus = nullptr;
    QPushButton* m_buttonGetData = nullptr;
    QPushButton* m_buttonSendTime = nullptr;
    // The page's texts change with every registration; they are painted once a frame.
    RepaintPacer* m_pacer = nullptr;

    QTimer m_timerStatus; // timer 3
    QTimer m_timerData;   // timer 4
    QTimer m_timerSync;   // timer 5
    QTimer m_timerMonth;

    WorkerThread m_workerData{QStringLiteral("Page data")};
    WorkerThread m_workerSync{QStringLiteral("Page clock sync")};
    WorkerThread m_workerNetwork{QStringLiteral("Page net status")};
};
