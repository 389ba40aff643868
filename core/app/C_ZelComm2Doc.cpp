#include "core/app/C_ZelComm2Doc.h"

#include "core/app/AppUi.h"
#include "core/app/C_ZelComm2App.h"
#include "core/log/CF_LogMain.h"
#include "core/station/ITermSheet.h"
#include "core/station/Messages.h"
#include "core/station/TcpThread.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Desktop.h"
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/CDB_SQLServer2.h"
#include "core/targets/CDB_User.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "core/targets/TargetOpener.h"
#include "core/terminals/C_Terminal.h"
#include "core/terminals/ITerminalPage.h"
#include "core/terminals/TerminalSettings.h"
#include "core/terminals/TerminalStatusText.h"
#include "platform/Clock.h"
#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/Profile.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"
#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kDatabases = QStringLiteral("Databases");
const QString kPhotograph = QStringLiteral("Photograph");
// Rows the registrations list can keep without slowing the intake.
constexpr int kMaxListRegs = 100000;

struct Target
{
    const char* useKey;
    // Connection text: `odbcKey` names the ODBC data source to use when `odbcFlag` is 1.
    const char* odbcFlag;
    const char* odbcKey;
    const char* textKey;
};

// In target order: Access MDB, SQL Server, SQL Server2, SQL Server3, USER Database.
const Target kTargetKeys[C_ZelComm2Doc::kTargets] = {
    {"Access MDB Use", "Access MDB ODBC", nullptr, "Access MDB"},
    {"SQL Server Use", "SQL Server ODBC", nullptr, "SQL Server"},
    {"SQL Server2 Use", nullptr, nullptr, "SQL Server2"},
    {"SQL Server3 Use", nullptr, nullptr, "SQL Server3"},
    {"USER Database Use", nullptr, nullptr, "USER Database"},
};

// A pass of the intake over registrations. No box runs its event loop in it: its boxes are held
// until it and the passes it ran are through, then shown once the depth is down again, so that a
// pass started in a box's events is one of its own and nothing of this one runs after it.
class IntakePass
{
public:
    explicit IntakePass(int& depth) : m_depth(depth) { ++m_depth; }
    ~IntakePass() { --m_depth; }
    IntakePass(const IntakePass&) = delete;
    IntakePass& operator=(const IntakePass&) = delete;

private:
    // Ends after the destructor's body.
    const MessageBox::Hold m_boxes;
    int& m_depth;
};

// The data source names used when the ODBC flag of targets 1 and 2 is set.
const char* const kOdbcNames[2] = {"ZelRep", "ZelODBC"};

// The buffer table of each target, in target order.
const QString kBufferTables[C_ZelComm2Doc::kTargets] = {
    QStringLiteral("[Regs_MDB]"), QStringLiteral("[Regs_SQL]"), QStringLiteral("[Regs_SQL_2]"),
    QStringLiteral("[Regs_SQL_3]"), QStringLiteral("[Regs_USER]")};

std::unique_ptr<CDB_Virtual> CreateWriter(int index, const QString& text)
{
    switch (index) {
    case 0:
        return std::make_unique<CDB_Desktop>();
    case 1:
        return std::make_unique<CDB_SQLServer>(text);
    case 2:
        return std::make_unique<CDB_SQLServer2>(text, 0);
    case 3:
        return std::make_unique<CDB_SQLServer2>(text, 1);
    default:
        return std::make_unique<CDB_User>(Profile::GetString(kDatabases, "USER Database Parse"));
    }
}

QString TargetConnectionText(int index)
{
    const Target& t = kTargetKeys[index];
    if (t.odbcFlag && Profile::GetInt(kDatabases, t.odbcFlag, 1) == 1)
        return QString::fromLatin1(kOdbcNames[index]);
    return Profile::GetString(kDatabases, t.textKey);
}

} // namespace

C_ZelComm2Doc::C_ZelComm2Doc(AppUi& ui) : m_ui(ui) {}

C_ZelComm2Doc::~C_ZelComm2Doc()
{
    // The writers' threads tell the document what they did: they end before any of it goes.
    for (std::unique_ptr<WriterFeed>& feed : m_pFeed)
        feed.reset();
    StopListener();
}

void C_ZelComm2Doc::SetStartText(const QString& text)
{
    m_ui.SetStartText(text);
}

bool C_ZelComm2Doc::OnNewDocument()
{
    m_pLog.reset();
    m_hRegMutex = std::make_unique<NamedMutex>(kRegMutexName);
    m_ui.CreateStartSplash();
    SetStartText(QCoreApplication::translate("C_ZelComm2Doc", "Tallyx is starting ..."));
    m_bClosing = false;
    m_bIntakeClosed = false;
    DeleteWriters();

    QThread::currentThread()->setPriority(Profile::GetInt(kSettings, "Time Critical", 0) == 1
                                              ? QThread::TimeCriticalPriority
                                              : QThread::HighestPriority);

    SetStartText(QCoreApplication::translate("C_ZelComm2Doc", "Opening LOG file ..."));
    m_pLog = std::make_unique<CF_LogMain>();
    m_pLog->m_log.Open(CF_LogMain::DefaultPath());

    ProbeComPorts(m_setComPorts);

    while (TerminalSettings::Count() == 0) {
        const AppUi::SheetResult result = m_ui.RunOptionsSheet(*this);
        if (result == AppUi::SheetResult::Cancelled)
            m_ui.PostQuit();
        if (result != AppUi::SheetResult::Confirmed)
            break;
    }

    m_bOnline = Profile::GetInt(kSettings, "RT74Online", 1) != 0;

    SetStartText(QCoreApplication::translate("C_ZelComm2Doc", "Starting TCP/IP thread ..."));
    const int port = Profile::GetInt(kSettings, "TCP Port", 15027);
    m_nTcpPort = std::uint16_t(port >= 1 && port <= 65535 ? port : 15027);
    g_nTcpPort = m_nTcpPort;

    m_nListMaxRegs = Profile::GetInt(kSettings, "ListMaxRegs", 100, 1, kMaxListRegs);

    CreateTerminals();
    LoadPictureSettings();
    InitIdleAlert();

    SetStartText(QCoreApplication::translate("C_ZelComm2Doc", "Opening databases ..."));
    OpenDatabases();
    ReadJournal();

    // The listener may acknowledge a push at once, and the push's line needs the file.
    const bool monthly = Profile::GetInt(kSettings, "RegFile monthly", 1) == 1;
    m_pLog->m_log.OpenOcxFile(TerminalStatusText::RegistrationsFile(
        C_ZelComm2App::RegistrationsFolder(), monthly, Clock::Now()));

    // A listener left from a start without clean-up ends before the new one starts.
    StopListener();
    m_callUi.Reopen();
    m_sockListen.Reset();
    m_hTcpThread =
        std::make_unique<WorkerThread>(QStringLiteral("TCP listener"), QThread::LowestPriority);
    m_hTcpThread->Start([this] { TcpThread(this); });
    // The restart is done: the new pages' workers may refresh their status again.
    m_bRestart = false;
    // Once the view, its pages and the listener run.
    QMetaObject::invokeMethod(
        &m_drainContext, [this] { ReplayJournal(); }, Qt::QueuedConnection);
    return true;
}

void C_ZelComm2Doc::AddPage(ITerminalPage* page)
{
    m_vecPages.push_back(page);
}

void C_ZelComm2Doc::RemovePage(ITerminalPage* page)
{
    std::erase(m_vecPages, page);
}

void C_ZelComm2Doc::OnOnline()
{
    m_bOnline = !m_bOnline;
    for (ITerminalPage* page : m_vecPages)
        page->SetOnline(m_bOnline);
    // A page that switches online on its own has no view to update.
    m_ui.UpdateOnlineView();
}

void C_ZelComm2Doc::CreateTerminals()
{
    for (StoredTerminal& stored : ReadStoredTerminals()) {
        const int i = stored.key;
        std::unique_ptr<C_Terminal> terminal = std::move(stored.terminal);
        if (!terminal->IsValid()) {
            // Not served, and kept in the settings as it is stored until the user changes it.
            const QString text =
                QStringLiteral("Controller %1 (%2) is not served: its stored settings hold a "
                               "value this program cannot use.\nIt stays in the configuration "
                               "until it is changed or removed.")
                    .arg(i + 1)
                    .arg(terminal->GetTypeName());
            m_pLog->LogStatus(QString(text).replace('\n', ' '));
            MessageBox::Show(text, MessageBox::Icon::Warning);
            continue;
        }
        m_pLog->LogTerminal(i, terminal->GetTypeName() + QStringLiteral(" - ") +
                                   terminal->GetParams());
        m_vecTerminals.push_back(std::move(terminal));
    }
    for (const std::unique_ptr<C_Terminal>& terminal : m_vecTerminals) {
        const int type = terminal->m_nType;
        if (type == C_Terminal::kSerial || type == C_Terminal::kModem || type == C_Terminal::kTcp)
            m_vecPageTerminals.push_back(terminal.get());
    }
}

void C_ZelComm2Doc::LoadPictureSettings()
{
    m_bPictureUse = Profile::GetInt(kPhotograph, "Photo Use", 0) != 0;
    if (!m_bPictureUse) {
        m_bPictureShow = false;
        return;
    }
    m_strPictureDB = Profile::GetString(kPhotograph, "Database");
    m_bPictureDocked = Profile::GetInt(kPhotograph, "Docked", 0) != 0;
    m_bPictureShow = Profile::GetInt(kPhotograph, "Show", 0) != 0;
    const int left = Profile::GetInt(kPhotograph, "tx", 390);
    const int top = Profile::GetInt(kPhotograph, "ty", 0);
    const int right = Profile::GetInt(kPhotograph, "bx", 640);
    const int bottom = Profile::GetInt(kPhotograph, "by", 300);
    if (left > 640 || top > 480 || right > 800 || bottom > 600 || left < 0 || top < 0 ||
        right < 0 || bottom < 0)
        m_rectPicture = QRect(390, 0, 640 - 390, 300);
    else
        m_rectPicture = QRect(left, top, right - left, bottom - top);
}

void C_ZelComm2Doc::InitIdleAlert()
{
    m_bShowIdleAlert = Profile::GetInt(kSettings, "ShowIdleAlert", 0) != 0;
    m_ui.CreateIdleAlertWnd(m_bShowIdleAlert);
}

void C_ZelComm2Doc::OpenDatabases()
{
    for (int i = 0; i < kTargets; ++i)
        m_bUse[i] = Profile::GetInt(kDatabases, kTargetKeys[i].useKey, 0);
    const QString buffer = CDB_Buffer::ConnectionText();
    OpenJournal(buffer);
    std::vector<TargetOpener::Job> openings;
    for (int i = 0; i < kTargets; ++i) {
        if (m_bUse[i] != 1)
            continue;
        const QString text = TargetConnectionText(i);
        // m_strDSN keeps the order SQL Server, SQL Server2, SQL Server3, Access MDB, USER Database.
        m_strDSN[i == 0 ? 3 : i == 4 ? 4 : i - 1] = text;
        SetStartText(QCoreApplication::translate("C_ZelComm2Doc", "Starting database: ") +
                     ConnectionText::WithoutPasswords(text));

        std::unique_ptr<CDB_Virtual> writer = CreateWriter(i, text);
        writer->m_strConnection = text;
        writer->m_pBuffer->m_strTable = kBufferTables[i];
        // The worker's notes (refused and dropped rows) go to the program log; the writers go
        // before the log at the clean-up.
        CF_LogMain* log = m_pLog.get();
        if (log)
            writer->SetLogHook([log](const QString& line) { log->LogPack(line); });
        // The first writes open connections of their own: this one only describes the target.
        openings.push_back([target = writer.get(), text, sql = i >= 1 && i <= 3] {
            if (sql) {
                DbConnection check;
                // A server that stopped answering would hold a second opening as long again.
                if (CDB_SQLServer::CheckNewSP(check, text) == -1 && check.LastCallCut()) {
                    target->ReportUnopened(check.LastError(), true);
                    return;
                }
            }
            target->Probe(true);
        });
        writer->m_pBuffer->Open(buffer, true);
        m_pDBThread[i] = writer->StartWorker(i == 3 ? QStringLiteral("SQL Server3") : QString());
        m_pDB[i] = std::move(writer);
        if (log)
            log->m_log.LogDatabase(i + 1, text);
    }
    m_pOpener = std::make_unique<TargetOpener>(std::move(openings));
}

WriterFeed* C_ZelComm2Doc::FeedOf(int target)
{
    CDB_Virtual* writer = m_pDB[target].get();
    std::unique_ptr<WriterFeed>& feed = m_pFeed[target];
    if (feed && (!writer || &feed->Writer() != writer))
        feed.reset();
    // A writer without a worker has only its buffer, which takes its rows at once.
    if (feed || !writer || !writer->m_pThread)
        return feed.get();
    // The journal is looked up at each call, as the pages do: the clean-up ends the writers'
    // threads before the journal goes.
    feed = std::make_unique<WriterFeed>(
        *writer,
        [this, target](const std::vector<qint64>& ids) {
            if (RegJournal* journal = m_pJournal.get())
                journal->MarkUnderWay(ids, target);
        },
        [this, target](const std::vector<WriterFeed::Item>& taken,
                       const std::vector<WriterFeed::Item>& refused) {
            std::vector<qint64> ids;
            for (const WriterFeed::Item& item : taken)
                if (item.journalId != 0)
                    ids.push_back(item.journalId);
            if (RegJournal* journal = m_pJournal.get())
                journal->Confirm(ids, target, m_nUsedTargets);
            if (refused.empty())
                return;
            const bool lost = std::any_of(refused.begin(), refused.end(),
                                          [](const auto& item) { return item.journalId == 0; });
            const C_Registration first = refused.front().reg;
            QMetaObject::invokeMethod(
                &m_drainContext,
                [this, lost, first] {
                    if (lost)
                        Panic();
                    else
                        ReportUnwritten(first);
                },
                Qt::QueuedConnection);
        });
    return feed.get();
}

int C_ZelComm2Doc::UsedTargets() const
{
    int used = 0;
    for (int t = 0; t < kTargets; ++t)
        if (m_pDB[t])
            used |= 1 << t;
    return used;
}

bool C_ZelComm2Doc::HandToWriter(int target, const std::vector<C_Registration*>& regs,
                                 const std::vector<qint64>& ids)
{
    CDB_Virtual* writer = m_pDB[target].get();
    if (!writer || regs.empty())
        return true;
    m_nUsedTargets = UsedTargets();
    if (WriterFeed* feed = FeedOf(target)) {
        // A copy of its own: the writers change what they store.
        std::vector<WriterFeed::Item> items;
        items.reserve(regs.size());
        for (std::size_t i = 0; i < regs.size(); ++i)
            items.push_back({*regs[i], i < ids.size() ? ids[i] : 0});
        feed->Add(std::move(items));
        return true;
    }
    const int used = UsedTargets();
    const std::vector<bool> taken = writer->WriteBlock(regs);
    std::vector<qint64> confirmed;
    bool lost = false;
    for (std::size_t i = 0; i < regs.size(); ++i) {
        const qint64 id = i < ids.size() ? ids[i] : 0;
        if (taken[i]) {
            if (id != 0)
                confirmed.push_back(id);
        } else if (id == 0) {
            lost = true;
        } else {
            ReportUnwritten(*regs[i]);
        }
    }
    if (m_pJournal)
        m_pJournal->Confirm(confirmed, target, used);
    return !lost;
}

void C_ZelComm2Doc::Panic()
{
    if (m_bIntakeClosed)
        return;
    m_bIntakeClosed = true;
    MessageBox::Show(
        QCoreApplication::translate("C_ZelComm2Doc", "PANIC !!!!\nRegistration not writen !"));
    // Held in a pass: the program ends once the box was answered, not under it.
    MessageBox::AfterHeld([this] { m_ui.PostQuit(); });
}

void C_ZelComm2Doc::DeleteWriters()
{
    // Its openings use the writers.
    m_pOpener.reset();
    // What a writer's thread has not taken stays in the journal for the next start.
    for (std::unique_ptr<WriterFeed>& feed : m_pFeed)
        feed.reset();
    // Each writer ends its worker and waits for it.
    for (std::unique_ptr<CDB_Virtual>& writer : m_pDB)
        writer.reset();
    m_pDBThread.fill(nullptr);
}

void C_ZelComm2Doc::SetWriterForTest(int target, std::unique_ptr<CDB_Virtual> writer)
{
    // The thread that feeds the old writer goes first, then the old writer with its worker.
    m_pFeed[target].reset();
    m_pDBThread[target] = nullptr;
    m_pDB[target] = std::move(writer);
    if (m_pDB[target])
        m_pDBThread[target] = m_pDB[target]->m_pThread.get();
}

void C_ZelComm2Doc::SetLogForTest(std::unique_ptr<CF_LogMain> log)
{
    m_pLog = std::move(log);
}

void C_ZelComm2Doc::SetJournalForTest(std::unique_ptr<RegJournal> journal)
{
    m_pJournal = std::move(journal);
}

bool C_ZelComm2Doc::AddRegistration(C_Registration& reg, int displayFormat, bool show,
                                    bool validate, qint64 journalId)
{
    // A held registration refused here stays in the journal for the next start.
    if (m_bIntakeClosed)
        return false;
    const IntakePass pass(m_nIntakeDepth);
    const bool valid = !validate || reg.IsValidDate();
    if (!valid) {
        if (m_pJournal && journalId != 0)
            m_pJournal->Release(journalId);
        if (m_pLog)
            m_pLog->m_log.RegBad();
    } else if (journalId != 0) {
        WriteHeld(reg, journalId);
        if (m_pLog)
            m_pLog->m_log.RegOk();
    } else {
        for (const std::unique_ptr<CDB_Virtual>& writer : m_pDB) {
            if (writer && !writer->Write(reg)) {
                // Not even the buffer took it: nothing more may happen with it, nor with any
                // registration after it.
                Panic();
                return false;
            }
        }
        if (m_pLog)
            m_pLog->m_log.RegOk();
    }

    m_poolRegs.Broadcast(reg);

    if (!show)
        return true;
    m_regLast = reg;
    m_list.AddRow(reg, valid);
    if (valid)
        ApplyDisplayFormat(reg, displayFormat);
    m_list.TrimTo(m_nListMaxRegs);
    if (m_bPictureShow)
        m_ui.ShowPicture(reg);
    return true;
}

void C_ZelComm2Doc::QueueHeldBlock(HeldBlock block)
{
    m_queHeldBlocks.push_back(std::move(block));
    WakeDrain();
}

void C_ZelComm2Doc::WakeDrain()
{
    if (m_bDrainPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &m_drainContext,
        [this] {
            m_bDrainPosted = false;
            StoreQueuedBlocks();
        },
        Qt::QueuedConnection);
}

void C_ZelComm2Doc::StoreQueuedBlocks()
{
    // One pass with the pages' display steps: its boxes come after them.
    const IntakePass pass(m_nIntakeDepth);
    for (;;) {
        std::vector<HeldBlock> blocks;
        // Pages with a block left in the queue: their later blocks wait behind it.
        std::vector<QObject*> waiting;
        for (auto it = m_queHeldBlocks.begin(); it != m_queHeldBlocks.end();) {
            QObject* owner = it->owner.data();
            if (owner && std::find(waiting.begin(), waiting.end(), owner) != waiting.end()) {
                ++it;
                continue;
            }
            // Not yet safe: its page's WakeDrain brings it.
            if (it->hold && !it->hold->Done()) {
                waiting.push_back(owner);
                ++it;
                continue;
            }
            HeldBlock block = std::move(*it);
            it = m_queHeldBlocks.erase(it);
            if (const auto hold = std::move(block.hold)) {
                std::optional<std::vector<qint64>> ids = hold->Wait();
                // Not held: the terminal had a NAK and sends it again.
                if (!ids)
                    continue;
                block.ids = std::move(*ids);
            }
            blocks.push_back(std::move(block));
        }
        if (blocks.empty())
            return;
        if (!AddHeldBlocks(blocks)) {
            // Closing: the journal keeps them for the next start.
            m_queHeldBlocks.clear();
            return;
        }
        for (HeldBlock& block : blocks)
            if (block.owner && block.stored)
                block.stored(block.regs);
    }
}

bool C_ZelComm2Doc::AddHeldBlocks(std::vector<HeldBlock>& blocks)
{
    if (m_bIntakeClosed)
        return false;
    const IntakePass pass(m_nIntakeDepth);
    std::vector<std::vector<bool>> valid(blocks.size());
    std::vector<C_Registration*> good;
    std::vector<qint64> goodIds, badIds;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        HeldBlock& block = blocks[b];
        valid[b].resize(block.regs.size());
        for (std::size_t i = 0; i < block.regs.size(); ++i) {
            const qint64 id = i < block.ids.size() ? block.ids[i] : 0;
            valid[b][i] = block.regs[i].IsValidDate();
            if (valid[b][i]) {
                good.push_back(&block.regs[i]);
                goodIds.push_back(id);
            } else {
                badIds.push_back(id);
            }
        }
    }
    if (m_pJournal && !badIds.empty())
        m_pJournal->Release(badIds);

    // As the writers set it, for the list and the forwarding threads.
    for (C_Registration* reg : good)
        if (!reg->m_bTranGiven)
            reg->SetActionTran();
    // The writers' threads take theirs and store them while this goes on; a writer without one
    // writes to its buffer here.
    for (int t = 0; t < kTargets && !good.empty(); ++t)
        HandToWriter(t, good, goodIds);
    if (m_pLog)
        m_pLog->m_log.RegCount(int(good.size()), int(badIds.size()));
    if (m_pJournal && UsedTargets() == 0 && !goodIds.empty())
        m_pJournal->Release(goodIds);

    for (std::size_t b = 0; b < blocks.size(); ++b) {
        HeldBlock& block = blocks[b];
        for (std::size_t i = 0; i < block.regs.size(); ++i) {
            C_Registration& reg = block.regs[i];
            m_poolRegs.Broadcast(reg);
            m_regLast = reg;
            m_list.AddRow(reg, valid[b][i]);
            if (valid[b][i])
                ApplyDisplayFormat(reg, block.displayFormat);
            if (m_bPictureShow)
                m_ui.ShowPicture(reg);
        }
    }
    m_list.TrimTo(m_nListMaxRegs);
    return true;
}

void C_ZelComm2Doc::StorePushedRegistration(const C_Registration& reg, const C_Terminal* terminal,
                                            qint64 journalId)
{
    std::vector<PushedRegistration> one{{reg, terminal, journalId}};
    StorePushedBlock(one);
}

void C_ZelComm2Doc::StorePushedBlock(std::vector<PushedRegistration>& pushes)
{
    if (m_bIntakeClosed) {
        // The terminals have had their ACK: nothing else would store them.
        for (const PushedRegistration& push : pushes)
            KeepPushedForClose(push.reg, push.journalId);
        return;
    }
    const IntakePass pass(m_nIntakeDepth);
    std::vector<C_Registration*> regs;
    regs.reserve(pushes.size());
    for (PushedRegistration& push : pushes) {
        const C_Registration& reg = push.reg;
        if (m_bPictureShow)
            m_ui.ShowPicture(reg);
        if (push.terminal && m_pTermSheet)
            m_pTermSheet->ShowPushedRegistration(*push.terminal, reg);
        QStringList row = RegistrationListModel::RowTexts(reg, true);
        row[3] = QString::asprintf("%3d", reg.EffectiveAction());
        m_list.AddRow(row);
        regs.push_back(&push.reg);
    }
    m_list.TrimTo(m_nListMaxRegs);
    if (m_pLog)
        m_pLog->m_log.RegCount(int(pushes.size()), 0);

    std::vector<qint64> ids;
    ids.reserve(pushes.size());
    for (const PushedRegistration& push : pushes)
        ids.push_back(push.journalId);
    bool panicked = false;
    for (int t = 0; t < kTargets; ++t) {
        // Not even the buffer took one that nothing holds: the others still get it.
        if (!HandToWriter(t, regs, ids) && !panicked) {
            panicked = true;
            Panic();
        }
    }
    if (m_pJournal && UsedTargets() == 0)
        m_pJournal->Release(ids);
}

void C_ZelComm2Doc::KeepPushedForClose(const C_Registration& reg, qint64 journalId)
{
    QMutexLocker lock(&m_lockKeptPushes);
    m_vecKeptPushes.emplace_back(reg, journalId);
}

void C_ZelComm2Doc::StoreKeptPushes()
{
    std::vector<std::pair<C_Registration, qint64>> kept;
    {
        QMutexLocker lock(&m_lockKeptPushes);
        kept.swap(m_vecKeptPushes);
    }
    for (auto& [reg, journalId] : kept) {
        qCDebug(lcTrace) << "Pushed registration stored at close:" << reg.m_strCard;
        if (m_pLog)
            m_pLog->m_log.RegOk();
        bool written = true;
        for (int i = 0; i < kTargets; ++i) {
            if (m_pDB[i] && !m_pDB[i]->Write(reg)) {
                qCDebug(lcTrace) << "Pushed registration not written at close, target" << i;
                written = false;
            }
        }
        if (written && journalId != 0 && m_pJournal)
            m_pJournal->Release(journalId);
    }
}

bool C_ZelComm2Doc::WriteHeld(C_Registration& reg, qint64 journalId)
{
    bool written = true;
    for (int i = 0; i < kTargets; ++i) {
        if (m_pDB[i] && !m_pDB[i]->Write(reg))
            written = false;
    }
    if (written) {
        if (m_pJournal)
            m_pJournal->Release(journalId);
        return true;
    }
    ReportUnwritten(reg);
    return false;
}

void C_ZelComm2Doc::ReportUnwritten(const C_Registration& reg)
{
    if (m_bUnwrittenReported)
        return;
    m_bUnwrittenReported = true;
    LogNote(QStringLiteral("Buffer database cannot take registration %1; it is kept for the "
                           "next start")
                .arg(reg.m_strCard));
}

namespace {

// Renames a damaged buffer file (or the folder in its place) with its side files to a name with
// the date, never deleting anything; returns the new name, empty when it could not be renamed.
QString SetAsideDamaged(const QString& file)
{
    const QFileInfo info(file);
    const QString stamp = Clock::Now().toString(QStringLiteral("yyyy-MM-dd-hhmmss"));
    QString aside = info.dir().filePath(
        QStringLiteral("%1-damaged-%2.%3").arg(info.completeBaseName(), stamp, info.suffix()));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = info.dir().filePath(QStringLiteral("%1-damaged-%2-%3.%4")
                                        .arg(info.completeBaseName(), stamp)
                                        .arg(n)
                                        .arg(info.suffix()));
    if (!QFile::rename(file, aside) && !QDir().rename(file, aside))
        return {};
    // The side files belong to the old file: a new one must not take them up.
    for (const char* side : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(file + QLatin1String(side)))
            QFile::rename(file + QLatin1String(side), aside + QLatin1String(side));
    return aside;
}

} // namespace

void C_ZelComm2Doc::OpenJournal(const QString& connection)
{
    m_pJournal = std::make_unique<RegJournal>();
    // The first start makes the file with its tables, as every writer's buffer would.
    const QString file = ConnectionText::SqliteFile(connection);
    if (!QFileInfo::exists(file)) {
        CDB_Buffer buffer;
        buffer.Open(connection, true);
    }
    QStringList problems;
    bool opened = m_pJournal->Open(connection);
    if (!opened && m_pJournal->Damaged()) {
        // Gathering goes on with a new buffer; the old file is kept whole for the user.
        const QString why = m_pJournal->Problem();
        const QString aside = SetAsideDamaged(file);
        if (!aside.isEmpty()) {
            CDB_Buffer buffer;
            buffer.Open(connection, true);
            opened = m_pJournal->Open(connection);
            problems << QStringLiteral("%1 The damaged file is kept as %2 and a new buffer "
                                       "database %3 is used; what the old file still holds can "
                                       "be read as the README says.")
                            .arg(why, aside, file);
        }
    }
    if (opened) {
        // The buffers make lost tables again, empty; what they held is gone.
        QStringList missing;
        DbConnection db;
        QStringList tables;
        if (db.Open(connection) && db.TableNames(tables, DbConnection::Views::Without))
            for (const QString& table : CDB_Buffer::TableNames())
                if (!tables.contains(table))
                    missing << table;
        if (!missing.isEmpty())
            problems << QStringLiteral("%1 lacked the tables %2; they are made again, empty.")
                            .arg(file, missing.join(QStringLiteral(", ")));
        CDB_Buffer::SetDamageReported(false);
    } else {
        problems << m_pJournal->Problem() +
                        QStringLiteral(" Registrations are not acknowledged to the terminals "
                                       "(they keep them) until it is mended.");
        // Told once here; the writers' buffers then say nothing more about it.
        CDB_Buffer::SetDamageReported(true);
    }
    // Holds failing while running are told once, and once again when they work.
    CF_LogMain* log = m_pLog.get();
    m_pJournal->SetNotice([log](const QString& problem) {
        const QString text =
            problem.isEmpty()
                ? QStringLiteral("The buffer database takes registrations again.")
                : problem + QStringLiteral(" Registrations are not acknowledged to the terminals "
                                           "(they keep them) until it works again.");
        qCDebug(lcTrace) << text;
        if (log)
            log->LogPack(text.simplified());
        CDB_Buffer::SetDamageReported(!problem.isEmpty());
        if (!problem.isEmpty())
            MessageBox::Post(text, MessageBox::Icon::Warning);
    });
    if (problems.isEmpty())
        return;
    const QString problem = problems.join(' ');
    LogNote(problem);
    MessageBox::Show(problem);
}

void C_ZelComm2Doc::ReadJournal()
{
    m_vecReplay.clear();
    if (m_pJournal)
        m_vecReplay = m_pJournal->Pending();
}

void C_ZelComm2Doc::ReplayJournal()
{
    std::vector<RegJournal::Entry> entries;
    entries.swap(m_vecReplay);
    if (!m_pJournal || entries.empty() || m_bIntakeClosed)
        return;
    const IntakePass pass(m_nIntakeDepth);
    const int used = UsedTargets();
    std::array<std::vector<C_Registration*>, kTargets> regs;
    std::array<std::vector<qint64>, kTargets> ids;
    std::vector<qint64> release;
    int replayed = 0, doubles = 0;
    for (RegJournal::Entry& entry : entries) {
        C_Registration& reg = entry.reg;
        // A bad date was never going to a target; one that every writer has is done.
        if ((entry.validate && !reg.IsValidDate()) ||
            (used != 0 && (entry.confirmed & used) == used) || used == 0) {
            release.push_back(entry.id);
            continue;
        }
        ++replayed;
        QStringList maybeThere;
        for (int t = 0; t < kTargets; ++t) {
            const int bit = 1 << t;
            if (!m_pDB[t] || (entry.confirmed & bit))
                continue;
            regs[t].push_back(&reg);
            ids[t].push_back(entry.id);
            if (entry.underWay & bit)
                maybeThere << QLatin1String(kTargetKeys[t].textKey);
        }
        if (maybeThere.isEmpty())
            continue;
        ++doubles;
        LogNote(QStringLiteral("Registration %1 %2 %3:%4 terminal %5 written again after a stop "
                               "to %6, where its write was under way: possibly a double")
                    .arg(reg.m_strCard, FormatRegDate(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay))
                    .arg(reg.m_nHour, 2, 10, QChar('0'))
                    .arg(reg.m_nMinute, 2, 10, QChar('0'))
                    .arg(int(reg.m_nTermNo))
                    .arg(maybeThere.join(QStringLiteral(", "))));
    }
    m_pJournal->Release(release);
    if (replayed > 0)
        LogNote(QStringLiteral("After a stop, %1 registrations the terminals were told are taken "
                               "go to the targets that lacked them; %2 of them possibly doubles")
                    .arg(replayed)
                    .arg(doubles));
    // The writers' threads take them in blocks; the others here, a block at a time.
    for (int t = 0; t < kTargets; ++t) {
        for (std::size_t from = 0; from < regs[t].size(); from += WriterFeed::kBlockRows) {
            const std::size_t to = std::min(regs[t].size(), from + WriterFeed::kBlockRows);
            HandToWriter(t, {regs[t].begin() + from, regs[t].begin() + to},
                         {ids[t].begin() + from, ids[t].begin() + to});
        }
    }
}

void C_ZelComm2Doc::LogNote(const QString& text)
{
    qCDebug(lcTrace) << text;
    // The log's line kind for the program's own notes, as the workers write theirs; one line.
    if (m_pLog)
        m_pLog->LogPack(text.simplified());
}

bool C_ZelComm2Doc::StoreManualRegistration(C_Registration& reg, int target)
{
    if (m_bIntakeClosed)
        return false;
    const IntakePass pass(m_nIntakeDepth);
    bool written = true;
    if (target >= 0 && target < kTargets && m_pDB[target] && !m_pDB[target]->Write(reg)) {
        Panic();
        written = false;
    }
    if (m_pLog)
        m_pLog->m_log.LogManualReg(reg);
    m_regLast = reg;
    if (m_bPictureShow)
        m_ui.ShowPicture(reg);
    m_poolRegs.Broadcast(reg);
    m_list.AddRow({reg.m_strCard, FormatRegDate(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay),
                   QString::asprintf("%02d:%02d:00", int(reg.m_nHour), int(reg.m_nMinute)),
                   reg.m_strActionTran, QString::asprintf("%3d", int(reg.m_nTermNo))});
    m_list.TrimTo(m_nListMaxRegs);
    return written;
}

void C_ZelComm2Doc::StopListener()
{
    // The listener may be waiting for this thread: it must not wait for it any more.
    m_callUi.Abandon();
    m_sockListen.Shutdown();
    if (m_hTcpThread) {
        // Not abandoned (it uses the document): every wait of its own ends soon after the
        // shut-down, a name lookup is left to end by itself, a filing at close takes 5 s at most.
        m_hTcpThread->Join();
        m_hTcpThread.reset();
    }
}

void C_ZelComm2Doc::Cleanup()
{
    // The paint events below, and every box from here on, let the pages and the listener run.
    m_bIntakeClosed = true;
    // What waits for the drain stays held in the journal for the next start.
    m_queHeldBlocks.clear();
    QThread::currentThread()->setPriority(QThread::LowestPriority);
    m_ui.ProcessPaintEvents();
    m_ui.DestroyIdleAlertWnd();
    if (m_bPictureCreated) {
        m_ui.DestroyPictureWnd();
        m_bPictureCreated = false;
    }
    m_bClosing = true;

    Profile::WriteInt(kPhotograph, "Docked", m_bPictureDocked);
    Profile::WriteInt(kPhotograph, "Show", m_bPictureShow);
    Profile::WriteInt(kSettings, "ShowIdleAlert", m_bShowIdleAlert);
    Profile::WriteInt(kSettings, "RT74Online", m_bOnline);

    // The workers end meanwhile, all at once: a call under way with a server that stopped
    // answering holds the shut-down for one time-out, not one for each.
    for (const std::unique_ptr<CDB_Virtual>& writer : m_pDB)
        if (writer && writer->m_pThread)
            writer->m_pThread->RequestStop();
    // The listener stores pushed registrations through the writers and the log, and the pages
    // drive the terminals: both end before what they use.
    StopListener();
    StoreKeptPushes();
    m_ui.DestroyPages();
    m_vecPages.clear();

    m_vecPageTerminals.clear();
    m_vecTerminals.clear();
    DeleteWriters();
    // Every thread that holds or releases registrations has ended.
    m_pJournal.reset();
    m_setComPorts.clear();
    // The closing line goes last, after every thread that writes to the log has ended.
    m_pLog.reset();
    QThread::currentThread()->setPriority(QThread::NormalPriority);
}

void C_ZelComm2Doc::Restart()
{
    m_bRestart = true;
    Cleanup();
    m_ui.PostRecreateView();
}

void C_ZelComm2Doc::OnCloseDocument()
{
    // The forwarding threads get time to send their "QUIT" only when there are any.
    if (m_poolRegs.StopAll() > 0)
        QThread::msleep(2000);
    if (m_bPictureUse && m_bPictureCreated) {
        m_ui.FloatingPictureRect(m_rectPicture);
        Profile::WriteInt(kPhotograph, "tx", m_rectPicture.left());
        Profile::WriteInt(kPhotograph, "ty", m_rectPicture.top());
        Profile::WriteInt(kPhotograph, "bx", m_rectPicture.left() + m_rectPicture.width());
        Profile::WriteInt(kPhotograph, "by", m_rectPicture.top() + m_rectPicture.height());
    }
    m_ui.ShowCloseNotice();
    Cleanup();
}

void ProbeComPorts(std::set<int>& ports)
{
    for (int n = 1; n <= 49; ++n)
        if (SerialPort::CanOpen(n))
            ports.insert(n);
}
