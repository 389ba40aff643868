/*
 * Declares the window that ties the one document to its view, find dialog, printer and recent
 * files. Helpers are made when first needed.
 */
#pragma once

#include "logview/RecentFileList.h"

#include <QMainWindow>

#include <memory>

class CTqxLogViewDoc;
class CTqxLogViewView;
class FindDialog;
class QAction;
class QMenu;
class QPrinter;

// The viewer's main window: menus, toolbar, status bar, and the view of the one document.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(CTqxLogViewDoc& doc, QWidget* parent = nullptr);
    // Defined in the .cpp, where QPrinter is a complete type, as deleting m_printer requires.
    ~CMainFrame() override;

    CTqxLogViewView* View() const { return m_view; }
    // Opens a file through the document and puts it first in the recent files.
    void OpenFile(const QString& path);
    QStringList RecentFiles() const { return m_recent.Files(); }

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void UpdateRecentFiles();
    void UpdateTitle();
    QPrinter& Printer();

    void OnFileOpen();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnEditFind();
    void OnEditFindNext();
    void OnAppAbout();

    // Not owned; the document must outlive the window.
    CTqxLogViewDoc& m_doc;
    // A child of the window, which deletes it.
    CTqxLogViewView* m_view;
    // Null until the first Edit > Find, then kept as a child of the window.
    FindDialog* m_find = nullptr;
    // Null until Printer() is called; use that instead of this pointer.
    std::unique_ptr<QPrinter> m_printer;
    RecentFileList m_recent;

    QAction* m_new = nullptr;
    QAction* m_open = nullptr;
    QAction* m_print = nullptr;
    QAction* m_printPreview = nullptr;
    QAction* m_printSetup = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_findNext = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_about = nullptr;
    QAction* m_recentSeparator = nullptr;
    // Entry i opens the file at position i of the recent list.
    QList<QAction*> m_recentActions;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
};
