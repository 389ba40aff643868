#include "ui/photo/CWin_IdleAlert.h"

#include "core/terminals/ClockText.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/terminals/ITerminalPage.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "resources/StringTable.h"
#include "ui/controls/FixedPictures.h"
#include "ui/controls/FontUnits.h"
#include "ui/controls/WindowPlacement.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPlacementKey = QStringLiteral("PlacementIdleAlert");
// File-wide, so the saved placement is applied once per program run, even if the window is built
// again.
bool s_bPlacementApplied = false;

} // namespace

CWin_IdleAlert::CWin_IdleAlert(QWidget* parent, Qt::WindowType type) : QWidget(parent, type)
{
    setObjectName(QStringLiteral("CWin_IdleAlert"));
    setWindowTitle(LoadString(171));
    // Below the top of the screen, so that its title bar is on it.
    WindowPlacement::Place(*this, QRect(10, 10, 290, 190));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1001"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({LoadString(172), LoadString(174), LoadString(175)});
    m_list->header()->setSectionsClickable(false);
    m_list->setSortingEnabled(false);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setIconSize(QSize(13, 13));
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    const QImage dots = FixedPictures::Bitmap(FixedPictures::kIdleDots);
    for (int i = 0; i < 2; ++i) {
        QPixmap image = QPixmap::fromImage(dots.copy(13 * i, 0, 13, 13));
        image.setMask(image.createMaskFromColor(QColor(192, 192, 192)));
        m_imageList[i] = QIcon(image);
    }

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("224"));
    QAction* status = m_menu->addAction(tr("Status"), this, &CWin_IdleAlert::OnStatus);
    status->setObjectName(QStringLiteral("32800"));
    QAction* getData = m_menu->addAction(tr("Get data"), this, &CWin_IdleAlert::OnGetData);
    getData->setObjectName(QStringLiteral("32801"));
    m_menu->addSeparator();
    QAction* time = m_menu->addAction(tr("Set time..."), this, &CWin_IdleAlert::OnSetTime);
    time->setObjectName(QStringLiteral("32802"));

    connect(&m_timer, &QTimer::timeout, this, &CWin_IdleAlert::Refresh);
    SizeColumns();
}

void CWin_IdleAlert::SizeColumns()
{
    // The original's widths grown with the font, each at least as wide as its header and its
    // widest text; the window grows to show all three.
    static const int kWidths[3] = {160, 120, 120};
    static const char* const kWidest[3] = {"COM00 (0000)", "00.00.0000. 00:00:00", "-000:00:00"};
    const QFontMetrics metrics = m_list->fontMetrics();
    const int margin = 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 1;
    int total = 0;
    for (int c = 0; c < 3; ++c) {
        int width = std::max(FontUnits::Pixels(m_list, kWidths[c]),
                             metrics.horizontalAdvance(QLatin1String(kWidest[c])) + margin);
        if (c == kController)
            width += m_list->iconSize().width() + margin;
        // sizeHintForColumn is protected in the tree view but public in its base class, hence the
        // cast; the call is virtual and still runs the tree's version.
        width = std::max({width, static_cast<QAbstractItemView*>(m_list)->sizeHintForColumn(c),
                          m_list->header()->sectionSizeHint(c)});
        m_list->setColumnWidth(c, width);
        total += width;
    }
    // Leaves space for a vertical scroll bar, so that its appearance hides no part of the last
    // column.
    const int room = total + 2 * m_list->frameWidth() +
                     m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    setMinimumWidth(room);
    if (width() < room)
        resize(room, height());
}

CWin_IdleAlert::~CWin_IdleAlert() = default;

void CWin_IdleAlert::Init(C_ZelComm2Doc* doc)
{
    m_pDoc = doc;
    m_timer.stop();
    m_list->clear();
    m_rows.clear();
    if (doc) {
        for (ITerminalPage* page : doc->Pages()) {
            auto* termPage = dynamic_cast<CPP_TermRT74*>(page);
            if (!termPage)
                continue;
            QString text;
            {
                QMutexLocker lock(&termPage->m_lockData);
                text = termPage->m_nComPort > 0
                           ? QStringLiteral("COM%1 (%2)")
                                 .arg(termPage->m_nComPort, 2, 10, QLatin1Char('0'))
                                 .arg(termPage->m_strName)
                           : QStringLiteral("%1 (%2)").arg(termPage->m_strAddress,
                                                           termPage->m_strName);
            }
            auto* item = new QTreeWidgetItem(m_list, QStringList{text});
            item->setIcon(kController, m_imageList[kRed]);
            m_rows.emplace_back(termPage);
        }
    }
    Refresh();
    SizeColumns();
    m_timer.start(kRefreshMs);
}

void CWin_IdleAlert::Refresh()
{
    const int maxIdle = theApp ? theApp->m_nMaxIdle : 10;
    // Runs from the last row down because rows may be removed: taking out row 2 shifts only the
    // rows after it, which are already done.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        CPP_TermRT74* page = m_rows[std::size_t(row)];
        if (!page) {
            // The page went without a new Init: its row goes with it.
            delete m_list->takeTopLevelItem(row);
            m_rows.erase(m_rows.begin() + row);
            continue;
        }
        QDateTime last;
        {
            QMutexLocker lock(&page->m_lockData);
            last = page->m_timeLastReg;
        }
        // No registration yet: the row turns red and its time columns keep what they hold.
        if (!last.isValid()) {
            SetImage(row, kRed);
            continue;
        }
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        item->setText(kLast, FormatClockText(last, LoadString(166)));
        const QDateTime now = Clock::Now();
        if (!now.isValid()) {
            item->setText(kIdle, QString());
            SetImage(row, kRed);
            continue;
        }
        const qint64 span = last.msecsTo(now);
        item->setText(kIdle, FormatSpan(span));
        // Reaching the limit is enough for red. A registration time ahead of the clock gives a
        // negative span, which stays green under a positive limit.
        SetImage(row, IdleMinutes(span) >= maxIdle ? kRed : kGreen);
    }
}

QString CWin_IdleAlert::FormatSpan(qint64 ms)
{
    // The sign is taken off before dividing and put back as text: -90500 ms gives 90 seconds and
    // reads -00:01:30. Less than a full second below zero shows 00:00:00 without a sign.
    const qint64 seconds = (ms < 0 ? -ms : ms) / 1000;
    // Whole hours, not the hours of the day: a terminal silent for 25 hours shows 25:00:00.
    return QStringLiteral("%1%2:%3:%4")
        .arg(ms <= -1000 ? QStringLiteral("-") : QString())
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 CWin_IdleAlert::IdleMinutes(qint64 ms)
{
    // Rounds to the nearest second, then drops the part minute: 599499 ms gives 9 and 599500 ms
    // gives 10. With a limit of 10 the dot is then red while FormatSpan, which cuts the part
    // second off, shows 00:09:59.
    return (ms >= 0 ? ms + 500 : ms - 500) / 60000;
}

int CWin_IdleAlert::RowImage(int row) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(kController, Qt::UserRole).toInt() : -1;
}

CPP_TermRT74* CWin_IdleAlert::RowPage(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].data() : nullptr;
}

void CWin_IdleAlert::SetImage(int row, Image image)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setIcon(kController, m_imageList[image]);
    item->setData(kController, Qt::UserRole, int(image));
}

void CWin_IdleAlert::DestroyWindow()
{
    // The window is only hidden; its rows stay, and Init has to run again to restart the timer.
    m_timer.stop();
    WindowPlacement::Save(*this, kPlacementKey);
    hide();
}

CPP_TermRT74* CWin_IdleAlert::SelectedPage()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    CPP_TermRT74* page = RowPage(m_list->indexOfTopLevelItem(selected.front()));
    if (!page)
        return nullptr;
    // A tab widget keeps its pages in an inner stack and is not their direct parent, so the search
    // climbs until it meets one.
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<QTabWidget*>(w)) {
            sheet->setCurrentWidget(page);
            break;
        }
    }
    // Let the page show before its command runs.
    QCoreApplication::processEvents();
    return page;
}

void CWin_IdleAlert::OnStatus()
{
    if (CPP_TermRT74* page = SelectedPage())
        page->ShowStatus();
}

void CWin_IdleAlert::OnGetData()
{
    CPP_TermRT74* page = SelectedPage();
    if (!page)
        return;
    // A page without a port, which Init lists by its address, gets a message in place of the
    // fetch.
    if (page->m_nComPort < 1)
        MessageBox::Show(LoadString(103), MessageBox::Icon::Error);
    else
        page->GetData();
}

void CWin_IdleAlert::OnSetTime()
{
    if (CPP_TermRT74* page = SelectedPage())
        page->SendPCTime();
}

void CWin_IdleAlert::closeEvent(QCloseEvent* event)
{
    if (m_pDoc)
        m_pDoc->SetShowIdleAlert(false);
    hide();
    event->ignore();
}

void CWin_IdleAlert::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!s_bPlacementApplied) {
        s_bPlacementApplied = true;
        WindowPlacement::Restore(*this, kPlacementKey);
    }
}

void CWin_IdleAlert::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_list->selectedItems().isEmpty())
        return;
    m_menu->popup(event->globalPos());
}
