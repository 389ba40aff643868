#pragma once

#include "core/intake/RegIntake.h"
#include "core/registrations/C_Registration.h"
#include "core/registrations/RegistrationListModel.h"
#include "core/station/C_RegsThreadPool.h"
#include "core/station/IStationHost.h"
#include "core/station/UiCall.h"
#include "core/targets/RegJournal.h"
#include "core/targets/WriterFeed.h"
#include "platform/TcpServerSocket.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScopeGuard>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class AppUi;
class CDB_Virtual;
class TargetOpener;
class CF_LogMain;
class ITermSheet;
class C_ZelComm2Thread;
class C_Terminal;
class ITerminalPage;
class NamedMutex;
class WorkerThread;

// The program's one document: owns all running state, builds it at start-up and after every
// configuration change, and tears it down again.
class C_ZelComm2Doc : public IStationHost
{
public:
    static constexpr int kTargets = 5;

    explicit C_ZelComm2Doc(AppUi& ui);
    virtual ~C_ZelComm2Doc();

    // The start-up sequence.
    bool OnNewDocument();
    // The shut-down at program exit.
    void OnCloseDocument();
    // After the options sheet was confirmed: clean up, rebuild the view, start again.
    void Restart();
    // The tear-down shared by Restart and OnCloseDocument.
    void Cleanup();

    // The one intake of registrations from the terminal pages and the import: validates, stores
    // in every used target, counts, forwards, lists and shows. False when the registration was
    // refused: the intake is closed, or not even a buffer took it (the panic box is shown and
    // the quit posted once it is through); the caller hands on no more.
    // `journalId`: the registration's row in m_pJournal (0: none). A held registration is
    // released once every writer has it; one that a writer could not take even in its buffer
    // stays held for the next start, without the panic. Interface thread only.
    bool AddRegistration(C_Registration& reg, int displayFormat, bool show, bool validate,
                         qint64 journalId = 0);
    // A terminal page's block, held in the journal and answered, waiting to be stored.
    struct HeldBlock
    {
        std::vector<C_Registration> regs;
        // Their rows in the journal; or the journal's hold that makes them safe: the block waits
        // in the queue until it is done (WakeDrain), and goes when it could not be held (the
        // terminal had a NAK).
        std::vector<qint64> ids;
        std::shared_ptr<const RegJournal::Ticket> hold;
        int displayFormat = 0;
        // The page's own display steps, run once the block is stored unless `owner` is gone.
        QPointer<QObject> owner;
        std::function<void(const std::vector<C_Registration>&)> stored;
    };
    // Queues a held block for the drain: one queued call on the interface thread stores every
    // block queued by then together. Interface thread only.
    void QueueHeldBlock(HeldBlock block);
    // A queued block's hold is done: a drain follows on the interface thread. Any thread.
    void WakeDrain();
    // The drain: the queued blocks of all pages go through AddHeldBlocks at once, then each
    // block's display steps run in arrival order; a page's block waits behind its earlier one
    // that is not yet held. One pass: its boxes come once it is through, and a drain posted
    // while they are shown is a pass of its own.
    void StoreQueuedBlocks();
    // Held blocks, as AddRegistration with `show` and `validate` would take each of their
    // registrations in turn, but each writer gets all of them in one WriteBlock and the log one
    // count line. False when they were refused as a whole (the intake is closed): what was not
    // released stays held for the next start. Interface thread only.
    bool AddHeldBlocks(std::vector<HeldBlock>& blocks);
    // A registration that a known network terminal pushed over TCP, as the listener parsed it:
    // shown, shown on the terminal's page, counted, listed and written to every target; not
    // date-checked, not forwarded, and a failing writer does not stop the others. Nothing while
    // the intake is closed (a held one stays in the journal). Released as in AddRegistration.
    // Interface thread only.
    void StorePushedRegistration(const C_Registration& reg, const C_Terminal* terminal,
                                 qint64 journalId = 0);
    // Pushed registrations in arrival order, each taken as StorePushedRegistration takes it, but
    // each writer gets them at once and the log one count line. The written ones are released
    // together; one that a writer could not take stays held. Interface thread only.
    void StorePushedBlock(std::vector<PushedRegistration>& pushes) override;
    // A pushed registration that the terminal has had its "ACK" for but that the close kept from
    // being stored: the clean-up writes it to every target once the listener has ended. Any
    // thread.
    void KeepPushedForClose(const C_Registration& reg, qint64 journalId = 0) override;
    // A registration entered by hand or read from a manual-registrations file: written to the one
    // target `target` when it has a writer, logged, made the last registration, shown, forwarded
    // and listed. False when even the buffer refused it: the panic box is shown and the quit
    // posted once it is through, and the other steps are still done. False at once while the
    // intake is closed.
    // Interface thread only.
    bool StoreManualRegistration(C_Registration& reg, int target);

    // Closed at a PANIC and at the start of the clean-up; the next start-up opens it again.
    bool IntakeClosed() const { return m_bIntakeClosed; }
    // A pass of the intake is under way: whoever called it is on the stack. Its boxes are held
    // until it is through, so no event of the loop runs meanwhile.
    bool IntakeRunning() const { return m_nIntakeDepth > 0; }

    // A terminal page joins the page list when it is created and leaves it when it goes.
    void AddPage(ITerminalPage* page);
    void RemovePage(ITerminalPage* page);
    // The Online command (also given by a page whose terminal's buffer is nearly full): toggles
    // the online flag, tells every page and updates the view.
    void OnOnline();

    void OpenDatabases();
    void CreateTerminals();
    void LoadPictureSettings();
    void InitIdleAlert();

    // Connection texts of the used targets: SQL Server, SQL Server2, SQL Server3, Access MDB,
    // USER Database.
    const std::array<QString, kTargets>& DSNs() const { return m_strDSN; }
    NamedMutex& RegMutex() const override { return *m_hRegMutex; }
    bool Online() const { return m_bOnline; }
    bool Closing() const { return m_bClosing; }
    bool RestartPending() const { return m_bRestart; }
    std::uint16_t TcpPort() const override { return m_nTcpPort; }
    bool PictureCreated() const { return m_bPictureCreated; }
    void SetPictureCreated(bool created) { m_bPictureCreated = created; }
    bool PictureShow() const { return m_bPictureShow; }
    void SetPictureShow(bool show) { m_bPictureShow = show; }
    bool PictureUse() const { return m_bPictureUse; }
    bool PictureDocked() const { return m_bPictureDocked; }
    void SetPictureDocked(bool docked) { m_bPictureDocked = docked; }
    const QRect& PictureRect() const { return m_rectPicture; }
    void SetPictureRect(const QRect& rect) { m_rectPicture = rect; }
    const QString& PictureDB() const { return m_strPictureDB; }
    bool ShowIdleAlert() const { return m_bShowIdleAlert; }
    void SetShowIdleAlert(bool show) { m_bShowIdleAlert = show; }
    CF_LogMain* Log() const override { return m_pLog.get(); }
    // The writer of target `target` (target order); none where the target is not used.
    CDB_Virtual* Writer(int target) const { return m_pDB[target].get(); }
    // Its worker; none for a writer without one.
    C_ZelComm2Thread* Worker(int target) const { return m_pDBThread[target]; }
    const std::array<C_ZelComm2Thread*, kTargets>& Workers() const { return m_pDBThread; }
    TargetOpener* Opener() const { return m_pOpener.get(); }
    RegJournal* Journal() const override { return m_pJournal.get(); }
    RegIntake& Intake() const override { return *m_pIntake; }
    RegistrationListModel& List() { return m_list; }
    const RegistrationListModel& List() const { return m_list; }
    const std::set<int>& ComPorts() const { return m_setComPorts; }
    const std::vector<std::unique_ptr<C_Terminal>>& Terminals() const { return m_vecTerminals; }
    const std::vector<C_Terminal*>& PageTerminals() const override { return m_vecPageTerminals; }
    const std::vector<ITerminalPage*>& Pages() const { return m_vecPages; }
    const C_Registration& LastRegistration() const { return m_regLast; }
    void SetLastRegistration(const C_Registration& reg) { m_regLast = reg; }
    C_RegsThreadPool& RegsPool() { return m_poolRegs; }
    const C_RegsThreadPool& RegsPool() const { return m_poolRegs; }
    int ListMaxRegs() const { return m_nListMaxRegs; }
    // The five Use flags of "Databases", in target order (Access MDB first).
    const std::array<int, kTargets>& Uses() const { return m_bUse; }
    TcpServerSocket& ListenSocket() override { return m_sockListen; }
    ITermSheet* TermSheet() const override { return m_pTermSheet; }
    // The terminal sheet sets itself while it exists.
    void SetTermSheet(ITermSheet* sheet) { m_pTermSheet = sheet; }
    UiCall& CallUi() override { return m_callUi; }

    // For tests only: what they put in the document's place. A writer put in for target `target`
    // replaces the one there with the state that goes with it (its worker, its thread); none
    // takes the target out of use.
    void SetWriterForTest(int target, std::unique_ptr<CDB_Virtual> writer);
    void SetLogForTest(std::unique_ptr<CF_LogMain> log);
    void SetJournalForTest(std::unique_ptr<RegJournal> journal);
    void SetDSNForTest(int index, const QString& text) { m_strDSN[index] = text; }
    void SetOnlineForTest(bool online) { m_bOnline = online; }
    void SetComPortsForTest(const std::set<int>& ports) { m_setComPorts = ports; }
    void SetUseForTest(const std::array<int, kTargets>& use) { m_bUse = use; }
    void SetListMaxRegsForTest(int count) { m_nListMaxRegs = count; }

private:
    // Connection texts of the used targets: SQL Server, SQL Server2, SQL Server3, Access MDB,
    // USER Database.
    std::array<QString, kTargets> m_strDSN;
    std::unique_ptr<NamedMutex> m_hRegMutex;
    bool m_bOnline = true;
    // Read by the pages' worker threads without a lock; only goes from false to true while they
    // run.
    std::atomic<bool> m_bClosing{false};
    std::uint16_t m_nTcpPort = 15027;
    bool m_bPictureCreated = false;
    bool m_bPictureShow = false;
    bool m_bPictureUse = false;
    bool m_bPictureDocked = false;
    // Left, top, right, bottom of the floating photograph window.
    QRect m_rectPicture;
    QString m_strPictureDB;
    bool m_bShowIdleAlert = false;
    // The program log; open from the start-up's log step until the end of the clean-up.
    std::unique_ptr<CF_LogMain> m_pLog;
    // Target writers in target order (Access MDB, SQL Server, SQL Server2, SQL Server3, USER
    // Database); none where the target is not used.
    std::array<std::unique_ptr<CDB_Virtual>, kTargets> m_pDB;
    // The start-up's openings of the targets, off the interface thread; goes before the writers.
    std::unique_ptr<TargetOpener> m_pOpener;
    // The registrations a terminal was told are taken, until every writer has them; in the
    // buffer database. Opened by OpenDatabases, before the listener starts; gone after the
    // clean-up has ended the listener and the pages. Hold and Release from any thread.
    std::unique_ptr<RegJournal> m_pJournal;
    // Decides for every serial block and push what is held in m_pJournal, answered and handed
    // on. Its notes come from the threads that hold and answer: the interface thread writes them.
    const std::unique_ptr<RegIntake> m_pIntake = std::make_unique<RegIntake>(
        [this] { return m_pJournal.get(); },
        [this](const QString& text) { m_callUi.Post([this, text] { LogNote(text); }); });
    // Their workers, owned by the writers.
    std::array<C_ZelComm2Thread*, kTargets> m_pDBThread{};
    // The writers' own threads, for the writers with a worker: the drain hands their rows over
    // and goes on. Gone before the writers.
    std::array<std::unique_ptr<WriterFeed>, kTargets> m_pFeed;
    // The registrations list.
    RegistrationListModel m_list;
    std::set<int> m_setComPorts;
    // Every configured terminal, in configuration order.
    std::vector<std::unique_ptr<C_Terminal>> m_vecTerminals;
    // The serial, modem and network terminals: one terminal page each.
    std::vector<C_Terminal*> m_vecPageTerminals;
    // The terminal pages, in the order of their creation.
    std::vector<ITerminalPage*> m_vecPages;
    C_Registration m_regLast;
    C_RegsThreadPool m_poolRegs;
    std::atomic<bool> m_bRestart{false};
    int m_nListMaxRegs = 100;
    // The five Use flags of "Databases", in target order (Access MDB first).
    std::array<int, kTargets> m_bUse{};
    // The listening socket of the TCP listener; shut down by the clean-up.
    TcpServerSocket m_sockListen;
    // The terminal sheet, set by the view while the sheet exists; station requests go to it.
    ITermSheet* m_pTermSheet = nullptr;
    // The listener's calls onto the interface thread; abandoned by the clean-up before it waits
    // for the listener.
    UiCall m_callUi;

    void SetStartText(const QString& text);
    void StopListener();
    void DeleteWriters();
    // Writes what KeepPushedForClose kept to the targets, before they go.
    void StoreKeptPushes();
    // Opens the buffer database once for the journal (creating it when missing) and reports a
    // damaged one, once.
    void OpenJournal(const QString& connection);
    // The thread of the writer of target `target`, started at its first use; none for a writer
    // without a worker.
    WriterFeed* FeedOf(int target);
    // Bit t for each target t that has a writer.
    int UsedTargets() const;
    // The registrations to the writer of target `target`: on its own thread when it has one,
    // else at once; its confirmations go to the journal. False when the writer refused one that
    // nothing holds (the panic follows).
    bool HandToWriter(int target, const std::vector<C_Registration*>& regs,
                      const std::vector<qint64>& ids);
    // Not even a buffer took a registration that nothing holds: the intake stops.
    void Panic();
    // Reads the rows left in the journal by the last run (before anything new is held).
    void ReadJournal();
    // They go to the writers that had not confirmed them, in blocks; announced as possible
    // doubles only where such a writer's write was under way.
    void ReplayJournal();
    // A held registration to every writer, none stopping the others; released when every
    // writer has it. False when one could not take it.
    bool WriteHeld(C_Registration& reg, qint64 journalId);
    // Once for the run: a held registration some writer could not take stays for the next start.
    void ReportUnwritten(const C_Registration& reg);
    // A note of the document in the program log.
    void LogNote(const QString& text);

    AppUi& m_ui;
    std::unique_ptr<WorkerThread> m_hTcpThread;
    // No registration is taken any more: the program is closing, or its view is being rebuilt.
    bool m_bIntakeClosed = false;
    // Passes of the intake under way (AddRegistration, the drain, pushes, the replay, manual
    // registrations).
    int m_nIntakeDepth = 0;
    // Held blocks of all pages waiting for the drain, in arrival order.
    std::deque<HeldBlock> m_queHeldBlocks;
    std::atomic<bool> m_bDrainPosted{false};
    // The drain's queued call goes with the document.
    QObject m_drainContext;
    QMutex m_lockKeptPushes;
    std::vector<std::pair<C_Registration, qint64>> m_vecKeptPushes;
    // A held registration that some writer could not take has been reported.
    bool m_bUnwrittenReported = false;
    // UsedTargets() as of the last hand-over, for the writers' threads.
    std::atomic<int> m_nUsedTargets{0};
    // Read at the start, replayed once the listener is up.
    std::vector<RegJournal::Entry> m_vecReplay;
};

// Fills the set with the COM ports 1..49 that open.
void ProbeComPorts(std::set<int>& ports);
