#pragma once

#include "core/app/AppUi.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class CD_Close;
class CTaskbarNotifier;
class CWin_IdleAlert;
class CWin_Picture;
class CD_DelayStart;
class CD_Start;
class C_ZelComm2View;
class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

// The main window. Closing it hides it in the notification area (or minimises it where there is
// none); only Exit ends the program.
class C_MainFrame : public QMainWindow, public AppUi
{
    Q_OBJECT
public:
    explicit C_MainFrame(QWidget* parent = nullptr);
    ~C_MainFrame() override;

    void OpenDelayStart() override;
    bool DelayStartStep(int secondsLeft) override;
    void CloseDelayStart() override;
    bool CreateMainWindow(C_ZelComm2Doc& doc) override;
    void ShowMainWindow() override;
    void ActivateMainWindow() override;
    void PostQuit() override;
    bool QuitRequested() const override;
    void PostRecreateView() override;
    void CreateStartSplash() override;
    void SetStartText(const QString& text) override;
    SheetResult RunOptionsSheet(C_ZelComm2Doc& doc) override;
    void CreateIdleAlertWnd(bool show) override;
    void DestroyIdleAlertWnd() override;
    void DestroyPictureWnd() override;
    bool FloatingPictureRect(QRect& rect) const override;
    void ShowPicture(const C_Registration& reg) override;
    // Photograph and list visibility for the online state and the docked photograph.
    void UpdateOnlineView() override;
    void DestroyPages() override;
    void ProcessPaintEvents() override;
    void ShowCloseNotice() override;
    void EndCloseNotice() override;

    // The application's start-up is through: a quit asked for during it happens now.
    void StartupDone();
    // SIGTERM or SIGINT: the shut-down, after the start-up when one is running.
    void RequestTermination();

    // The start-up splash ends once the terminal pages exist.
    void FinishStartSplash();
    C_ZelComm2View* View() const { return m_pView; }
    // The lamp of the status bar: 153 green while a network request is served, 154 grey.
    bool SetStatusLamp(int bitmap);
    void SetStatusText(const QString& text);
    // The clicked list row's holder in the single photograph.
    void OnClickRow(const C_Registration& reg);

public slots:
    // The Exit command: the document's shut-down, then the end of the event loop.
    void OnAppExit();
    void ShowAboutBox();
    void OnPasswords();
    void OnConfiguration();
    void OnManual();
    void OnImport();
    void OnImportZip();
    void OnSendEmail();
    void OnExportZip();
    void OnOnline();
    void OnSetTimeAll();
    void OnLastRegistrations();
    void OnPhotoShow();
    void OnPhotoDocked();
    void OnViewLog();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The floating photograph stays above this window only: the idle alert and every dialog
    // come back above it whenever it is shown or raised.
    void KeepAbovePicture();
    // The photograph, then the idle alert and the dialogs, each above the one before.
    void RestackOwned();
    // Its own windows that were minimised with this one, shown again while it is hidden.
    void ShowOwnedAgain();
    // The windows it owned when it hid itself, until each is back on the screen.
    QList<QPointer<QWidget>> m_ownedToShow;
    // The photograph when it floats, then the idle alert, when shown.
    QList<QWidget*> OwnedWindows() const;
    // `window`, one of this window's own, is kept above it by the window manager.
    void OwnWindow(QWidget& window);
    // Shown again: its own windows are put back above it once it is on the screen.
    bool m_bRestackOwned = false;
    void BuildMenu();
    // The notification-area menu, in place of the one it had.
    void BuildTrayMenu();
    // Icons, lamp and notifier skin from the current resources.
    void LoadPictures();
    // Menus, texts and pictures from the current resources, in place of those it had.
    void LoadResources();
    void BuildStatusBar();
    // Paints the lamp and the text pane now.
    void RepaintStatus();
    // The "Languages" list at the end of the View menu, one entry per language library.
    void AddLanguageMenu();
    void OnLanguage(int index);
    // The photograph and idle-alert windows once the pages exist.
    void InitWindows();
    void CreatePictureWnd(bool docked);
    QAction* AddCommand(QMenu* menu, const QString& text, int id, void (C_MainFrame::*slot)());
    // A new view for the document: its sheet and pages are built, then the splash ends.
    void RecreateView();

    C_ZelComm2Doc* m_doc = nullptr;
    C_ZelComm2View* m_pView = nullptr;
    std::unique_ptr<CD_DelayStart> m_delayStart;
    // The closing notice, from the start of the shut-down until the application's exit.
    std::unique_ptr<CD_Close> m_pCloseDlg;
    std::unique_ptr<CWin_IdleAlert> m_pIdleAlert;
    std::unique_ptr<CWin_Picture> m_pPicture;
    std::unique_ptr<CTaskbarNotifier> m_wndNotifier;
    QPointer<CD_Start> m_startDlg;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_languages = nullptr;
    QLabel* m_staticLamp = nullptr;
    int m_nLamp = 154;
    QLabel* m_statusText = nullptr;
    // Where the window was last seen shown normally: a minimised or hidden window's own geometry
    // is not to be trusted on every window system.
    QRect m_rectShown;
    // The stored placement is applied at the first show of the process.
    bool m_placementPending = true;
    bool m_exiting = false;
    bool m_started = false;
    bool m_quitRequested = false;
};
