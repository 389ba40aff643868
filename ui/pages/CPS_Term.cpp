/*
 * Builds the tabs for the document's page terminals and routes station requests and pushed
 * registrations to them. AddPages fills the tabs and m_pageTerminals side by side, so an index
 * means the same terminal in both; InitPages then prepares the pages and only afterwards publishes
 * the sheet in the document's m_pTermSheet. OnTermRequest tries the sheet commands first, then the
 * pages by COM port, and otherwise sends an error reply.
 */
#include "ui/pages/CPS_Term.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/StationProtocol.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_Terminal.h"
#include "core/terminals/SheetCommands.h"
#include "platform/Trace.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPP_VirtualTerminal.h"

#include <algorithm>

CPS_Term::CPS_Term(QWidget* parent, C_ZelComm2Doc* doc) : QTabWidget(parent), m_pDoc(doc)
{
    setObjectName("Term");
    setUsesScrollButtons(true);
}

CPS_Term::~CPS_Term()
{
    // Only the sheet that is still registered clears the pointer; one that has since taken its
    // place stays registered.
    if (m_pDoc->m_pTermSheet == this)
        m_pDoc->m_pTermSheet = nullptr;
}

bool CPS_Term::AddPages()
{
    for (C_Terminal* terminal : m_pDoc->m_vecPageTerminals) {
        CPP_VirtualTerminal* page = terminal->CreatePage(m_pDoc);
        // A terminal without a page gets neither a tab nor an entry, which keeps the two lists
        // aligned.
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
        Page(i)->SetOnline(m_pDoc->m_bOnline);
    m_pDoc->m_pTermSheet = this;
    return true;
}

void CPS_Term::OnTermRequest(C_TcpRequest& request)
{
    qCDebug(lcTrace) << QStringLiteral("Computer: %1").arg(request.PeerAddressText())
                     << request.m_strRequest;
    emit requestStarted(request.PeerAddressText());
    // The chain stops at the first handler that takes the request, so the error reply goes out
    // only when both decline, and the trace appears only when that reply fails too.
    if (!RunSheetCommand(request, *m_pDoc) && !RunPageCommand(request) &&
        !request.SendErrorReply(StationProtocol::kNoTerminal))
        qCDebug(lcTrace, "Error:  send() failed.");
    emit requestFinished();
}

bool CPS_Term::RunPageCommand(C_TcpRequest& request)
{
    bool matched = false;
    const int pages = std::min(count(), int(m_pageTerminals.size()));
    for (int i = 0; i < pages; ++i) {
        // The terminal number of the stations is the COM port; a network terminal has none.
        const auto* terminal = dynamic_cast<const C_SerialTerm*>(m_pageTerminals[size_t(i)]);
        auto* page = qobject_cast<CPP_TermRT74*>(widget(i));
        if (!terminal || !page || terminal->m_nComPort < 0 ||
            terminal->m_nComPort != int(request.m_nTermNo))
            continue;
        // The loop goes on after a match: two pages on the same port both run the request.
        matched = true;
        page->OnStationRequest(request);
    }
    return matched;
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
