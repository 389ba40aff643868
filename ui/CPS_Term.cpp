/*
 * Builds the tab sheet from the document's page terminals and then initialises it. AddPages has to
 * run first, because InitPages walks only the tabs that already exist.
 */
#include "ui/CPS_Term.h"

#include "core/C_Terminal.h"
#include "core/C_ZelComm2Doc.h"
#include "ui/CPP_VirtualTerminal.h"

CPS_Term::CPS_Term(QWidget* parent, C_ZelComm2Doc* doc) : QTabWidget(parent), m_pDoc(doc)
{
    setObjectName("Term");
    setUsesScrollButtons(true);
}

bool CPS_Term::AddPages()
{
    for (C_Terminal* terminal : m_pDoc->m_vecPageTerminals) {
        CPP_VirtualTerminal* page = terminal->CreatePage(m_pDoc);
        // A terminal that yields no page gets no tab, so tab indexes can fall behind positions in
        // m_vecPageTerminals.
        if (page)
            addTab(page, QStringLiteral("Term"));
    }
    return true;
}

bool CPS_Term::InitPages(const std::function<void(const QString&)>& showStep)
{
    for (int i = 0; i < count(); ++i) {
        CPP_VirtualTerminal* page = Page(i);
        if (showStep)
            showStep(QStringLiteral("Initialising terminal page number ") +
                     QString::asprintf("%d, ( %s )", i, qPrintable(page->GetTypeText())));
        setCurrentIndex(i);
        // A false result does not stop the loop; later pages are still initialised.
        page->Init(i);
    }
    return true;
}

CPP_VirtualTerminal* CPS_Term::Page(int index) const
{
    return qobject_cast<CPP_VirtualTerminal*>(widget(index));
}
