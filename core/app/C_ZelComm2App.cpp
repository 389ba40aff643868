#include "core/app/C_ZelComm2App.h"

#include "core/app/AppUi.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/station/Messages.h"
#include "core/targets/TimingValues.h"
#include "core/terminals/TerminalSettings.h"
#include "platform/CInstanceChecker.h"
#include "platform/DataHome.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/RegisteredMessage.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QThread>

C_ZelComm2App* theApp = nullptr;

namespace {

const QString kSettings = QStringLiteral("Settings");

// 0 (and anything the timers and the shut-down cannot serve) takes the default.
int ReadInterval(const QString& key, int defaultValue, int maximum)
{
    return Profile::GetInt(kSettings, key, defaultValue, 1, maximum);
}

} // namespace

C_ZelComm2App::C_ZelComm2App(AppUi& ui) : m_ui(ui)
{
    theApp = this;
}

C_ZelComm2App::~C_ZelComm2App()
{
    // The document goes while theApp is still set, so code that runs during its destruction can
    // still reach the application.
    m_doc.reset();
    if (theApp == this)
        theApp = nullptr;
}

// False means that the program is not to run: another instance exists, a quit came during the
// count-down, or the window or the document could not be made. The two flags set on the way tell
// the first two cases apart.
bool C_ZelComm2App::InitInstance(const QStringList& arguments)
{
    // The instance lock comes first, so that two quick starts cannot both run.
    m_checker = std::make_unique<CInstanceChecker>(QStringLiteral("Tallyx"));
    if (m_checker->FindRunningInstance()) {
        m_bSecondInstance = true;
        if (!m_checker->ActivateRunningInstance())
            qWarning("Tallyx is already running, but it did not answer.");
        return false;
    }

    // Nothing of the start-up waits for a person: boxes that only inform come once it is through.
    MessageBox::DeferInforms(true);
    // The guard ends the deferral on every way out of this function, the early returns included.
    const auto informsWait = qScopeGuard([] { MessageBox::DeferInforms(false); });

    if (Profile::Load() == Profile::Status::Unreadable)
        MessageBox::Show(QStringLiteral("The settings file %1 cannot be read.\nDefaults are used.")
                             .arg(Profile::Path()),
                         MessageBox::Icon::Warning);

    bool registered = true;
    // The call stands before && registered, so the remaining names are still registered after one
    // has failed.
    for (const QString& name : {kDbThreadMsg, kRegThreadMsg, kStopRegWriteMsg})
        registered = RegisteredMessage(name) != QEvent::None && registered;
    if (!registered)
        MessageBox::Show(LoadString(1000));

    m_strProgramFolder = DataHome::ProgramFolder();
    m_strDataFolder = DataHome::Path();
    QString defaultRegFolder = m_strDataFolder;
    // Drops the separator at the end of the data folder's path.
    defaultRegFolder.chop(1);
    m_strRegFileFolder = Profile::GetString(kSettings, "RegFileFolder", defaultRegFolder);
    // A setting that is present but empty takes the default folder as well.
    if (m_strRegFileFolder.isEmpty())
        m_strRegFileFolder = defaultRegFolder;
    QDir().mkpath(m_strRegFileFolder);
    Profile::WriteString(kSettings, "Program Path", m_strProgramFolder);

    // This needs the settings loaded, since the language is chosen by name from them, and it
    // precedes the command line, whose count-down dialog can then use the translation.
    m_lang.LoadLanguages(m_strProgramFolder);
    if (!m_lang.IsLoaded())
        MessageBox::Show(QStringLiteral(
            "No languages found, or no default language library found.\nUsing English."));

    m_nMaxIdle = Profile::GetInt(kSettings, "MaxIdle", 10, 0, 7 * 24 * 60);

    CCommandLineInfoTQX commandLine;
    // The first argument is the program itself. A delay parameter keeps this loop waiting until
    // its count-down is over.
    for (const QString& param : arguments.mid(1))
        commandLine.ParseParam(param, m_ui);
    if (m_ui.QuitRequested()) {
        // Ended during the count-down: nothing was started, nothing is to be shut down.
        m_bTerminated = true;
        return false;
    }

    ReadTimingValues();
    ::MigrateTerminalSettings();

    m_doc = std::make_unique<C_ZelComm2Doc>(m_ui);
    // The document's start-up runs only once the window for it exists.
    if (!m_ui.CreateMainWindow(*m_doc) || !m_doc->OnNewDocument())
        return false;
    m_ui.ShowMainWindow();

    // Connected before the instance is registered, so that a request arriving right after
    // registration finds its receiver.
    QObject::connect(m_checker.get(), &CInstanceChecker::activationRequested,
                     [this] { m_ui.ActivateMainWindow(); });
    if (!m_checker->RegisterRunningInstance())
        qWarning("Tallyx cannot answer later starts: %s", qPrintable(m_checker->MappingName()));
    return true;
}

int C_ZelComm2App::ExitInstance()
{
    // A second start leaves the settings to the instance that is already running.
    if (m_bSecondInstance)
        return 0;
    // Values never read are not written over the stored ones.
    if (m_bTimingRead) {
        Profile::WriteInt(kSettings, "DB Transfer wait", g_nDBTransferWait);
        Profile::WriteInt(kSettings, "DB check interval", g_nDBCheckInterval);
        Profile::WriteInt(kSettings, "Date check interval", g_nDateCheckInterval);
    }
    m_ui.EndCloseNotice();
    m_doc.reset();
    // Kept until the document is gone, so the instance checker lasts through the whole of the
    // document's destruction.
    m_checker.reset();
    return 0;
}

void C_ZelComm2App::ReadTimingValues()
{
    // The writers' shut-down waits for both of the first two.
    g_nDBTransferWait = ReadInterval("DB Transfer wait", 10, 300);
    g_nDBCheckInterval = ReadInterval("DB check interval", 30, 3600);
    g_nDateCheckInterval = ReadInterval("Date check interval", 60, 86400);
    g_nStatusCheckInterval = ReadInterval("Status check interval", 18000, 7 * 86400);
    // Set only here, so a start that ended during the count-down leaves it false and ExitInstance
    // skips the writing.
    m_bTimingRead = true;
}

QString C_ZelComm2App::RegistrationsFolder()
{
    if (theApp && !theApp->m_strRegFileFolder.isEmpty())
        return theApp->m_strRegFileFolder;
    return DataHome::Path().chopped(1);
}

QString C_ZelComm2App::AboutVersionText()
{
    return FormatVersionText(QStringLiteral("3, 5, 5, 5567"));
}

// Drops the last part of a version: "3, 5, 5, 5567" becomes "3.5.5.5567" and then "3.5.5". A text
// without a comma or a dot only loses its blanks.
QString FormatVersionText(const QString& version)
{
    QString text = version;
    text.remove(' ');
    text.replace(',', '.');
    const int last = text.lastIndexOf('.');
    if (last >= 0)
        text.truncate(last);
    return text;
}

// Recognises a small p, with or without one leading '/' or '-', followed by a number: "/p30" gives
// 30 and "p-5" gives -5. Without digits the result is 0 and the parameter still counts as a delay.
// When false is returned, seconds is left unchanged.
bool CCommandLineInfoTQX::IsDelayParam(const QString& param, int& seconds)
{
    QStringView rest(param);
    if (rest.startsWith('/') || rest.startsWith('-'))
        rest = rest.mid(1);
    if (!rest.startsWith('p'))
        return false;
    rest = rest.mid(1);
    // Leading digits, as atoi reads them.
    long long n = 0;
    int i = 0;
    while (i < rest.size() && rest[i].isSpace())
        ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
        negative = rest[i++] == '-';
    // Reading stops once n has reached 1000000, so it cannot exceed 9999999 and fits an int;
    // "12345678" is read as 1234567.
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && n < 1000000; ++i)
        n = n * 10 + (rest[i].unicode() - '0');
    seconds = negative ? -int(n) : int(n);
    return true;
}

void CCommandLineInfoTQX::ParseParam(const QString& param, AppUi& ui)
{
    int seconds = 0;
    if (!IsDelayParam(param, seconds)) {
        m_otherParams << param;
        return;
    }
    // A delay of zero or less is accepted but opens no dialog.
    if (seconds <= 0)
        return;
    ui.OpenDelayStart();
    // In 64 bits: N x 10000 outgrows an int from N = 214749.
    qint64 counter = qint64(seconds) * 10000;
    // c ends the loop, while counter only marks the full seconds. For 2 seconds counter starts at
    // 20000; ten steps of 100 ms bring it to 19000 and c to 1, ten more to 18000 and c to 0. The
    // dialog is thus served about ten times a second with the same number.
    for (int c = seconds; c > 0;) {
        if (!ui.DelayStartStep(c))
            break;
        QThread::msleep(100);
        counter -= 100;
        if (counter % 1000 == 0)
            --c;
    }
    // Reached both when the time has run out and when the user starts at once, so the dialog is
    // closed in either case.
    ui.CloseDelayStart();
}
