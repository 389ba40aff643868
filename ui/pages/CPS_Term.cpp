#include "ui/pages/CPS_Term.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/app/SheetCommands.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/StationProtocol.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_Terminal.h"
#include "platform/Trace.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPP_VirtualTerminal.h"

#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

struct CPS_Term::StationJobs
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    // The page commands run one at a time, as they did on the interface thread: a table
    // read-out is not mixed with another station's command.
    std::mutex commands;

    // Held by the work while it may still run; its release ends it.
    std::shared_ptr<void> Begin()
    {
        {
            const std::lock_guard guard(lock);
            ++running;
        }
        return std::shared_ptr<void>(nullptr, [this](void*) {
            {
                const std::lock_guard guard(lock);
                --running;
            }
            ended.notify_all();
        });
    }
    void WaitEnded()
    {
        std::unique_lock guard(lock);
        ended.wait(guard, [this] { return running == 0; });
    }
};

CPS_Term::CPS_Term(QWidget* parent, C_ZelComm2Doc* doc)
    : QTabWidget(parent), m_stationJobs(std::make_shared<StationJobs>()), m_pDoc(doc)
{
    setObjectName("Term");
    setUsesScrollButtons(true);
}

CPS_Term::~CPS_Term()
{
    if (m_pDoc->TermSheet() == this)
        m_pDoc->SetTermSheet(nullptr);
    // The pages and their controls go after this: a command still asking a terminal ends first
    // (within the control's own time-outs).
    m_stationJobs->WaitEnded();
}

bool CPS_Term::AddPages()
{
    for (C_Terminal* terminal : m_pDoc->PageTerminals()) {
        CPP_VirtualTerminal* page = terminal->CreatePage(m_pDoc);
        if (!page)
            continue;
        addTab(page, tr("Term"));
        m_pageTerminals.push_back(terminal);
    }
    return true;
}

bool CPS_Term::InitPages(const std::function<void(const QString&)>& showStep)
{
    for (int i = 0; i < count(); ++i) {
        CPP_VirtualTerminal* page = Page(i);
        if (showStep)
            showStep(tr("Initialising terminal page number ") +
                     QString::asprintf("%d, ( %s )", i, qPrintable(page->GetTypeText())));
        setCurrentIndex(i);
        page->Init(i);
    }
    for (int i = 0; i < count(); ++i)
        Page(i)->SetOnline(m_pDoc->Online());
    m_pDoc->SetTermSheet(this);
    return true;
}

std::function<void()> CPS_Term::OnTermRequest(C_TcpRequest& request)
{
    qCDebug(lcTrace) << QStringLiteral("Computer: %1").arg(request.PeerAddressText())
                     << request.m_strRequest;
    emit requestStarted(request.PeerAddressText());
    if (RunSheetCommand(request, *m_pDoc)) {
        emit requestFinished();
        return {};
    }
    const QList<CPP_TermRT74*> pages = PagesOf(request);
    if (pages.isEmpty()) {
        if (!request.SendErrorReply(StationProtocol::kNoTerminal))
            qCDebug(lcTrace, "Error:  send() failed.");
        emit requestFinished();
        return {};
    }
    // Every page command reaches the terminal through the page's control, which serves any
    // thread: the command waits for the terminal, its line (a block in progress, an answer still
    // due, the port lock) or its modem off the interface thread.
    QPointer<CPS_Term> sheet(this);
    return [pages, &request, sheet, jobs = m_stationJobs, running = m_stationJobs->Begin()] {
        {
            const std::lock_guard one(jobs->commands);
            for (CPP_TermRT74* page : pages)
                page->OnStationRequest(request);
        }
        // The sheet waits for `running`: it is still there.
        QMetaObject::invokeMethod(
            sheet.data(), [sheet] { emit sheet->requestFinished(); }, Qt::QueuedConnection);
    };
}

QList<CPP_TermRT74*> CPS_Term::PagesOf(const C_TcpRequest& request) const
{
    QList<CPP_TermRT74*> pages;
    const int count = std::min(this->count(), int(m_pageTerminals.size()));
    for (int i = 0; i < count; ++i) {
        // The terminal number of the stations is the COM port; a network terminal has none.
        const auto* terminal = dynamic_cast<const C_SerialTerm*>(m_pageTerminals[size_t(i)]);
        auto* page = qobject_cast<CPP_TermRT74*>(widget(i));
        if (terminal && page && terminal->m_nComPort >= 0 &&
            terminal->m_nComPort == int(request.m_nTermNo))
            pages << page;
    }
    return pages;
}

void CPS_Term::ShowPushedRegistration(const C_Terminal& terminal, const C_Registration& reg)
{
    for (int i = 0; i < count(); ++i) {
        if (m_pageTerminals[size_t(i)] != &terminal)
            continue;
        CPP_VirtualTerminal* page = Page(i);
        page->DispLastReg(reg);
        page->CountDownBuffered();
        page->CountRegistration();
    }
}

CPP_VirtualTerminal* CPS_Term::Page(int index) const
{
    return qobject_cast<CPP_VirtualTerminal*>(widget(index));
}
