#include "ui/frame/C_MainFrame.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/passwords/PasswordStore.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "resources/StringTable.h"
#include "ui/controls/FixedPictures.h"
#include "ui/controls/FontUnits.h"
#include "ui/controls/WindowPlacement.h"
#include "ui/dialogs/CD_PasswdConfig.h"
#include "ui/dialogs/PasswordGate.h"
#include "ui/dialogs/RegistrationCommands.h"
#include "ui/dialogs/ZipCommands.h"
#include "ui/frame/CAboutDlg.h"
#include "ui/frame/CD_Close.h"
#include "ui/frame/CD_DelayStart.h"
#include "ui/frame/CD_Start.h"
#include "ui/frame/CTaskbarNotifier.h"
#include "ui/frame/KpnLogoPane.h"
#include "ui/options/CPP_OptionsTerm.h"
#include "ui/options/CPS_Options.h"
#include "ui/pages/CPS_Term.h"
#include "ui/photo/CWin_IdleAlert.h"
#include "ui/photo/CWin_Picture.h"
#include "ui/view/C_ZelComm2View.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QExposeEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Room for a title bar, between windows that are placed apart.
constexpr int kTitleRoom = 30;

} // namespace

C_MainFrame::C_MainFrame(QWidget* parent) : QMainWindow(parent)
{
    // A fixed frame: no resizing border and no maximise box; the view gives the size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Tallyx"));
    // Whichever of the program's windows a person turns to, the window manager may have raised
    // this one or the photograph over the windows that belong above them.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window)
            RestackOwned();
    });
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    BuildMenu();
    BuildStatusBar();
    m_wndNotifier = std::make_unique<CTaskbarNotifier>();
    m_wndNotifier->CreatePopup(this);
    m_wndNotifier->SetFonts(QStringLiteral("Tahoma"), 85, CTaskbarNotifier::kBold,
                            CTaskbarNotifier::kBold);
    m_wndNotifier->SetColors(Qt::white, Qt::white);
    LoadPictures();
}

// Runs once from the constructor and again from LoadResources, so it has to work both without a
// tray icon and with one. The status bar and the notifier must already be built.
void C_MainFrame::LoadPictures()
{
    // Every window of the program shows the frame's icon.
    QApplication::setWindowIcon(FixedPictures::Icon(FixedPictures::kFrameIcon));
    if (m_tray)
        m_tray->setIcon(FixedPictures::Icon(FixedPictures::kTrayIcon));
    m_wndNotifier->LoadSkin(FixedPictures::kNotifierSkin, 255, 255, 255);
    // The caption area is derived from the skin, so another skin size needs no change here. A skin
    // of 200 x 100 gives a rectangle of 184 x 72 at (8, 20), covering x 8 to 191 and y 20 to 91.
    const QSize skin = FixedPictures::Bitmap(FixedPictures::kNotifierSkin).size();
    // From (8, 20) to 8 pixels short of the skin's right and bottom edges.
    m_wndNotifier->SetCaptionRect(QRect(8, 20, skin.width() - 16, skin.height() - 28));
    // Setting the lamp to the value it already has reloads its picture from the current resources
    // without changing its state.
    SetStatusLamp(m_nLamp);
}

QAction* C_MainFrame::AddCommand(QMenu* menu, const QString& text, int id,
                                 void (C_MainFrame::*slot)())
{
    QAction* action = menu->addAction(text, this, slot);
    // The object name is the command's key: the aboutToShow handlers find their actions with
    // findChild by this number. An id that is looked up that way must therefore belong to a single
    // action under the frame; the tray menu repeats just the About id, which is not looked up.
    action->setObjectName(QString::number(id));
    return action;
}

void C_MainFrame::BuildStatusBar()
{
    m_staticLamp = new QLabel(this);
    m_staticLamp->setObjectName("61448");
    m_staticLamp->setAlignment(Qt::AlignCenter);
    m_staticLamp->setFixedSize(std::max(15, FontUnits::Pixels(this, 15)), 16);
    auto* logo = new KpnLogoPane(QStringLiteral(" Vantrel "), this);
    logo->setObjectName("61446");
    logo->SetLogoFont(QStringLiteral("Arial"), 17, true, true, false);
    m_statusText = new QLabel(tr("Ready"), this);
    m_statusText->setObjectName("0");
    // The view sizes the window: nothing to drag.
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_staticLamp);
    statusBar()->addWidget(logo);
    statusBar()->addWidget(m_statusText, 1);
    SetStatusLamp(154);
}

// Any value other than the busy one shows the idle picture, while m_nLamp and the "bitmap"
// property keep the value as passed. The result is true in every case.
bool C_MainFrame::SetStatusLamp(int bitmap)
{
    m_nLamp = bitmap;
    m_staticLamp->setPixmap(QPixmap::fromImage(FixedPictures::Bitmap(
        bitmap == FixedPictures::kLampBusy ? FixedPictures::kLampBusy : FixedPictures::kLampIdle)));
    m_staticLamp->setProperty("bitmap", bitmap);
    return true;
}

void C_MainFrame::SetStatusText(const QString& text)
{
    m_statusText->setText(text);
}

void C_MainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Mapped after its own windows, it would lie above them until the first restack.
    m_bRestackOwned = true;
    m_ownedToShow.clear();
    if (!m_placementPending)
        return;
    m_placementPending = false;
    if (!WindowPlacement::Restore(*this, QStringLiteral("Placement"))) {
        // The first start: centred on the screen.
        const QRect area = screen()->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void C_MainFrame::BuildMenu()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    AddCommand(file, tr("&Passwords..."), 32777, &C_MainFrame::OnPasswords);
    AddCommand(file, tr("&Configuration..."), 32773, &C_MainFrame::OnConfiguration);
    AddCommand(file, tr("Set time to all"), 32797, &C_MainFrame::OnSetTimeAll);
    AddCommand(file, tr("&Online"), 32779, &C_MainFrame::OnOnline)->setCheckable(true);
    file->addSeparator();
    AddCommand(file, tr("E&xit"), 57665, &C_MainFrame::OnAppExit);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    AddCommand(view, tr("&Log"), 32791, &C_MainFrame::OnViewLog);
    AddCommand(view, tr("Last registrations"), 32798, &C_MainFrame::OnLastRegistrations)
        ->setCheckable(true);
    m_languages = view->addMenu(tr("Languages"));
    QMenu* photo = menuBar()->addMenu(tr("&Photograph"));
    AddCommand(photo, tr("&Show"), 32775, &C_MainFrame::OnPhotoShow)->setCheckable(true);
    AddCommand(photo, tr("&Docked"), 32774, &C_MainFrame::OnPhotoDocked)->setCheckable(true);
    connect(view, &QMenu::aboutToShow, this, [this] {
        if (m_doc)
            findChild<QAction*>("32798")->setChecked(m_doc->ShowIdleAlert());
    });
    connect(photo, &QMenu::aboutToShow, this, [this] {
        if (!m_doc)
            return;
        const bool enabled = m_doc->PictureUse() && m_doc->Online();
        for (const char* id : {"32775", "32774"})
            findChild<QAction*>(id)->setEnabled(enabled);
        findChild<QAction*>("32775")->setChecked(m_doc->PictureShow());
        findChild<QAction*>("32774")->setChecked(m_doc->PictureDocked());
    });
    QMenu* registration = menuBar()->addMenu(tr("&Registration"));
    AddCommand(registration, tr("&Manual..."), 32776, &C_MainFrame::OnManual);
    AddCommand(registration, tr("Import..."), 32786, &C_MainFrame::OnImport);
    AddCommand(registration, tr("Import from zip archive..."), 32788, &C_MainFrame::OnImportZip);
    AddCommand(registration, tr("Send by e-mail"), 32787, &C_MainFrame::OnSendEmail);
    AddCommand(registration, tr("Export to zip archive..."), 32795, &C_MainFrame::OnExportZip);
    connect(registration, &QMenu::aboutToShow, this, [this] {
        findChild<QAction*>("32776")->setEnabled(m_doc && DocCommands::IsManualEnabled(*m_doc));
    });
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    AddCommand(help, tr("&About Tallyx..."), 57664, &C_MainFrame::ShowAboutBox);
    connect(file, &QMenu::aboutToShow, this, [this] {
        if (m_doc)
            findChild<QAction*>("32779")->setChecked(m_doc->Online());
    });
}

// Rebuilds the list from the entries of the language object. The position in the menu is the index
// handed to ChangeLanguage, so the entries must be listed in their own order and without gaps.
void C_MainFrame::AddLanguageMenu()
{
    m_languages->clear();
    if (!theApp)
        return;
    const QList<CRLang::LangEntry>& entries = theApp->m_lang.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* action =
            m_languages->addAction(entries[i].name, this, [this, i] { OnLanguage(i); });
        action->setObjectName(QString::number(37376 + i));
        action->setCheckable(true);
        action->setChecked(entries[i].name == theApp->m_lang.Name());
    }
}

void C_MainFrame::OnLanguage(int index)
{
    if (!theApp || !m_doc)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard gives the cursor back on the early return as well as at the end.
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    if (!theApp->m_lang.ChangeLanguage(index)) {
        MessageBox::Show(tr("Error changing language"));
        // The click has already flipped the mark of the chosen entry; building the list again puts
        // it back on the language still in use.
        AddLanguageMenu();
        return;
    }
    // Everything built from the resources is built again in the new language; the document,
    // its targets and its registrations go on as they are.
    LoadResources();
    RecreateView();
    // A docked photograph was just created anew by RecreateView, title included. A floating one
    // survives that call and gets its translated title here.
    if (m_pPicture)
        m_pPicture->setWindowTitle(LoadString(161));
    // The idle alert is replaced as a whole, so its visibility is read before the old window goes.
    if (m_pIdleAlert) {
        const bool shown = m_pIdleAlert->isVisible();
        DestroyIdleAlertWnd();
        CreateIdleAlertWnd(shown);
    }
}

void C_MainFrame::OnConfiguration()
{
    // The leading :: selects the free function; without it the member would call itself.
    if (m_doc)
        ::OnConfiguration(*m_doc);
}

void C_MainFrame::OnManual()
{
    if (m_doc)
        DocCommands::OnManual(*m_doc);
}

void C_MainFrame::OnImport()
{
    if (m_doc)
        DocCommands::OnImport(*m_doc);
}

void C_MainFrame::OnImportZip()
{
    if (m_doc)
        DocCommands::OnImportZip(*m_doc);
}

void C_MainFrame::OnSendEmail()
{
    if (m_doc)
        DocCommands::OnSendEmail(*m_doc);
}

void C_MainFrame::OnExportZip()
{
    if (m_doc)
        DocCommands::OnExportZip(*m_doc);
}

void C_MainFrame::OnPasswords()
{
    if (!PasswordGate(PasswordStore::Administrator))
        return;
    CD_PasswdConfig dialog(this);
    dialog.exec();
}

void C_MainFrame::OnOnline()
{
    if (!m_doc)
        return;
    m_doc->OnOnline();
}

void C_MainFrame::OnSetTimeAll()
{
    if (m_pView)
        m_pView->OnSetTimeAll();
}

void C_MainFrame::OnViewLog()
{
    const QString folder =
        theApp ? theApp->m_strProgramFolder : QApplication::applicationDirPath() + '/';
    // The program name is appended directly, so the folder has to end in a slash, as the fallback
    // does. The log viewer is started detached and goes on running when this program ends.
    QProcess::startDetached(folder + QStringLiteral("TqxLogView"), {}, folder);
}

// The splash has no parent, so it is deleted here if it still exists; the QPointer is null once it
// is gone. A docked photograph is freed with the members, before the base class deletes the child
// widgets, and so leaves the view before the view is destroyed.
C_MainFrame::~C_MainFrame()
{
    if (m_startDlg)
        delete m_startDlg.data();
}

void C_MainFrame::OpenDelayStart()
{
    m_delayStart = std::make_unique<CD_DelayStart>();
    m_delayStart->show();
}

// One second of the countdown. Events are handled before the flags are read, so a cancel click or
// a quit request that arrived meanwhile counts in this very step. False means the caller should
// stop waiting, which includes the case that no countdown window is open.
bool C_MainFrame::DelayStartStep(int secondsLeft)
{
    if (!m_delayStart)
        return false;
    m_delayStart->m_strCount = QString::number(secondsLeft);
    m_delayStart->UpdateCount();
    QApplication::processEvents();
    return !m_delayStart->m_bCancelled && !m_quitRequested;
}

void C_MainFrame::CloseDelayStart()
{
    m_delayStart.reset();
}

bool C_MainFrame::CreateMainWindow(C_ZelComm2Doc& doc)
{
    // Only the pointer is kept, so the document must outlive its use here. It has to be set before
    // ShowMainWindow, because InitWindows uses it unchecked.
    m_doc = &doc;
    // Without a notification area m_tray stays null; closing then minimises the window instead of
    // hiding it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(FixedPictures::Icon(FixedPictures::kTrayIcon), this);
        m_tray->setToolTip(QStringLiteral("Tallyx"));
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        ActivateMainWindow();
                });
    }
    // The language library is loaded by now.
    LoadResources();
    if (m_tray)
        m_tray->show();
    return true;
}

void C_MainFrame::LoadResources()
{
    // The main window takes ownership of the new bar and disposes of the old one with its menus.
    // BuildMenu must come before AddLanguageMenu, since it creates the submenu that the latter
    // fills.
    setMenuBar(new QMenuBar(this));
    BuildMenu();
    AddLanguageMenu();
    BuildTrayMenu();
    LoadPictures();
    // While a request is being served the pane names the computer, and that text must not be
    // overwritten.
    if (m_nLamp == FixedPictures::kLampIdle)
        SetStatusText(tr("Ready"));
}

void C_MainFrame::BuildTrayMenu()
{
    if (!m_tray)
        return;
    auto* trayMenu = new QMenu(this);
    AddCommand(trayMenu, tr("About..."), 57664, &C_MainFrame::ShowAboutBox);
    AddCommand(trayMenu, tr("Restore"), 32782, &C_MainFrame::ActivateMainWindow);
    trayMenu->addSeparator();
    AddCommand(trayMenu, tr("Exit"), 32781, &C_MainFrame::OnAppExit);
    // setContextMenu does not take ownership, so the old menu is held here and deleted on return,
    // after the tray icon has let go of it.
    std::unique_ptr<QMenu> previous(m_tray->contextMenu());
    m_tray->setContextMenu(trayMenu);
}

void C_MainFrame::ShowMainWindow()
{
    RecreateView();
    show();
}

void C_MainFrame::RecreateView()
{
    if (m_pPicture && m_pPicture->parentWidget() == m_pView) {
        DestroyPictureWnd();
        if (m_doc)
            m_doc->SetPictureCreated(false);
    }
    // The old view goes first: its pages and their controls release their ports.
    delete m_pView;
    m_pView = new C_ZelComm2View(m_doc, this);
    setCentralWidget(m_pView);
    m_pView->OnInitialUpdate([this](const QString& text) { SetStartText(text); });
    if (m_pView->m_pTermSheet) {
        // The request runs on this thread before the event loop comes back: the two fields are
        // painted at once, or nobody would ever see them.
        connect(m_pView->m_pTermSheet, &CPS_Term::requestStarted, this,
                [this](const QString& peer) {
                    SetStatusLamp(153);
                    SetStatusText(tr("Computer: %1").arg(peer));
                    RepaintStatus();
                });
        connect(m_pView->m_pTermSheet, &CPS_Term::requestFinished, this, [this] {
            SetStatusLamp(154);
            SetStatusText(tr("Ready"));
            RepaintStatus();
        });
    }
    connect(m_pView, &C_ZelComm2View::rowClicked, this, &C_MainFrame::OnClickRow);
    InitWindows();
    FinishStartSplash();
}

void C_MainFrame::RepaintStatus()
{
    m_staticLamp->repaint();
    m_statusText->repaint();
}

void C_MainFrame::OnClickRow(const C_Registration& reg)
{
    // A grid of photographs is not changed by a click.
    if (!m_doc || !m_pPicture || m_pPicture->m_bMultiPic)
        return;
    if (m_doc->PictureUse() && m_doc->PictureCreated())
        m_pPicture->ShowRegistration(reg);
}

void C_MainFrame::ActivateMainWindow()
{
    qCDebug(lcTrace) << "main window activated";
    // A minimised window needs showNormal to get its old state back; the show below serves the one
    // that was merely hidden.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void C_MainFrame::PostQuit()
{
    // During the start-up the shut-down waits until the start-up is through.
    m_quitRequested = true;
    // The exit is queued rather than called, so the caller finishes first. Two requests queue two
    // exits, and m_exiting makes the second one return at once.
    if (m_started)
        QTimer::singleShot(0, this, &C_MainFrame::OnAppExit);
}

void C_MainFrame::StartupDone()
{
    m_started = true;
    if (m_quitRequested)
        QTimer::singleShot(0, this, &C_MainFrame::OnAppExit);
}

bool C_MainFrame::QuitRequested() const
{
    return m_quitRequested;
}

void C_MainFrame::RequestTermination()
{
    // Nobody is there to answer what the shut-down might still ask.
    MessageBox::SetUnanswered(true);
    PostQuit();
    // Every modal window is closed, the top one first (a wizard over the configuration sheet, a
    // box over a box), so that the code that opened them goes on to the shut-down.
    QWidget* previous = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // A window that stays modal after being told to close would keep this loop going for ever,
        // so meeting the same one twice ends it.
        if (modal == previous)
            break;
        previous = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void C_MainFrame::PostRecreateView()
{
    QTimer::singleShot(0, this, [this] {
        // Tested when the queued call runs, not when it is posted: a shut-down may have begun in
        // between, and then no new view may be built.
        if (!m_doc || m_exiting)
            return;
        m_doc->OnNewDocument();
        RecreateView();
    });
}

void C_MainFrame::CreateStartSplash()
{
    if (!m_startDlg)
        m_startDlg = new CD_Start();
}

void C_MainFrame::SetStartText(const QString& text)
{
    if (m_startDlg)
        m_startDlg->SetText(text);
}

void C_MainFrame::FinishStartSplash()
{
    if (m_startDlg)
        m_startDlg->Finish();
}

AppUi::SheetResult C_MainFrame::RunOptionsSheet(C_ZelComm2Doc& doc)
{
    // The splash would lie over the sheet, its wizard and their boxes.
    if (m_startDlg)
        m_startDlg->hide();
    const SheetResult result = ::RunOptionsSheet(doc);
    if (m_startDlg)
        m_startDlg->show();
    // Without the terminal wizard the sheet cannot add a terminal: showing it again would
    // never end, so the start-up goes on without terminals.
    if (result == SheetResult::Confirmed && !CPP_OptionsTerm::HasWizard())
        return SheetResult::Unavailable;
    return result;
}

void C_MainFrame::CreateIdleAlertWnd(bool show)
{
    m_pIdleAlert = std::make_unique<CWin_IdleAlert>(this, Qt::Tool);
    OwnWindow(*m_pIdleAlert);
    // At its default place it does not lie under the floating photograph's default place.
    if (m_doc && m_doc->PictureUse() && !m_doc->PictureDocked()) {
        const QRect picture = m_doc->PictureRect();
        const QRect alert = m_pIdleAlert->geometry();
        if (alert.adjusted(0, 0, 0, kTitleRoom).intersects(picture.adjusted(0, 0, 0, kTitleRoom)))
            m_pIdleAlert->move(alert.left(), picture.bottom() + 1 + 2 * kTitleRoom);
    }
    m_pIdleAlert->Init(m_doc);
    m_pIdleAlert->setVisible(show);
}

bool C_MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // An expose with an empty region is the window going out of sight; Qt 6.4 tells it only
    // through the region.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool exposed =
        event->type() == QEvent::Expose && !static_cast<QExposeEvent*>(event)->region().isEmpty();
    QT_WARNING_POP
    if (watched == windowHandle() && exposed && m_bRestackOwned) {
        m_bRestackOwned = false;
        // The window manager links a window to its owner when it maps it: shown before this
        // one was there, they are shown again.
        for (QWidget* owned : OwnedWindows()) {
            owned->hide();
            owned->show();
        }
        KeepAbovePicture();
    }
    const bool picture = m_pPicture && watched == m_pPicture->windowHandle();
    if (picture && exposed)
        KeepAbovePicture();
    // Whichever comes first, this window's hiding or the news that its own were minimised.
    if (event->type() == QEvent::WindowStateChange && !m_ownedToShow.isEmpty())
        QTimer::singleShot(0, this, &C_MainFrame::ShowOwnedAgain);
    return QMainWindow::eventFilter(watched, event);
}

void C_MainFrame::OwnWindow(QWidget& window)
{
    // Made now, so that the window manager learns the owner when the window is first shown.
    winId();
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
    window.winId();
    window.windowHandle()->installEventFilter(this);
    window.windowHandle()->setTransientParent(windowHandle());
}

QList<QWidget*> C_MainFrame::OwnedWindows() const
{
    QList<QWidget*> owned;
    if (m_pPicture && m_pPicture->isWindow() && m_pPicture->isVisible())
        owned << m_pPicture.get();
    if (m_pIdleAlert && m_pIdleAlert->isVisible())
        owned << m_pIdleAlert.get();
    return owned;
}

void C_MainFrame::RestackOwned()
{
    if (m_pPicture && m_pPicture->isWindow() && m_pPicture->isVisible())
        m_pPicture->raise();
    KeepAbovePicture();
}

void C_MainFrame::KeepAbovePicture()
{
    if (m_pIdleAlert && m_pIdleAlert->isVisible())
        m_pIdleAlert->raise();
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != modal && qobject_cast<QDialog*>(window) && window->isVisible())
            window->raise();
    if (modal)
        modal->raise();
}

void C_MainFrame::DestroyIdleAlertWnd()
{
    if (!m_pIdleAlert)
        return;
    m_pIdleAlert->DestroyWindow();
    m_pIdleAlert.reset();
}

void C_MainFrame::DestroyPictureWnd()
{
    if (!m_pPicture)
        return;
    m_pPicture->DestroyWindow();
    m_pPicture.reset();
}

// False when there is no photograph or it is docked; rect is then left untouched.
bool C_MainFrame::FloatingPictureRect(QRect& rect) const
{
    if (!m_pPicture || !m_pPicture->isWindow())
        return false;
    rect = WindowPlacement::ScreenRect(*m_pPicture);
    return true;
}

// Passes the registration on in grid mode too, unlike OnClickRow, which stops there.
void C_MainFrame::ShowPicture(const C_Registration& reg)
{
    if (m_pPicture)
        m_pPicture->ShowRegistration(reg);
}

void C_MainFrame::CreatePictureWnd(bool docked)
{
    if (docked && m_pView) {
        m_pPicture = std::make_unique<CWin_Picture>(m_pView, Qt::Widget);
        m_pPicture->setGeometry(m_pView->m_listRegs->geometry());
    } else {
        // Owned by this window: the window manager keeps it above this one, and no higher.
        m_pPicture = std::make_unique<CWin_Picture>(this, Qt::Tool);
        WindowPlacement::Place(*m_pPicture, m_doc->PictureRect());
        OwnWindow(*m_pPicture);
    }
    m_pPicture->setWindowTitle(LoadString(161));
    m_pPicture->m_pDoc = m_doc;
    m_pPicture->OpenDatabase(m_doc->PictureDB());
}

void C_MainFrame::InitWindows()
{
    if (m_doc->PictureUse() && !m_doc->PictureCreated()) {
        CreatePictureWnd(m_doc->PictureDocked());
        m_doc->SetPictureCreated(true);
    }
    if (m_pIdleAlert)
        m_pIdleAlert->Init(m_doc);
    UpdateOnlineView();
}

void C_MainFrame::UpdateOnlineView()
{
    if (!m_doc)
        return;
    const bool online = m_doc->Online();
    if (m_pPicture)
        m_pPicture->setVisible(online && m_doc->PictureShow());
    if (m_pView) {
        m_pView->UpdateOnlineView();
        if (online && m_pPicture && m_doc->PictureDocked() && m_doc->PictureShow())
            m_pView->m_listRegs->hide();
    }
}

void C_MainFrame::OnLastRegistrations()
{
    if (!m_doc || !m_pIdleAlert)
        return;
    m_doc->SetShowIdleAlert(!m_doc->ShowIdleAlert());
    m_pIdleAlert->setVisible(m_doc->ShowIdleAlert());
    if (m_doc->ShowIdleAlert())
        m_pIdleAlert->raise();
}

void C_MainFrame::OnPhotoShow()
{
    if (!m_doc)
        return;
    m_doc->SetPictureShow(!m_doc->PictureShow());
    UpdateOnlineView();
    if (m_pPicture && Profile::GetInt("Photograph", "MultiPic", 0) == 0)
        m_pPicture->ShowRegistration(m_doc->LastRegistration());
}

void C_MainFrame::OnPhotoDocked()
{
    if (!m_doc || !m_doc->PictureUse())
        return;
    if (m_pPicture && !m_doc->PictureDocked())
        m_doc->SetPictureRect(WindowPlacement::ScreenRect(*m_pPicture));
    DestroyPictureWnd();
    m_doc->SetPictureDocked(!m_doc->PictureDocked());
    CreatePictureWnd(m_doc->PictureDocked());
    m_doc->SetPictureCreated(true);
    UpdateOnlineView();
    if (Profile::GetInt("Photograph", "MultiPic", 0) == 0)
        m_pPicture->ShowRegistration(m_doc->LastRegistration());
}

void C_MainFrame::DestroyPages()
{
    // A docked photograph lives in the view: it goes first, by its owner.
    if (m_pPicture && m_pPicture->parentWidget() == m_pView)
        DestroyPictureWnd();
    delete m_pView;
    // Code that can still run during the shut-down tests m_pView, so it must not keep the deleted
    // address.
    m_pView = nullptr;
}

void C_MainFrame::ProcessPaintEvents()
{
    // Repaints go through while clicks and keys stay queued, so no command can start in the middle
    // of the caller's work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void C_MainFrame::ShowCloseNotice()
{
    m_pCloseDlg = std::make_unique<CD_Close>();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void C_MainFrame::EndCloseNotice()
{
    m_pCloseDlg.reset();
}

void C_MainFrame::OnAppExit()
{
    if (m_exiting)
        return;
    // The intake may be further up this same call stack, so the exit tries again every 50 ms until
    // it has finished. m_exiting is still false here, or the retry would return without doing
    // anything.
    if (m_doc && m_doc->IntakeRunning()) {
        // Asked for inside a box of the intake: the page and the control that handed the block
        // on must not be destroyed under their own feet.
        QTimer::singleShot(50, this, &C_MainFrame::OnAppExit);
        return;
    }
    // Set before the document closes: a second exit request returns early, a queued view rebuild
    // is dropped, and closeEvent accepts from now on.
    m_exiting = true;
    // The placement is taken before the window is hidden below. If it is already minimised or
    // hidden, the last rectangle seen in the normal state replaces the one reported now.
    WindowPlacement placement = WindowPlacement::Of(*this);
    if ((isMinimized() || !isVisible()) && m_rectShown.isValid())
        placement.m_rectNormal = m_rectShown;
    Profile::WriteBinary(QStringLiteral("Settings"), QStringLiteral("Placement"),
                         placement.ToBytes());
    if (m_doc)
        m_doc->OnCloseDocument();
    if (m_tray)
        m_tray->hide();
    hide();
    // Straight out of the event loop: quit() would first ask every window, and the closing notice
    // does not close on request.
    QApplication::exit(0);
}

void C_MainFrame::ShowAboutBox()
{
    CAboutDlg about(this);
    about.exec();
}

void C_MainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Move and resize events also arrive while the window is hidden or changing state; those must
    // not replace the rectangle OnAppExit falls back on.
    if (isVisible() && !isMinimized() && !isMaximized())
        m_rectShown = geometry();
}

void C_MainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible() && !isMinimized() && !isMaximized())
        m_rectShown = geometry();
}

void C_MainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimised, the window leaves the taskbar for the notification area.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray &&
        m_tray->isVisible())
        QTimer::singleShot(0, this, [this] {
            m_ownedToShow.clear();
            for (QWidget* owned : OwnedWindows())
                m_ownedToShow << owned;
            hide();
            ShowOwnedAgain();
        });
}

void C_MainFrame::ShowOwnedAgain()
{
    // The window manager minimised this window's own with it, now or a little later; they stay
    // on the screen. Hidden, this window owns nothing in its eyes, so only they come back.
    if (isVisible())
        return;
    for (auto it = m_ownedToShow.begin(); it != m_ownedToShow.end();) {
        if (!*it) {
            it = m_ownedToShow.erase(it);
        } else if ((*it)->isMinimized()) {
            (*it)->showNormal();
            it = m_ownedToShow.erase(it);
        } else {
            ++it;
        }
    }
}

void C_MainFrame::closeEvent(QCloseEvent* event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    event->ignore();
    // The message takes 100 ms to slide in, stays for 3 seconds and takes 100 ms to leave. The
    // notifier is a window of its own, so it remains visible when the frame is hidden next.
    m_wndNotifier->ShowMessage(LoadString(162), 100, 3000, 100);
    // The window is hidden only if a visible tray icon can bring it back; otherwise it stays
    // reachable minimised.
    if (m_tray && m_tray->isVisible())
        hide();
    else
        showMinimized();
}
