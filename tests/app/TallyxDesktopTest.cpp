#include "tests/app/ProgramHome.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace {

// The real program on a real X server with a window manager and a notification area: Xvfb,
// openbox and trayer. The windows are looked up and driven with xwininfo and xdotool.
class TallyxDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_home = TestEnvironment::NewFolder("desktop");
        QDir().mkpath(m_home + "/runtime");
        QFile::setPermissions(m_home + "/runtime", QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        QSettings settings(m_home + "/config/Vantrel/Tallyx.conf", QSettings::IniFormat);
        settings.setValue("Terminals/Num", 1);
        settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
        settings.setValue("Settings/TCP Port", TestEnvironment::FreeTcpPort());

        // The server picks a free display and says which. It does not reset when its last client
        // leaves: a probe that ends before the window manager is connected would refuse it.
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              "-noreset"});
        ASSERT_TRUE(m_xvfb.waitForReadyRead(20000));
        m_display = ':' + QString::fromLatin1(m_xvfb.readLine().trimmed());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", m_display);
        for (QProcess* helper : {&m_openbox, &m_trayer})
            helper->setProcessEnvironment(m_env);
        m_openbox.start("openbox", {});
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] {
                return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            },
            10000))
            << "openbox: " << m_openbox.state() << ' ' << m_openbox.exitCode() << ' '
            << m_openbox.readAllStandardError().toStdString();
        m_trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                  "--height", "24"});
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Tree().contains("\"panel\""); }, 10000));
    }

    void TearDown() override
    {
        for (QProcess* p : {&m_tallyx, &m_trayer, &m_openbox, &m_xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(15000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    void StartTallyx()
    {
        QProcessEnvironment env = ProgramEnvironment(m_home, m_env);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The program's own boxes are answered, so that nothing modal lies over the window.
        env.insert("TALLYX_UNATTENDED", "1");
        m_tallyx.setProcessEnvironment(env);
        m_tallyx.start(TestEnvironment::BinDir() + "/Tallyx", {});
        ASSERT_TRUE(m_tallyx.waitForStarted(10000));
    }

    QString Run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    QString Tree() { return Run("xwininfo", {"-root", "-tree"}); }

    struct Window
    {
        QString id;
        int width = 0, height = 0, x = 0, y = 0;
        QString title;
    };
    // The program's windows of its own class, with their size and place on the screen.
    QList<Window> TallyxWindows()
    {
        QList<Window> windows;
        static const QRegularExpression line(
            "(0x[0-9a-f]+) \"([^\"]*)\": \\(\"Tallyx\" \"Tallyx\"\\)\\s+(\\d+)x(\\d+)[+-]\\d+[+-]"
            "\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
        auto it = line.globalMatch(Tree());
        while (it.hasNext()) {
            const auto m = it.next();
            windows.append({m.captured(1), m.captured(3).toInt(), m.captured(4).toInt(),
                            m.captured(5).toInt(), m.captured(6).toInt(), m.captured(2)});
        }
        return windows;
    }
    // The windows the window manager manages, as listed in the root window's property.
    QList<qulonglong> Clients(const char* property)
    {
        const QString list = Run("xprop", {"-root", property});
        QList<qulonglong> ids;
        for (const QString& id : list.mid(list.indexOf('#') + 1).split(',', Qt::SkipEmptyParts))
            ids << id.trimmed().toULongLong(nullptr, 16);
        return ids;
    }
    // A managed window of the normal kind: neither the splash, the floating windows nor a
    // dialog.
    bool IsNormalClient(const Window& window, const QList<qulonglong>& clients)
    {
        return clients.contains(window.id.toULongLong(nullptr, 16)) &&
               Run("xprop", {"-id", window.id, "_NET_WM_WINDOW_TYPE"})
                   .trimmed()
                   .endsWith("= _NET_WM_WINDOW_TYPE_NORMAL");
    }
    // The tray icon is the small one, the main window the largest managed normal one: its own
    // parts (menu bar, view, status bar) may be X windows as well, and while the window takes
    // its size they may be larger than it.
    std::optional<Window> Find(bool large)
    {
        std::optional<Window> found;
        const QList<qulonglong> clients = large ? Clients("_NET_CLIENT_LIST") : QList<qulonglong>{};
        for (const Window& w : TallyxWindows()) {
            if (large && w.width > 300 &&
                (!found || w.width * w.height > found->width * found->height) &&
                IsNormalClient(w, clients))
                found = w;
            if (!large && w.width <= 32 && w.height <= 32)
                return w;
        }
        return found;
    }
    bool IsMapped(const QString& id) { return Run("xwininfo", {"-id", id}).contains("IsViewable"); }
    // The program's mapped window of that title.
    std::optional<Window> Titled(const QString& title)
    {
        for (const Window& w : TallyxWindows())
            if (w.title == title && IsMapped(w.id))
                return w;
        return std::nullopt;
    }
    // Where the window is in the window manager's stacking order, bottom first; -1 if not there.
    int StackPlace(const Window& window)
    {
        return int(
            Clients("_NET_CLIENT_LIST_STACKING").indexOf(window.id.toULongLong(nullptr, 16)));
    }
    // What the window manager made of a window, for a failure's message.
    QString States(const Window& window)
    {
        return Run("xprop", {"-id", window.id, "WM_STATE", "_NET_WM_STATE", "WM_TRANSIENT_FOR"});
    }
    void Click(const Window& window)
    {
        Run("xdotool", {"mousemove", QString::number(window.x + window.width / 2),
                        QString::number(window.y + window.height / 2), "click", "1"});
    }

    QString m_home, m_display;
    QProcessEnvironment m_env;
    QProcess m_xvfb, m_openbox, m_trayer, m_tallyx;
};

TEST_F(TallyxDesktopTest, TheTrayShowsTheIconAndTheWindowComesBackWhereItWas)
{
    StartTallyx();
    std::optional<Window> icon, main;
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return bool(icon = Find(false)); }, 30000))
        << qPrintable(Tree());
    EXPECT_FALSE(m_tallyx.readAllStandardError().contains("No Icon set"));
    // The first start centres the window.
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
            main = Find(true);
            return main && IsMapped(main->id) && std::abs(main->x + main->width / 2 - 512) < 40 &&
                   std::abs(main->y + main->height / 2 - 384) < 40;
        },
        30000))
        << qPrintable(Tree());
    ASSERT_TRUE(main);

    // Moved, closed: hidden in the tray; a click on the icon brings it back at its place.
    Run("xdotool", {"windowmove", main->id, "200", "150"});
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            const std::optional<Window> moved = Find(true);
            return moved && moved->x == 200;
        },
        10000));
    // The close button at the right end of the title bar, as a person would.
    Run("xdotool", {"mousemove", QString::number(200 + main->width - 8), QString::number(150 - 10),
                    "click", "1"});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !IsMapped(main->id); }, 10000));
    // Where the icon is now: the tray places its icons as they come.
    icon = Find(false);
    ASSERT_TRUE(icon);
    Run("xdotool", {"mousemove", QString::number(icon->x + icon->width / 2),
                    QString::number(icon->y + icon->height / 2), "click", "1"});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return IsMapped(main->id); }, 10000));
    const std::optional<Window> back = Find(true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 200) << qPrintable(Tree());
    EXPECT_EQ(back->y, 150) << qPrintable(Tree());

    // Minimised, then ended (the session's SIGTERM runs Exit's shut-down): the next start shows
    // the window, at the same place.
    Run("xdotool", {"windowminimize", main->id});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !IsMapped(main->id); }, 10000));
    ::kill(pid_t(m_tallyx.processId()), SIGTERM);
    ASSERT_TRUE(m_tallyx.waitForFinished(20000));
    EXPECT_EQ(m_tallyx.exitCode(), 0) << m_tallyx.readAllStandardError().right(3000).toStdString();
    StartTallyx();
    const Window before = *main;
    // The window of the same size, not the start-up splash.
    // A loaded machine may map it before the window manager has placed it.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            main = Find(true);
            return main && main->width == before.width && main->height == before.height &&
                   IsMapped(main->id) && main->x == 200 && main->y == 150;
        },
        30000))
        << qPrintable(Tree());
    EXPECT_EQ(main->x, 200);
    EXPECT_EQ(main->y, 150);
}

TEST_F(TallyxDesktopTest, ThePhotographStaysAboveTheWindowAndBelowTheIdleAlertAndTheDialogs)
{
    QSettings settings(m_home + "/config/Vantrel/Tallyx.conf", QSettings::IniFormat);
    settings.setValue("Photograph/Photo Use", 1);
    settings.setValue("Photograph/Show", 1);
    settings.setValue("Photograph/Docked", 0);
    settings.setValue("Settings/ShowIdleAlert", 1);
    settings.sync();
    StartTallyx();
    std::optional<Window> main, picture, alert;
    const auto apart = [&] {
        return !QRect(picture->x, picture->y, picture->width, picture->height)
                    .intersects(QRect(alert->x, alert->y, alert->width, alert->height));
    };
    // At their default places the two lie apart, once the window manager has placed them.
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
            main = Find(true);
            picture = Titled("Photograph");
            alert = Titled("Last registrations");
            return main && IsMapped(main->id) && picture && alert && apart();
        },
        30000))
        << qPrintable(Tree());
    ASSERT_TRUE(main && picture && alert);

    const auto above = [&](const Window& upper, const Window& lower) {
        return TestEnvironment::WaitFor(
            [&] { return StackPlace(upper) > StackPlace(lower) && StackPlace(lower) >= 0; }, 5000);
    };
    EXPECT_TRUE(above(*picture, *main)) << qPrintable(States(*picture));
    EXPECT_TRUE(above(*alert, *picture));
    // Raised by a click, it still stays under the alert; the main window stays under it.
    Click(*picture);
    EXPECT_TRUE(above(*alert, *picture));
    Click(*main);
    EXPECT_TRUE(above(*picture, *main));

    // A dialog comes above it and stays there when the photograph is clicked.
    // Help > About from the keyboard, with the window active (a click on its status bar).
    Run("xdotool", {"mousemove", QString::number(main->x + main->width / 2),
                    QString::number(main->y + main->height - 8), "click", "1"});
    QThread::msleep(300);
    Run("xdotool", {"key", "alt+h"});
    QThread::msleep(300);
    Run("xdotool", {"key", "a"});
    std::optional<Window> about;
    ASSERT_TRUE(
        TestEnvironment::WaitFor([&] { return bool(about = Titled("About Tallyx")); }, 10000))
        << qPrintable(Tree());
    EXPECT_TRUE(above(*about, *picture));
    EXPECT_TRUE(above(*picture, *main));
    Click(*picture);
    QThread::msleep(500);
    EXPECT_TRUE(above(*about, *picture));
    EXPECT_TRUE(above(*alert, *picture));

    // Minimised, the main window goes to the tray; the photograph and the alert stay.
    Run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !Titled("About Tallyx"); }, 10000));
    Run("xdotool", {"windowminimize", main->id});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !IsMapped(main->id); }, 10000));
    QThread::msleep(500);
    EXPECT_TRUE(IsMapped(picture->id)) << qPrintable(States(*picture));
    EXPECT_TRUE(IsMapped(alert->id)) << qPrintable(States(*alert));
}

} // namespace
