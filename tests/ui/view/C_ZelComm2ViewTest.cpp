/*
 * Tests the main view: shortened paths, the status fields of the database targets, copying, and
 * how cheaply the registration list is painted. The fixture's document receives registrations, and
 * the view shows the document's list in a table. The painting tests count paint events on the
 * table's viewport, so the view has to be exposed first and the event loop has to run at the
 * chosen moments. One test uses a real PostgreSQL server and a worker thread, and is skipped where
 * there is no server.
 */
#include "ui/view/C_ZelComm2View.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/PaintCounter.h"
#include "ui/controls/CEditEx.h"
#include "ui/pages/CPS_Term.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(ShortenPath, KeepsHeadAndTailAroundTheSeparators)
{
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Data\\Attendance\\Buffers\\Desktop\\Desktop2012.mdb",
         "D:\\Data\\Attendance\\...\\Desktop2012.mdb"},
        {"C:\\Documents and Settings\\Operator\\My Documents\\Data\\Desktop.mdb",
         "C:\\...\\Data\\Desktop.mdb"},
        {"/home/operator/.local/share/Vantrel/Tallyx/targets/desktop.db",
         "/home/operator/.../targets/desktop.db"},
        {"exactly forty characters long, no slash", "exactly forty characters long, no slash"},
        {"a text that is longer than forty characters and has no separator at all",
         "a text that is longer than forty characters and has no separator at all"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ShortenPath(text, 40), shown) << text;
    EXPECT_EQ(ShortenPath("anything", 0), "");
}

class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override { Profile::SetPath(TestEnvironment::NewFolder("view") + "/Tallyx.conf"); }
    void TearDown() override { Profile::SetPath(QString()); }
    // The next registration, with a card of its own.
    void AddRegistration()
    {
        // The counter is padded to seven digits, giving C0000001, C0000002 and so on, so no two
        // registrations of a test share a card.
        C_Registration reg;
        reg.SetFromText(QStringLiteral("C%1").arg(++m_nCard, 7, 10, QChar('0')), "23.04.13",
                        "08:05", "0", "1", 1);
        m_doc.AddRegistration(reg, 0, true, true);
    }
    // A view shown with room for a few rows.
    void Show(C_ZelComm2View& view)
    {
        view.resize(640, 300);
        view.show();
        // An unexposed window gets no paint events, and the counts in the tests would then mean
        // nothing. On failure only this helper returns.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
    int m_nCard = 0;
};

TEST_F(ViewTest, TargetsWithoutAWriterKeepTheirDashes)
{
    C_ZelComm2View view(&m_doc);
    view.OnInitialUpdate({});
    ASSERT_NE(view.m_pTermSheet, nullptr);
    EXPECT_EQ(view.m_pTermSheet->count(), 0);
    for (const char* id : {"1069", "1071", "1073", "1070"})
        EXPECT_EQ(view.findChild<CEditEx*>(id)->text(), "- -") << id;
    // isVisibleTo tells whether the field would show along with the view; isVisible would be false
    // in any case, as the view is not shown.
    EXPECT_FALSE(view.findChild<CEditEx*>("1068")->isVisibleTo(&view));
}

// A reporting target that is reached but has refused every registration (its procedure is
// missing) says so on its field, not only by its colour.
TEST_F(ViewTest, ATargetThatRefusesEveryRegistrationSaysSoOnItsField)
{
    using Kind = ReportingDatabase::Kind;
    if (!ReportingDatabase::Available(Kind::Postgres))
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    ReportingDatabase target(Kind::Postgres);
    ASSERT_TRUE(target.Create());
    // The server stays reachable while the registrations fail. PostgreSQL tells functions apart by
    // argument types, so the list has to match the existing function.
    ASSERT_TRUE(target.Exec("DROP FUNCTION spTallyxReg(text, text, text, text, text, integer)"));
    target.UseAs("SQL Server");
    const int savedWait = g_nDBTransferWait;
    // The wait is a global, so the guard puts it back even when an assertion ends the test early.
    g_nDBTransferWait = 0;
    const auto restoreWait = qScopeGuard([&] { g_nDBTransferWait = savedWait; });
    MessageBoxRecorder boxes;
    m_doc.OpenDatabases();
    C_ZelComm2View view(&m_doc);
    view.OnInitialUpdate({});
    AddRegistration();
    C_ZelComm2Thread* worker = m_doc.Worker(1);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            worker->Wake();
            // The condition is never true, which makes this a pause of 50 ms between wake-ups; the
            // outer wait gives up after 20 seconds.
            TestEnvironment::WaitFor([] { return false; }, 50);
            return !worker->TwinRefusal().isEmpty();
        },
        20000));
    // The field is read only after this call, which brings the worker's refusal into the view.
    view.CheckDatabases();
    EXPECT_TRUE(view.findChild<CEditEx*>("1069")->text().startsWith("Refuses every registration"))
        << view.findChild<CEditEx*>("1069")->text().toStdString();
    m_doc.Cleanup();
}

TEST_F(ViewTest, CopyPutsTheSelectedCardOnTheClipboard)
{
    C_ZelComm2View view(&m_doc);
    C_Registration reg;
    reg.SetFromText("A1B2C3D4", "23.04.13", "08:05", "0", "1", 1);
    m_doc.List().AddRow(reg, true);
    // The clipboard outlives the test, so a known text is needed to show that copying without a
    // selection leaves it alone.
    QApplication::clipboard()->setText("before");
    view.OnEditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected";
    view.m_listRegs->selectRow(0);
    view.OnEditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "A1B2C3D4");
}

TEST_F(ViewTest, TheListIsPaintedAtTheScreensRateNotOncePerRegistration)
{
    C_ZelComm2View view(&m_doc);
    Show(view);
    m_doc.SetListMaxRegsForTest(100);
    QTableView* list = view.m_listRegs;
    PaintCounter paints(list->viewport());

    // A block: the rows are there at once, painted only when the events run again.
    for (int i = 0; i < 32; ++i)
        AddRegistration();
    EXPECT_EQ(m_doc.List().rowCount(), 32);
    EXPECT_EQ(paints.Count(), 0);

    // A registration with every turn of the event loop.
    QElapsedTimer clock;
    clock.start();
    const int before = paints.Count();
    // Runs until 400 ms have passed and 150 cards exist, whichever comes later. That is at least
    // 118 registrations here, and enough to pass the list's limit of 100.
    while (clock.elapsed() < 400 || m_nCard < 150) {
        AddRegistration();
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    const double frameMs = 1000.0 / view.screen()->refreshRate();
    // One paint per frame, plus two for the partial frames at the ends. At 60 Hz, 410 ms allow 24
    // + 2 = 26 paints, far fewer than the registrations.
    EXPECT_LE(paints.Count() - before, int(clock.elapsed() / frameMs) + 2)
        << m_nCard << " registrations";

    // The last row is shown in the end.
    const QModelIndex last = m_doc.List().index(m_doc.List().rowCount() - 1, 0);
    // Scrolling to the newest row may lag behind the last registration, so it is awaited instead
    // of checked at once.
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] { return list->viewport()->rect().contains(list->visualRect(last)); }, 2000));
    EXPECT_EQ(m_doc.List().rowCount(), 100);
}

// The rows of the list's viewport that its paint events cover.
class PaintedRows : public QObject
{
public:
    explicit PaintedRows(QWidget* widget) { widget->installEventFilter(this); }
    int Rows() const { return m_rows; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds up pixel heights, not table rows. The rectangle bounds the whole painted region, so
        // two separate strips count together with the gap between them.
        if (event->type() == QEvent::Paint)
            m_rows += static_cast<QPaintEvent*>(event)->rect().height();
        // False lets the event go on to the widget, which still paints itself.
        return false;
    }

private:
    int m_rows = 0;
};

TEST_F(ViewTest, ARegistrationPaintsItsRowAndMovesTheOthersOnScreen)
{
    C_ZelComm2View view(&m_doc);
    Show(view);
    m_doc.SetListMaxRegsForTest(30);
    QTableView* list = view.m_listRegs;
    QWidget* port = list->viewport();
    const int rowHeight = list->verticalHeader()->defaultSectionSize();
    const auto add = [&] {
        AddRegistration();
        // One registration to a frame.
        QTest::qWait(40);
    };
    // What the screen holds of a widget against the widget painted afresh.
    const auto onScreen = [&](QWidget* widget) {
        const QPoint at = widget->mapTo(&view, QPoint(0, 0));
        // Reads the pixels off the screen without a repaint, so rows that were moved wrongly
        // remain visible in the picture.
        return view.screen()
            ->grabWindow(view.winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [](QWidget* widget) {
        // Both pictures are brought to one format because images of different formats compare as
        // unequal.
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };

    // Rows below the others, then rows that scroll the list, then the oldest going (the scroll
    // bar ends as it was).
    QScrollBar* bar = list->verticalScrollBar();
    // The limit is 30 rows, so the counts after the measured registration are 6, 26 and 30; at 40
    // each new row removes the oldest.
    for (const int rows : {5, 25, 40}) {
        // m_nCard keeps counting across the rounds, so each round adds only what is missing,
        // without being measured.
        while (m_nCard < rows)
            add();
        PaintedRows paints(port);
        PaintCounter barPaints(bar);
        add();
        EXPECT_EQ(m_doc.List().rowCount(), std::min(rows + 1, 30));
        // Read before the comparison below, because grabbing the viewport sends it a paint event
        // that would be counted too.
        EXPECT_LE(paints.Rows(), 2 * rowHeight) << "painted more than the new row at " << rows;
        if (rows == 40) {
            EXPECT_EQ(barPaints.Count(), 0) << "the scroll bar looks as it did";
        }
        EXPECT_TRUE(onScreen(port) == fresh(port))
            << "what moved on screen is not the list at " << rows;
        if (bar->isVisible()) {
            EXPECT_TRUE(onScreen(bar) == fresh(bar)) << "the scroll bar at " << rows;
        }
    }
}

} // namespace
