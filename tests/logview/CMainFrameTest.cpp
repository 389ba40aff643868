/*
 * Drives the log viewer's main window as a user would and reads the results from the view, the
 * title, the clipboard, the status bar or a printed PDF. The fixture writes a real log with
 * CF_LogMain under a fixed clock, then loads it into the document and shows the frame on top of
 * it. Tests find actions, dialogs and toolbars by object name, so renaming one of these breaks
 * them. The log must be filled before the document loads, because the view starts from what is on
 * disk at that moment.
 */
#include "logview/CMainFrame.h"
#include "core/log/CF_LogMain.h"
#include "logview/CTqxLogViewDoc.h"
#include "logview/CTqxLogViewView.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The "st" line comes from opening the log and carries the fixed clock time; each "ss" line comes
// from one LogStatus call in SetUp.
const QString kShown = "st 17.12.2026. 14:03:59\nss COM1 ok\nss COM2 ok\nss COM1 lost\n";

class LogViewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a fixed clock the first line of the log would differ on every run and could not
        // be compared with a constant.
        Clock::Set(QDateTime(QDate(2026, 12, 17), QTime(14, 3, 59)));
        m_folder = TestEnvironment::NewFolder("view");
        Profile::SetPath(m_folder + "/TqxLogView.conf");
        m_log = std::make_unique<CF_LogMain>();
        ASSERT_TRUE(m_log->m_log.Open(CF_LogMain::DefaultPath()));
        m_log->LogStatus("COM1 ok");
        m_log->LogStatus("COM2 ok");
        m_log->LogStatus("COM1 lost");
        // Loads the default log, which already holds its four lines.
        m_doc.OnNewDocument();
        m_frame = std::make_unique<CMainFrame>(m_doc);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        m_frame->activateWindow();
        // Key sequences reach a window's shortcuts only while it is active, so the tests wait for
        // that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    }
    void TearDown() override
    {
        m_frame.reset();
        m_log.reset();
        // The log lies at its default path, not in the test's own folder. Left there, its lines
        // could turn up in the next test.
        QFile::remove(CF_LogMain::DefaultPath());
        Clock::Reset();
    }

    QAction* Action(const char* name) const
    {
        auto* action = m_frame->findChild<QAction*>(name);
        // A missing name is reported with EXPECT, because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    CTqxLogViewView* View() const { return m_frame->View(); }

    QString m_folder;
    std::unique_ptr<CF_LogMain> m_log;
    // Declared before the frame, which is built on it, so the document is destroyed after the
    // frame.
    CTqxLogViewDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(LogViewWindowTest, ShowsTheLogReadOnlyInAFixedFont)
{
    EXPECT_EQ(View()->toPlainText().toStdString(), kShown.toStdString());
    EXPECT_TRUE(View()->isReadOnly());
    EXPECT_EQ(View()->font().family(), "Courier New");
    EXPECT_EQ(View()->font().pixelSize(), 15);
    EXPECT_EQ(m_frame->windowTitle(), "Tallyx.log - TqxLogView");
    EXPECT_NE(m_frame->statusBar(), nullptr);

    QStringList tools;
    // Separators are written as "|", so the comparison covers the grouping of the buttons as well
    // as their order.
    for (QAction* a : m_frame->findChild<QToolBar*>("toolbar")->actions())
        tools << (a->isSeparator() ? "|" : a->objectName());
    EXPECT_EQ(tools, QStringList({"open", "|", "copy", "|", "refresh", "|", "print", "about"}));

    QStringList menus;
    for (QAction* m : m_frame->menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Help"}));

    // Typing does nothing in the read-only view.
    QTest::keyClicks(View(), "xyz");
    EXPECT_EQ(View()->toPlainText().toStdString(), kShown.toStdString());
}

TEST_F(LogViewWindowTest, RefreshShowsLinesWrittenSince)
{
    m_log->LogStatus("COM3 ok");
    Action("refresh")->trigger();
    EXPECT_EQ(View()->toPlainText().toStdString(), (kShown + "ss COM3 ok\n").toStdString());
    m_log->LogStatus("COM4 ok");
    // The standard New shortcut reloads the same log here and does not give an empty document.
    QTest::keySequence(m_frame.get(), QKeySequence::New);
    EXPECT_TRUE(View()->toPlainText().endsWith("ss COM4 ok\n"));
}

TEST_F(LogViewWindowTest, SelectAllAndCopyPutTheTextOnTheClipboard)
{
    // Nothing is selected yet, so there is nothing to copy; selecting all must enable the action.
    EXPECT_FALSE(Action("copy")->isEnabled());
    Action("selectAll")->trigger();
    EXPECT_TRUE(Action("copy")->isEnabled());
    Action("copy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kShown.toStdString());
}

TEST_F(LogViewWindowTest, FindAndFindNext)
{
    Action("find")->trigger();
    auto* dialog = m_frame->findChild<QDialog*>("findDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClicks(dialog->findChild<QLineEdit*>("findWhat"), "COM1");
    QTest::mouseClick(dialog->findChild<QPushButton*>("findNext"), Qt::LeftButton);
    EXPECT_EQ(View()->textCursor().selectedText(), "COM1");
    // Blocks count from 0: the "st" line is block 0 and COM1 stands in blocks 1 and 3. The
    // searches therefore go 1, 3 and back to 1.
    EXPECT_EQ(View()->textCursor().blockNumber(), 1);

    Action("findNext")->trigger();
    EXPECT_EQ(View()->textCursor().blockNumber(), 3);
    // Past the last match the search starts again at the top.
    Action("findNext")->trigger();
    EXPECT_EQ(View()->textCursor().blockNumber(), 1);

    // The dialog is still open, and Find Next takes whatever its field holds now. Without a match
    // the cursor stays where it was and the status bar names the text.
    dialog->findChild<QLineEdit*>("findWhat")->setText("COM9");
    Action("findNext")->trigger();
    EXPECT_EQ(View()->textCursor().blockNumber(), 1);
    EXPECT_TRUE(m_frame->statusBar()->currentMessage().contains("COM9"));
}

TEST_F(LogViewWindowTest, TheToolbarShowsItsOwnIconsAndTheWindowItsTexts)
{
    // No desktop icon theme here: the icons are the program's own.
    for (const char* name : {"open", "copy", "refresh", "print", "about"})
        EXPECT_FALSE(Action(name)->icon().pixmap(16, 16).isNull()) << name;
    EXPECT_FALSE(m_frame->windowIcon().pixmap(32, 32).isNull());
    EXPECT_EQ(LayoutCheck::Check(m_frame.get(), "logview"), "");
    // The available geometry leaves out desktop panels, and the frame geometry includes the title
    // bar, so the whole window has to fit.
    const QRect area = m_frame->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(m_frame->frameGeometry())) << "the window lies partly off the screen";
}

TEST_F(LogViewWindowTest, PrintsTheTextToAPdf)
{
    const QString pdf = m_folder + "/log.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Prints straight to the given printer, with no dialog to answer.
    View()->PrintTo(&printer);
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    // This also returns false when the program cannot be started, hence the hint in the message.
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* line : {"st 17.12.2026. 14:03:59", "ss COM1 ok", "ss COM2 ok", "ss COM1 lost"})
        EXPECT_TRUE(printed.contains(line)) << line << " in " << printed.toStdString();

    // On the page (in points): the 15-pixel screen font is about 11 points high, and the text
    // starts at the half-inch margins.
    QProcess boxes;
    boxes.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    ASSERT_TRUE(boxes.waitForFinished(30000));
    // Captures xMin, yMin and yMax of the first word. xMax is matched but not captured, so group 3
    // minus group 2 is the word's height.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                       "yMax=\"([0-9.]+)\">"));
    const QRegularExpressionMatch first =
        word.match(QString::fromUtf8(boxes.readAllStandardOutput()));
    ASSERT_TRUE(first.hasMatch());
    const double left = first.captured(1).toDouble();
    const double top = first.captured(2).toDouble();
    const double height = first.captured(3).toDouble() - top;
    // At 96 pixels to the inch, 15 pixels are 15 * 72 / 96 = 11.25 points. Taken as dots of a 1200
    // dpi printer they would be only 0.9 points, which the lower bound catches. Half an inch is 36
    // points.
    EXPECT_GT(height, 9.0);
    EXPECT_LT(height, 16.0);
    EXPECT_NEAR(left, 36.0, 2.0);
    EXPECT_NEAR(top, 36.0, 4.0);
}

TEST_F(LogViewWindowTest, PrintPreviewOpensOverTheWindow)
{
    Action("printPreview")->trigger();
    // Reached only once the trigger has returned, so the preview must open without blocking the
    // caller.
    auto* preview = m_frame->findChild<QPrintPreviewDialog*>("printPreviewDialog");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(preview));
    preview->close();
}

TEST_F(LogViewWindowTest, OpenedFilesGoToTheRecentFiles)
{
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        // The day is padded to two digits, as in "Tallyx 01-12-2026.log".
        const QString path =
            m_folder + QStringLiteral("/Tallyx %1-12-2026.log").arg(i, 2, 10, QChar('0'));
        CF_LogMain old;
        // Each file starts on its own day, so the first line in the view later tells which file is
        // shown.
        Clock::Set(QDateTime(QDate(2026, 12, i), QTime(8, 0)));
        ASSERT_TRUE(old.m_log.Open(path));
        // The newest path goes to the front, matching the order of the recent files. Five files
        // are opened and four are kept: days 05, 04, 03 and 02, while 01 drops out.
        paths.prepend(path);
        m_frame->OpenFile(path);
    }
    EXPECT_EQ(m_frame->RecentFiles(), paths.mid(0, 4));
    EXPECT_EQ(Profile::GetString("Recent File List", "File1"), paths[0]);
    EXPECT_EQ(Profile::GetString("Recent File List", "File4"), paths[3]);
    EXPECT_EQ(m_frame->windowTitle(), "Tallyx 05-12-2026.log - TqxLogView");
    EXPECT_TRUE(View()->toPlainText().startsWith("st 05.12.2026. 08:00:00"));

    QAction* second = Action("recent2");
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->text().contains(paths[1]));
    // Opening the second entry moves it to the front of the list.
    second->trigger();
    EXPECT_TRUE(View()->toPlainText().startsWith("st 04.12.2026. 08:00:00"));
    EXPECT_EQ(m_frame->RecentFiles().first(), paths[1]);

    // A new window reads the list back.
    CMainFrame again(m_doc);
    EXPECT_EQ(again.RecentFiles().first(), paths[1]);
}

} // namespace
