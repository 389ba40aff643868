#include "ui/view/C_ZelComm2View.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/passwords/PasswordStore.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "core/terminals/TerminalStatusText.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "resources/StringTable.h"
#include "ui/controls/CEditEx.h"
#include "ui/controls/FontUnits.h"
#include "ui/controls/RepaintPacer.h"
#include "ui/dialogs/PasswordGate.h"
#include "ui/pages/CD_SetTimeAll.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPS_Term.h"
#include "ui/pages/CRT74Comm2.h"
#include "ui/view/RegistrationTable.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

// One row of the target fields. The id becomes the field's object name; the label is only marked
// for translation here, and the constructor's tr call translates it.
struct TargetField
{
    const char* id;
    const char* label;
};

// Target index order: Access MDB (never shown), SQL Server, SQL Server2, SQL Server3, USER.
const TargetField kTargetFields[5] = {
    {"1068", QT_TRANSLATE_NOOP("C_ZelComm2View", "Desktop :")},
    {"1069", QT_TRANSLATE_NOOP("C_ZelComm2View", "ZeltraReports 5.x :")},
    {"1071", QT_TRANSLATE_NOOP("C_ZelComm2View", "ZeltraReports 7.x :")},
    {"1073", QT_TRANSLATE_NOOP("C_ZelComm2View", "ZeltraReports 7.x (2):")},
    {"1070", QT_TRANSLATE_NOOP("C_ZelComm2View", "User :")},
};

bool IsSeparator(QChar c)
{
    return c == '\\' || c == '/';
}

} // namespace

C_ZelComm2View::C_ZelComm2View(C_ZelComm2Doc* doc, QWidget* parent) : QWidget(parent), m_pDoc(doc)
{
    setObjectName("131");
    m_strTarget.fill(QStringLiteral("- -"));

    m_listRegs = new RegistrationTable(this);
    m_listRegs->setObjectName("1013");
    m_listRegs->setModel(&m_pDoc->List());
    m_listRegs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listRegs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listRegs->verticalHeader()->hide();
    m_listRegs->horizontalHeader()->setSectionsClickable(false);
    SizeList();
    connect(m_listRegs, &QTableView::clicked, this,
            [this](const QModelIndex& index) { OnClickList(index.row()); });
    // Rows come with every registration: the list is painted and scrolled once a frame.
    auto* pacer = new RepaintPacer(m_listRegs);
    const RegistrationListModel* list = &m_pDoc->List();
    const auto hold = [pacer] { pacer->Hold(); };
    // The oldest rows go in the same turn of the events as the row that made them too many: they
    // are painted with it.
    connect(list, &QAbstractItemModel::rowsAboutToBeInserted, pacer, hold);
    connect(list, &QAbstractItemModel::modelAboutToBeReset, pacer, hold);
    // Scrolled after the trimming, which moves the rows up.
    const auto scroll = [this, pacer] {
        if (m_bRowAdded && !pacer->Held())
            m_listRegs->scrollToBottom();
    };
    connect(list, &QAbstractItemModel::rowsInserted, pacer, [this, scroll] {
        m_bRowAdded = true;
        scroll();
    });
    connect(list, &QAbstractItemModel::rowsRemoved, pacer, scroll);
    connect(pacer, &RepaintPacer::Released, m_listRegs, [this] {
        if (std::exchange(m_bRowAdded, false))
            m_listRegs->scrollToBottom();
    });

    auto* sheetBox = new QGroupBox(this);
    sheetBox->setObjectName("1000");
    sheetBox->setMinimumSize(FontUnits::DialogX(this, 224), FontUnits::DialogY(this, 183));
    new QVBoxLayout(sheetBox);

    auto* fields = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(tr(kTargetFields[i].label), this);
        m_editTarget[i] = new CEditEx(this);
        m_editTarget[i]->setObjectName(kTargetFields[i].id);
        m_editTarget[i]->setReadOnly(true);
        m_editTarget[i]->setText(m_strTarget[i]);
        fields->addWidget(label, i, 0);
        fields->addWidget(m_editTarget[i], i, 1);
        if (i == 0) {
            label->hide();
            m_editTarget[i]->hide();
        }
    }

    m_offline = new QLabel(tr("OFF - LINE"), this);
    m_offline->setObjectName("1158");
    m_offline->hide();

    auto* right = new QVBoxLayout;
    right->addWidget(sheetBox, 1);
    right->addLayout(fields);
    auto* left = new QVBoxLayout;
    left->addWidget(m_listRegs, 1);
    left->addWidget(m_offline);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, &C_ZelComm2View::OnEditCopy);
    auto* copyInsert = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), this);
    connect(copyInsert, &QShortcut::activated, this, &C_ZelComm2View::OnEditCopy);
}

C_ZelComm2View::~C_ZelComm2View() = default;

void C_ZelComm2View::SizeList()
{
    // The widths of the original, grown with the font, and never narrower than a header or the
    // widest text of its column.
    static const int kWidths[RegistrationListModel::kColumns] = {66, 84, 70, 35, 60};
    static const char* const kWidest[RegistrationListModel::kColumns] = {"DDDDDDDD", "0000-00-00",
                                                                         "00:00:00", "000", "000"};
    QHeaderView* header = m_listRegs->horizontalHeader();
    const QFontMetrics metrics = m_listRegs->fontMetrics();
    const int margin =
        2 * (m_listRegs->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_listRegs) +
             1) +
        1;
    int total = 0;
    for (int c = 0; c < RegistrationListModel::kColumns; ++c) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = c;
        option.text = m_pDoc->List().headerData(c, Qt::Horizontal).toString();
        const int headerWidth =
            header->style()
                ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                .width();
        const int width = std::max({FontUnits::Pixels(m_listRegs, kWidths[c]), headerWidth,
                                    metrics.horizontalAdvance(QLatin1String(kWidest[c])) + margin});
        m_listRegs->setColumnWidth(c, width);
        total += width;
    }
    header->setStretchLastSection(true);
    // Rows as tall as the font needs.
    QHeaderView* rows = m_listRegs->verticalHeader();
    const int rowMargin =
        m_listRegs->style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, m_listRegs) + 1;
    rows->setMinimumSectionSize(metrics.height());
    rows->setDefaultSectionSize(metrics.height() + 2 * rowMargin);
    const int frame = 2 * m_listRegs->frameWidth();
    const int scrollBar =
        m_listRegs->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_listRegs);
    m_listRegs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listRegs->setMinimumSize(total + frame + scrollBar, FontUnits::DialogY(this, 255));
}

// Rebuilds a registration from the texts of a list row: card, date, time. Missing texts read as
// empty and unreadable numbers leave the member as the caller passed it, so true means only that
// the row was not empty.
bool C_ZelComm2View::RowRegistration(const QStringList& texts, C_Registration& reg)
{
    if (texts.isEmpty())
        return false;
    // Casts to the member's own type, so one helper serves members of different integer types.
    const auto number = [](const QString& field, auto& member) {
        bool ok = false;
        const int value = field.trimmed().toInt(&ok);
        if (ok)
            member = static_cast<std::remove_reference_t<decltype(member)>>(value);
    };
    reg.m_strCard = texts.value(0);
    const QStringList time = texts.value(2).split(':');
    number(time.value(0), reg.m_nHour);
    number(time.value(1), reg.m_nMinute);
    number(time.value(2), reg.m_nSecond);
    const QStringList date = texts.value(1).split('-');
    number(date.value(2), reg.m_nDay);
    number(date.value(1), reg.m_nMonth);
    const QString year = date.value(0);
    // Both year members are filled from either form: "24-03-05" gives 24 and, with "20" put before
    // it, 2024; "2024-03-05" gives 24 from its last two digits and 2024.
    if (year.size() == 2) {
        number(year, reg.m_nYear);
        number(QStringLiteral("20") + year, reg.m_nFullYear);
    } else {
        number(year.right(2), reg.m_nYear);
        number(year, reg.m_nFullYear);
    }
    return true;
}

void C_ZelComm2View::OnClickList(int row)
{
    C_Registration reg;
    if (row >= 0 && RowRegistration(m_pDoc->List().Row(row), reg))
        emit rowClicked(reg);
}

void C_ZelComm2View::OnInitialUpdate(const std::function<void(const QString&)>& showStep)
{
    auto* sheetBox = findChild<QGroupBox*>("1000");
    m_pTermSheet = new CPS_Term(sheetBox, m_pDoc);
    m_pTermSheet->AddPages();
    sheetBox->layout()->addWidget(m_pTermSheet);
    m_pTermSheet->InitPages(showStep);

    for (int i = 0; i < 5; ++i) {
        if (const CDB_Virtual* writer = m_pDoc->Writer(i)) {
            const QString description = writer->Description();
            if (description.isEmpty())
                m_editTarget[i]->SetTextColour(Qt::red);
            m_strTarget[i] = ShortenPath(description, 40);
        }
    }
    UpdateTargetFields();
    UpdateOnlineView();
    m_dbTimer.start(g_nDBCheckInterval * 1000, this);
    m_dateTimer.start(g_nDateCheckInterval * 1000, this);
}

void C_ZelComm2View::CheckDatabases()
{
    for (int i = 0; i < 5; ++i) {
        C_ZelComm2Thread* worker = m_pDoc->Worker(i);
        if (!worker)
            continue;
        if (worker->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Offline) {
            m_editTarget[i]->SetTextColour(Qt::red);
            if (const QString refusal = worker->TwinRefusal(); !refusal.isEmpty())
                m_strTarget[i] = ShortenPath(refusal, 40);
            worker->Wake();
        } else {
            m_editTarget[i]->SetTextColour(Qt::black);
            m_strTarget[i] = ShortenPath(worker->TwinDescription(), 40);
        }
    }
    UpdateTargetFields();
}

void C_ZelComm2View::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_dbTimer.timerId())
        CheckDatabases();
    else if (event->timerId() == m_dateTimer.timerId()) {
        if (m_pDoc->Log())
            m_pDoc->Log()->m_log.CheckDate();
        UpdateTargetFields();
    } else
        QWidget::timerEvent(event);
}

void C_ZelComm2View::UpdateTargetFields()
{
    for (int i = 0; i < 5; ++i)
        m_editTarget[i]->setText(m_strTarget[i]);
}

void C_ZelComm2View::OnEditCopy()
{
    const QModelIndexList rows = m_listRegs->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setText(m_pDoc->List().Row(rows.first().row()).value(0));
}

void C_ZelComm2View::OnSetTimeAll()
{
    if (!PasswordGate(PasswordStore::Configuration))
        return;
    CD_SetTimeAll confirm(this);
    if (confirm.exec() != QDialog::Accepted)
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString report;
    for (int i = 0; m_pTermSheet && i < m_pTermSheet->count(); ++i) {
        auto* page = qobject_cast<CPP_TermRT74*>(m_pTermSheet->Page(i));
        if (!page || page->m_nComPort <= 0)
            continue;
        CRT74Comm2& control = page->Control();
        QString text = QStringLiteral("COM%1 ").arg(page->m_nComPort);
        const auto log = [&](const QDateTime& oldTime, const QDateTime& newTime) {
            std::lock_guard<std::recursive_mutex> lock(page->m_cs);
            if (m_pDoc->Log())
                m_pDoc->Log()->m_log.LogTimeSetAll(oldTime, newTime);
        };
        for (int pass = 1; pass <= 5; ++pass) {
            if (control.GetStatus() != 0) {
                if (pass < 5)
                    continue;
                text += '-';
                report += text + QStringLiteral(" (%1x) \n").arg(pass);
                {
                    std::lock_guard<std::recursive_mutex> lock(page->m_cs);
                    page->ReadStatus(false);
                }
                log(TerminalStatusText::UnsetTime(), TerminalStatusText::UnsetTime());
                break;
            }
            const TerminalStatusText::ControllerClock clock =
                TerminalStatusText::ParseControllerClock(control.GetRTC(), page->m_nLanguage);
            const QDateTime oldTime =
                clock.time.isValid() ? clock.time : TerminalStatusText::UnsetTime();
            bool written = false;
            for (int attempt = 0; attempt < 4 && !written; ++attempt)
                written = control.PCTimeCopy() == 0;
            QDateTime newTime = TerminalStatusText::UnsetTime();
            if (written) {
                text += QStringLiteral("OK");
                newTime = Clock::Now();
                page->ReadStatus(false);
            } else {
                text += '-';
            }
            report += text + QStringLiteral(" (%1x) \n").arg(pass);
            log(oldTime, newTime);
            if (written) {
                page->ReadStatus(false);
                break;
            }
        }
    }
    QApplication::restoreOverrideCursor();
    if (report.isEmpty())
        MessageBox::Show(LoadString(178), MessageBox::Icon::Error);
    else
        MessageBox::Show(report, MessageBox::Icon::Information);
}

void C_ZelComm2View::UpdateOnlineView()
{
    m_listRegs->setVisible(m_pDoc->Online());
    m_offline->setVisible(!m_pDoc->Online());
}

// Cuts the middle out of a long path at its separators. "C:\Data\Reports\2024\db.mdb" has 27
// characters; with max 16 each half may take 8, so the head is "C:\Data\", the tail "\db.mdb" and
// the result "C:\Data\...\db.mdb". The dots are not counted, so a shortened text can exceed max by
// up to three characters. A max below 1 gives an empty string.
QString ShortenPath(const QString& text, int max)
{
    if (max < 1)
        return QString();
    const int n = int(text.size());
    if (n <= max)
        return text;
    const int h = max / 2;
    // Head: up to the last separator before h; the first character alone when there is none.
    int head = 1;
    for (int i = 1; i < h && i < n; ++i)
        if (IsSeparator(text[i]))
            head = i + 1;
    // Tail: from the first separator at or after n - h; without one, the text stays as it is.
    int tail = -1;
    // Cannot start below zero: n is greater than max here, and h is at most half of max.
    for (int i = n - h; i < n; ++i)
        if (IsSeparator(text[i])) {
            tail = i;
            break;
        }
    // Without a separator in the last h characters, as with a long file name, the full text is
    // returned even though it exceeds max.
    if (tail < 0 || tail < head)
        return text;
    return text.left(head) + QStringLiteral("...") + text.mid(tail);
}
