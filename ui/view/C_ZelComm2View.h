#pragma once

#include <QBasicTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class CEditEx;
class C_Registration;
class CPS_Term;
class C_ZelComm2Doc;
class QLabel;
class QTableView;

// The form in the main window: the registrations list, the terminal sheet and one field per
// target database, red while that target's worker is offline.
class C_ZelComm2View : public QWidget
{
    Q_OBJECT
public:
    explicit C_ZelComm2View(C_ZelComm2Doc* doc, QWidget* parent = nullptr);
    ~C_ZelComm2View() override;

    // Builds the terminal sheet with its pages, fills the target fields and starts the timers.
    // `showStep` shows each page's preparation on the start-up splash.
    void OnInitialUpdate(const std::function<void(const QString&)>& showStep);

    // The database check: wakes the workers that are offline, shows the others' descriptions.
    void CheckDatabases();
    // The selected row's card text to the clipboard.
    void OnEditCopy();
    // "Set time to all": the PC time to every terminal on a COM port, with a report.
    void OnSetTimeAll();
    // Online, the list is shown; offline it is hidden behind "OFF - LINE".
    void UpdateOnlineView();
    // A click on a row: the row's registration goes to rowClicked.
    void OnClickList(int row);
    // The registration a list row shows: card, date and time; a field that does not read as a
    // number leaves its member as it is.
    static bool RowRegistration(const QStringList& texts, C_Registration& reg);

    CPS_Term* m_pTermSheet = nullptr;
    C_ZelComm2Doc* m_pDoc;
    QTableView* m_listRegs = nullptr;
    std::array<QString, 5> m_strTarget;
    std::array<CEditEx*, 5> m_editTarget{};
    QLabel* m_offline = nullptr;

signals:
    // The holder of the clicked row is to be shown in the photograph window.
    void rowClicked(const C_Registration& reg);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void UpdateTargetFields();
    // Column widths and row height from the list's font.
    void SizeList();

    QBasicTimer m_dbTimer;
    QBasicTimer m_dateTimer;
    // A row was added: the list scrolls to it, at the latest when the frame ends.
    bool m_bRowAdded = false;
};

// The text shortened to at most about `max` characters around its folder separators:
// head, "...", tail.
QString ShortenPath(const QString& text, int max);
