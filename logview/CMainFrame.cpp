/*
 * Builds the main window of the log viewer and connects its commands to the document, the text
 * view and the dialogs. Opening and refreshing go to the document, whose loaded signal brings the
 * title up to date; copying, printing and searching work on the view. A file opened from the
 * dialog or the recent list passes through OpenFile, which also maintains that list. The printer
 * and the find dialog are created on first use and then kept, so their settings carry over from
 * one command to the next.
 */
#include "logview/CMainFrame.h"

#include "logview/CAboutDlg.h"
#include "logview/CTqxLogViewDoc.h"
#include "logview/CTqxLogViewView.h"
#include "logview/FindDialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

// The order matters: the menus and the toolbar insert actions that CreateActions makes,
// CreateToolBar fills the View menu that CreateMenus adds, and UpdateRecentFiles needs both the
// loaded list and its menu entries. The document is held by reference and must outlive the window.
CMainFrame::CMainFrame(CTqxLogViewDoc& doc, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_view(new CTqxLogViewView(doc, this))
{
    setCentralWidget(m_view);
    m_recent.Load();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    statusBar()->showMessage(tr("Ready"));
    UpdateRecentFiles();
    // Called once directly for a document that was loaded before the connection below exists.
    UpdateTitle();
    connect(&m_doc, &CTqxLogViewDoc::loaded, this, &CMainFrame::UpdateTitle);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/logview/icons/tqxlogview-%1.png").arg(size),
                     QSize(size, size));
    setWindowIcon(icon);
    // Whole on the screen it opens on, in its middle; a small screen gets a smaller window.
    const QRect area = screen()->availableGeometry();
    // At most nine tenths of the free area: a 1920 x 1080 area leaves the full 800 x 600, an 800 x
    // 600 area gives 720 x 540.
    resize(QSize(800, 600).boundedTo(area.size() * 9 / 10));
    move(area.center() - QPoint(width() / 2, height() / 2));
}

// Defined here, where QPrinter is a complete type, as the unique_ptr needs in order to delete it.
CMainFrame::~CMainFrame() = default;

namespace {
// The parent owns the action. The object name is a fixed handle that does not change with the
// translated text; without `keys` the action has no shortcut.
QAction* MakeAction(QObject* parent, const QString& name, const QString& text, const QString& tip,
                    const QList<QKeySequence>& keys = {})
{
    auto* action = new QAction(text, parent);
    action->setObjectName(name);
    action->setStatusTip(tip);
    action->setShortcuts(keys);
    return action;
}
} // namespace

void CMainFrame::CreateActions()
{
    // The toolbar's icons ship with the program: a desktop without an icon theme shows them too.
    Q_INIT_RESOURCE(icons);
    m_new =
        MakeAction(this, "new", tr("&New"), tr("Show the log as it is now"), {QKeySequence::New});
    // This action is in no menu and on no toolbar, and a shortcut works only for an action that
    // belongs to a widget, so the window itself takes it.
    addAction(m_new);
    m_open = MakeAction(this, "open", tr("&Open..."), tr("Open a log file"), {QKeySequence::Open});
    m_open->setIcon(QIcon(QStringLiteral(":/logview/icons/open.png")));
    m_print =
        MakeAction(this, "print", tr("&Print..."), tr("Print the log"), {QKeySequence::Print});
    m_print->setIcon(QIcon(QStringLiteral(":/logview/icons/print.png")));
    m_printPreview = MakeAction(this, "printPreview", tr("Print Pre&view"),
                                tr("Show the log as it will be printed"));
    m_printSetup = MakeAction(this, "printSetup", tr("P&rint Setup..."),
                              tr("Change the printer and the printing options"));
    m_exit = MakeAction(this, "exit", tr("E&xit"), tr("Quit the application"));
    m_undo = MakeAction(this, "undo", tr("&Undo"), tr("Undo the last action"),
                        {QKeySequence::Undo, QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    m_undo->setEnabled(false);
    m_copy = MakeAction(this, "copy", tr("&Copy"), tr("Copy the selection to the clipboard"),
                        {QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    m_copy->setIcon(QIcon(QStringLiteral(":/logview/icons/copy.png")));
    m_copy->setEnabled(false);
    m_selectAll = MakeAction(this, "selectAll", tr("Select &All"), tr("Select the whole log"),
                             {QKeySequence::SelectAll});
    m_findAction = MakeAction(this, "find", tr("&Find..."), tr("Find the specified text"),
                              {QKeySequence::Find});
    m_findNext = MakeAction(this, "findNext", tr("Find &Next"), tr("Repeat the last find"),
                            {QKeySequence(Qt::Key_F3)});
    m_refresh = MakeAction(this, "refresh", tr("&Refresh"), tr("Refresh Log"));
    m_refresh->setIcon(QIcon(QStringLiteral(":/logview/icons/refresh.png")));
    m_about = MakeAction(this, "about", tr("&About TqxLogView..."),
                         tr("Display program information and version"));
    m_about->setIcon(QIcon(QStringLiteral(":/logview/icons/about.png")));

    connect(m_new, &QAction::triggered, &m_doc, &CTqxLogViewDoc::OnNewDocument);
    // Refresh does the same as New: both take a new snapshot of the program's log, even when
    // another file is shown.
    connect(m_refresh, &QAction::triggered, &m_doc, &CTqxLogViewDoc::OnNewDocument);
    connect(m_open, &QAction::triggered, this, &CMainFrame::OnFileOpen);
    connect(m_print, &QAction::triggered, this, &CMainFrame::OnFilePrint);
    connect(m_printPreview, &QAction::triggered, this, &CMainFrame::OnFilePrintPreview);
    connect(m_printSetup, &QAction::triggered, this, &CMainFrame::OnFilePrintSetup);
    connect(m_exit, &QAction::triggered, this, &QWidget::close);
    connect(m_copy, &QAction::triggered, m_view, &QPlainTextEdit::copy);
    // The view reports when a selection appears or goes, which switches Copy on and off; it starts
    // disabled because nothing is selected yet.
    connect(m_view, &QPlainTextEdit::copyAvailable, m_copy, &QAction::setEnabled);
    connect(m_selectAll, &QAction::triggered, m_view, &QPlainTextEdit::selectAll);
    connect(m_findAction, &QAction::triggered, this, &CMainFrame::OnEditFind);
    connect(m_findNext, &QAction::triggered, this, &CMainFrame::OnEditFindNext);
    connect(m_about, &QAction::triggered, this, &CMainFrame::OnAppAbout);
}

void CMainFrame::CreateMenus()
{
    m_fileMenu = menuBar()->addMenu(tr("&File"));
    m_fileMenu->addAction(m_open);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_print);
    m_fileMenu->addAction(m_printPreview);
    m_fileMenu->addAction(m_printSetup);
    // Kept in a member so that UpdateRecentFiles can hide it together with an empty list.
    m_recentSeparator = m_fileMenu->addSeparator();
    // A fixed set of entries is made once; UpdateRecentFiles later only changes their text and
    // visibility. Each entry remembers its position, not a path, and looks the path up when it is
    // chosen, so it follows changes in the list.
    for (int i = 0; i < RecentFileList::kSize; ++i) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        action->setStatusTip(tr("Open this document"));
        connect(action, &QAction::triggered, this, [this, i] {
            // A local copy of the list: `path` refers into it and has to stay valid while Remove
            // changes m_recent.
            const QStringList files = m_recent.Files();
            if (i >= files.size())
                return;
            const QString& path = files[i];
            if (!QFileInfo::exists(path)) {
                // Reported as any failed opening; the stale entry goes.
                m_doc.OnOpenDocument(path);
                m_recent.Remove(path);
                UpdateRecentFiles();
                return;
            }
            OpenFile(path);
        });
        m_fileMenu->addAction(action);
        m_recentActions << action;
    }
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_undo);
    edit->addSeparator();
    edit->addAction(m_copy);
    edit->addAction(m_selectAll);
    edit->addSeparator();
    edit->addAction(m_findAction);
    edit->addAction(m_findNext);

    m_viewMenu = menuBar()->addMenu(tr("&View"));

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(m_about);
}

void CMainFrame::CreateToolBar()
{
    QToolBar* bar = addToolBar(tr("Toolbar"));
    bar->setObjectName("toolbar");
    bar->addAction(m_open);
    bar->addSeparator();
    bar->addAction(m_copy);
    bar->addSeparator();
    bar->addAction(m_refresh);
    bar->addSeparator();
    bar->addAction(m_print);
    bar->addAction(m_about);

    // The toolbar's own action, whose check mark follows the toolbar even when it is hidden by
    // other means.
    QAction* showToolBar = bar->toggleViewAction();
    showToolBar->setText(tr("&Toolbar"));
    showToolBar->setObjectName("showToolbar");
    showToolBar->setStatusTip(tr("Show or hide the toolbar"));
    // A status bar brings no such action, so this one is made by hand and starts checked to match
    // the visible bar.
    auto* showStatusBar = new QAction(tr("&Status Bar"), this);
    showStatusBar->setObjectName("showStatusBar");
    showStatusBar->setStatusTip(tr("Show or hide the status bar"));
    showStatusBar->setCheckable(true);
    showStatusBar->setChecked(true);
    connect(showStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
    m_viewMenu->addAction(showToolBar);
    m_viewMenu->addAction(showStatusBar);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_refresh);
}

void CMainFrame::UpdateRecentFiles()
{
    const QStringList files = m_recent.Files();
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction* action = m_recentActions[i];
        // Positions beyond the end of the list are hidden, not deleted, and come back when the
        // list grows.
        action->setVisible(i < files.size());
        if (i < files.size())
            action->setText(
                QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(files[i])));
    }
    m_recentSeparator->setVisible(!files.isEmpty());
}

void CMainFrame::UpdateTitle()
{
    // Only the file name is shown, as in "trace.log - TqxLogView"; the folder is left out.
    setWindowTitle(QFileInfo(m_doc.PathName()).fileName() + QStringLiteral(" - TqxLogView"));
}

// One printer object serves printing, preview and page setup, so a paper size chosen in the setup
// also applies to the next printout and preview.
QPrinter& CMainFrame::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void CMainFrame::OpenFile(const QString& path)
{
    m_doc.OnOpenDocument(path);
    // OnOpenDocument returns true even after a failure, so its result cannot decide here; a path
    // that does not exist stays out of the recent list.
    if (QFileInfo::exists(path))
        m_recent.Add(path);
    UpdateRecentFiles();
}

void CMainFrame::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                      tr("Log files (*.log);;All files (*)"));
    // The path is empty when the dialog was cancelled; the shown log then stays as it is.
    if (!path.isEmpty())
        OpenFile(path);
}

void CMainFrame::OnFilePrint()
{
    QPrintDialog dialog(&Printer(), this);
    // Printing just the selection is offered only while there is one.
    if (m_view->textCursor().hasSelection())
        dialog.setOption(QAbstractPrintDialog::PrintSelection);
    if (dialog.exec() == QDialog::Accepted)
        m_view->PrintTo(&Printer());
}

void CMainFrame::OnFilePrintPreview()
{
    // open() returns at once, so the dialog has to live on the heap; it deletes itself on closing,
    // and the window is its parent in case that goes first.
    auto* preview = new QPrintPreviewDialog(&Printer(), this);
    preview->setObjectName("printPreviewDialog");
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // The preview asks for its pages through this signal, again after a change of the page layout,
    // and the view draws them with the same PrintTo as real printing.
    connect(preview, &QPrintPreviewDialog::paintRequested, m_view,
            [this](QPrinter* printer) { m_view->PrintTo(printer); });
    preview->open();
}

void CMainFrame::OnFilePrintSetup()
{
    QPageSetupDialog dialog(&Printer(), this);
    dialog.exec();
}

void CMainFrame::OnEditFind()
{
    // Created once and kept when hidden, so Find Next can go on with the last text and options
    // while the dialog is closed.
    if (!m_find) {
        m_find = new FindDialog(this);
        m_find->setObjectName("findDialog");
        connect(m_find, &FindDialog::findNext, this, &CMainFrame::OnEditFindNext);
    }
    const QString selected = m_view->textCursor().selectedText();
    // Qt marks a line break within selected text with a paragraph separator. A selection over
    // several lines is not taken as the search text, and the previous text stays.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_find->SetText(selected);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

void CMainFrame::OnEditFindNext()
{
    // Find Next before any search, or with an empty text, opens the dialog instead. The dialog's
    // own findNext signal arrives here too, so both ways of searching behave alike.
    if (!m_find || m_find->Text().isEmpty()) {
        OnEditFind();
        return;
    }
    // A failed search only beeps and shows a message for five seconds; no message box has to be
    // closed before trying again.
    if (!m_view->FindNext(m_find->Text(), m_find->Flags())) {
        QApplication::beep();
        statusBar()->showMessage(tr("Cannot find \"%1\".").arg(m_find->Text()), 5000);
    }
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg dialog(this);
    dialog.exec();
}
