#pragma once

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

class CPP_TermRT74;
class C_ZelComm2Doc;
class QMenu;
class QTreeWidget;

// The "Last registrations" window: one row per terminal page with the time of its last
// registration and how long ago that was; a red dot for a terminal silent for at least
// "MaxIdle" minutes or silent since start, else green. Its context menu asks the row's page for
// its status, its data or a clock setting. Closing it only hides it. Interface thread only.
class CWin_IdleAlert : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 5000;
    enum Image
    {
        kGreen = 0,
        kRed = 1
    };
    enum Column
    {
        kController = 0,
        kLast = 1,
        kIdle = 2
    };

    // A window of its own; with a parent, `type` Qt::Tool keeps it above its parent.
    explicit CWin_IdleAlert(QWidget* parent = nullptr, Qt::WindowType type = Qt::Window);
    ~CWin_IdleAlert() override;

    // Fills the rows from the document's terminal pages, refreshes them and starts the refresh.
    // Call again whenever the pages are rebuilt.
    void Init(C_ZelComm2Doc* doc);
    // Saves "PlacementIdleAlert" and stops the refresh; the caller deletes the window after it.
    void DestroyWindow();
    // The refresh of the timer.
    void Refresh();

    // The row's image and page (tests and the commands).
    int RowImage(int row) const;
    CPP_TermRT74* RowPage(int row) const;
    QTreeWidget& List() { return *m_list; }
    QMenu& ContextMenu() { return *m_menu; }

    // The three commands on the selected row.
    void OnStatus();
    void OnGetData();
    void OnSetTime();

    // "%H:%M:%S" of a span; a negative span keeps its sign.
    static QString FormatSpan(qint64 ms);
    // Whole minutes of a span, rounded half a second away from zero, then truncated.
    static qint64 IdleMinutes(qint64 ms);

    QTreeWidget* m_list = nullptr;
    std::array<QIcon, 2> m_imageList;
    C_ZelComm2Doc* m_pDoc = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Column widths from the font and the rows; the window as wide as the columns.
    void SizeColumns();
    // The selected row's page, made the current page of its sheet; null without one.
    CPP_TermRT74* SelectedPage();
    void SetImage(int row, Image image);

    QMenu* m_menu = nullptr;
    QTimer m_timer;
    // The page of each row; a page that is gone leaves a null pointer, never a dangling one.
    std::vector<QPointer<CPP_TermRT74>> m_rows;
};
