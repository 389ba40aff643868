/*
 * Drives a real C_MainFrame together with a C_ZelComm2Doc and checks that commands, document state
 * and visible widgets agree. Each test points Profile at a settings file in a new folder before it
 * builds the frame, and sets the path back to an empty string at the end. The document takes the
 * frame by reference, so the frame is declared first and destroyed last. Actions and widgets are
 * found by their object names, and commands are given by triggering an action or by calling the
 * document directly.
 */
#include "ui/frame/C_MainFrame.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/MainWindowStart.h"
#include "ui/view/C_ZelComm2View.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(MainFrame, OneTerminationClosesTheWizardOverTheFirstStartSheet)
{
    Profile::SetPath(TestEnvironment::NewFolder("frame") + "/Tallyx.conf");
    InstallTerminalWizard();
    C_MainFrame frame;
    C_ZelComm2Doc doc(frame);
    ASSERT_TRUE(frame.CreateMainWindow(doc));
    QStringList stack;
    // RunOptionsSheet blocks in the sheet's modal loop, so the code that drives the sheet has to
    // be queued beforehand. The zero timer fires once that loop processes events.
    QTimer::singleShot(0, [&] {
        QWidget* sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr);
        stack << sheet->metaObject()->className();
        // Queued before the click below, because that click returns only after the wizard has
        // closed. This lambda runs 200 ms later inside the wizard's own event loop.
        QTimer::singleShot(200, [&] {
            if (QWidget* wizard = QApplication::activeModalWidget())
                stack << wizard->metaObject()->className();
            // This one call has to end two nested modal loops. If either dialog stayed open,
            // RunOptionsSheet would not return.
            frame.RequestTermination();
        });
        // The wizard runs modally inside the click.
        sheet->findChild<QPushButton*>("1114")->click();
    });
    EXPECT_EQ(frame.RunOptionsSheet(doc), AppUi::SheetResult::Cancelled);
    // The order shows the nesting: the sheet was on top first, then the wizard over it. Without a
    // wizard the list would hold one name or the sheet's name twice.
    EXPECT_EQ(stack, QStringList({"CPS_Options", "CPS_TermiWizard"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(frame.QuitRequested());
    Profile::SetPath(QString());
}

TEST(MainFrame, OnlineCommandTogglesTheDocumentAndTheView)
{
    Profile::SetPath(TestEnvironment::NewFolder("frame") + "/Tallyx.conf");
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "4#127.0.0.1#Hall");
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    {
        C_MainFrame frame;
        C_ZelComm2Doc doc(frame);
        ASSERT_TRUE(ShowNewDocument(frame, doc));
        ASSERT_NE(frame.View(), nullptr);
        auto* online = frame.findChild<QAction*>("32779");
        ASSERT_NE(online, nullptr);
        EXPECT_TRUE(doc.Online());
        EXPECT_FALSE(frame.View()->findChild<QLabel*>("1158")->isVisible());

        EXPECT_EQ(frame.findChild<QLabel*>("0")->text(), "Ready");
        EXPECT_EQ(frame.findChild<QLabel*>("61448")->property("bitmap").toInt(), 154);
        frame.SetStatusLamp(153);
        EXPECT_EQ(frame.findChild<QLabel*>("61448")->property("bitmap").toInt(), 153);

        // The same action works both ways: the first trigger takes the document offline, showing
        // label 1158 and hiding table 1013, and the second reverses all of it.
        online->trigger();
        EXPECT_FALSE(doc.Online());
        EXPECT_TRUE(frame.View()->findChild<QLabel*>("1158")->isVisible());
        EXPECT_FALSE(frame.View()->findChild<QTableView*>("1013")->isVisible());
        online->trigger();
        EXPECT_TRUE(doc.Online());
        EXPECT_TRUE(frame.View()->findChild<QTableView*>("1013")->isVisible());

        // A page whose terminal's buffer fills up gives the command without the menu.
        doc.OnOnline();
        EXPECT_TRUE(frame.View()->findChild<QLabel*>("1158")->isVisible());
        doc.OnOnline();
        EXPECT_FALSE(frame.View()->findChild<QLabel*>("1158")->isVisible());
        EXPECT_TRUE(frame.View()->findChild<QTableView*>("1013")->isVisible());

        // Called while the frame is still alive, so that the frame's view pointer can be checked
        // afterwards.
        doc.Cleanup();
        EXPECT_EQ(frame.View(), nullptr) << "the pages went with the clean-up";
    }
    Profile::SetPath(QString());
}

} // namespace

namespace {

TEST(MainFrame, PhotographAndLastRegistrationWindowsFollowTheirCommands)
{
    Profile::SetPath(TestEnvironment::NewFolder("frame-windows") + "/Tallyx.conf");
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "4#127.0.0.1#Hall");
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    Profile::WriteInt("Photograph", "Photo Use", 1);
    Profile::WriteInt("Photograph", "Show", 1);
    MessageBoxRecorder boxes;
    {
        C_MainFrame frame;
        C_ZelComm2Doc doc(frame);
        ASSERT_TRUE(ShowNewDocument(frame, doc));
        EXPECT_TRUE(doc.PictureCreated());
        QWidget* picture = nullptr;
        // The photograph window is a top-level window, so it is looked up by object name in the
        // application-wide list, which includes hidden windows too.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "CWin_Picture")
                picture = w;
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->isVisible());
        frame.findChild<QAction*>("32775")->trigger();
        EXPECT_FALSE(doc.PictureShow());
        EXPECT_FALSE(picture->isVisible());

        // Docking happens while the photograph is hidden. The list is covered only after the next
        // trigger of 32775 shows the photograph again, now inside the view.
        frame.findChild<QAction*>("32774")->trigger();
        EXPECT_TRUE(doc.PictureDocked());
        frame.findChild<QAction*>("32775")->trigger();
        EXPECT_FALSE(frame.View()->findChild<QTableView*>("1013")->isVisible())
            << "a docked photograph covers the list";

        EXPECT_FALSE(doc.ShowIdleAlert());
        frame.findChild<QAction*>("32798")->trigger();
        EXPECT_TRUE(doc.ShowIdleAlert());
        doc.Cleanup();
        EXPECT_FALSE(doc.PictureCreated());
    }
    Profile::SetPath(QString());
}

} // namespace
