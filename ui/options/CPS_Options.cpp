/*
 * Hosts the options pages in one modal tabbed sheet, holds the user on a page until its fields
 * validate, and on OK lets the pages that were shown save themselves. AddPage fills the tabs and
 * m_pages together, so one index means the same page in both, and m_current follows the last page
 * that was entered properly. The two free functions run the sheet: one only reports the result,
 * the other asks for a password first and restarts the document afterwards.
 */
#include "ui/options/CPS_Options.h"

#include "ui/dialogs/PasswordGate.h"
#include "ui/options/COptionsPage.h"
#include "ui/options/CPP_OptionsPIC.h"
#include "ui/options/CPP_OptionsSQL.h"
#include "ui/options/CPP_OptionsSQL2.h"
#include "ui/options/CPP_OptionsTerm.h"
#include "ui/options/CPP_OptionsUSER.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/passwords/PasswordStore.h"
#include "platform/MessageBox.h"
#include "resources/StringTable.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPS_Options::CPS_Options(const QString& caption, C_ZelComm2Doc* doc, QWidget* parent, int firstPage,
                         bool withApply)
    : QDialog(parent)
{
    setWindowTitle(caption);
    m_tabs = new QTabWidget(this);
    // All six tabs in one row, whole: the sheet is as wide as they need.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // The order of these calls fixes the page numbers that firstPage refers to, from 0 for the
    // controllers to 5 for the last.
    AddPage(new CPP_OptionsTerm(doc));
    AddPage(new CPP_OptionsSQL(doc));
    AddPage(new CPP_OptionsSQL2());
    AddPage(new CPP_OptionsSQL2(222, QStringLiteral("SpTallyxRegZT7_2")));
    AddPage(new CPP_OptionsUSER(doc));
    AddPage(new CPP_OptionsPIC(doc));

    auto buttonSet = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
    if (withApply)
        buttonSet |= QDialogButtonBox::Apply;
    auto* buttons = new QDialogButtonBox(buttonSet, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    // No page reports a change, so Apply never becomes available.
    if (QPushButton* apply = buttons->button(QDialogButtonBox::Apply)) {
        apply->setObjectName(QStringLiteral("12321"));
        apply->setEnabled(false);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &CPS_Options::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    // Clamped to the pages there are: with six pages, 9 becomes 5 and -1 becomes 0. The signal is
    // connected afterwards, so this first selection does not run OnTabChanged.
    m_current = qBound(0, firstPage, PageCount() - 1);
    m_tabs->setCurrentIndex(m_current);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPS_Options::OnTabChanged);
}

CPS_Options::~CPS_Options() = default;

void CPS_Options::AddPage(COptionsPage* page)
{
    // addTab makes the tab widget the owner; m_pages only points to the pages and must not delete
    // them.
    m_tabs->addTab(page, page->Caption());
    m_pages.push_back(page);
}

void CPS_Options::OnTabChanged(int index)
{
    // The setCurrentIndex below emits currentChanged again, and that nested call ends here.
    if (m_bReturning)
        return;
    // A page with a field out of range cannot be left.
    if (index != m_current && !Page(m_current)->Validate()) {
        // The tab has already changed when the signal arrives, so refusing means switching back.
        m_bReturning = true;
        m_tabs->setCurrentIndex(m_current);
        m_bReturning = false;
        return;
    }
    m_current = index;
}

void CPS_Options::OnOK()
{
    // The current page is checked first: while it fails, OnTabChanged would undo the switch to
    // another failing page below.
    if (!Page(m_current)->Validate())
        return;
    for (int i = 0; i < PageCount(); ++i) {
        if (Page(i)->WasShown() && !Page(i)->Validate()) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    bool written = true;
    // page->OnOK() stands before "&& written", so a failed page does not stop the later ones from
    // saving.
    for (COptionsPage* page : m_pages)
        if (page->WasShown())
            written = page->OnOK() && written;
    if (!written) {
        MessageBox::Show(tr("ERROR: Some settings could not be saved !"), MessageBox::Icon::Error);
        return;
    }
    accept();
}

AppUi::SheetResult RunOptionsSheet(C_ZelComm2Doc& doc)
{
    CPS_Options sheet(LoadString(132), &doc, nullptr, 0, true);
    return sheet.exec() == QDialog::Accepted ? AppUi::SheetResult::Confirmed
                                             : AppUi::SheetResult::Cancelled;
}

bool OnConfiguration(C_ZelComm2Doc& doc)
{
    if (!PasswordGate(PasswordStore::Configuration))
        return false;
    // The inner block destroys the sheet and its pages before the document restarts.
    bool confirmed = false;
    {
        CPS_Options sheet(LoadString(132), &doc, nullptr, 0, false);
        confirmed = sheet.exec() == QDialog::Accepted;
    }
    if (confirmed)
        doc.Restart();
    return confirmed;
}
