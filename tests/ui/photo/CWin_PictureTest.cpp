/*
 * Tests the photograph window from a registration's card to the drawn pixels, and then the
 * placement record that windows are saved with. The fixture creates a SQLite table of card holders
 * and describes its columns in a temporary profile; Window() adds the display settings, builds the
 * window and opens the same database. Tests pass registrations to ShowRegistration and look at the
 * names, the image or the grid's list of pictures, and some grab the window to examine its
 * colours. Profile changes have to come before Window(), as the window is built and connected
 * there.
 */
#include "ui/photo/CWin_Picture.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestEnvironment.h"
#include "ui/controls/FixedPictures.h"
#include "ui/controls/WindowPlacement.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cmath>

#include <gtest/gtest.h>

namespace {

const QColor kPhotoColor(200, 40, 40);

// Encodes a plain 40 x 50 picture in memory; the sides differ so that scaling with the proportions
// kept can be told from stretching.
QByteArray Jpeg(const QColor& color)
{
    QImage image(40, 50, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// JPEG is lossy, so a photograph's colour may be off by up to 11 in each channel. Colours the
// window paints itself are compared exactly instead.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

C_Registration Registration(const QString& card, const QString& time = "08:15",
                            const QString& action = "1")
{
    C_Registration reg;
    reg.SetFromText(card, "23.04.13", time, action, "1", 3);
    return reg;
}

// A custom photo database: table Staff with card text, names, colour code, comment and photo.
class PictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("picture");
        Profile::SetPath(m_home + "/Tallyx.conf");
        // Kept as a member because the window opens the same file through its own connection,
        // using this text.
        m_text = "Provider=SQLite;Data Source=" + m_home + "/photos.db";
        ASSERT_TRUE(m_db.Open(m_text, DbConnection::Create::Yes));
        ASSERT_TRUE(m_db.Exec("CREATE TABLE Staff (Card TEXT, First TEXT, Last TEXT, Colour "
                              "INTEGER, Note TEXT, Picture BLOB)"));
        // The stored cards carry two leading zeros that the registrations in the tests lack:
        // "A1B2C3" has to find "00A1B2C3".
        AddRow("00A1B2C3", "Ana", "Kovac", 2, Jpeg(kPhotoColor));
        AddRow("00D4E5F6", "Ivo", "Horvat", 7, QByteArray());
        // Twice: the card is ambiguous.
        AddRow("00777777", "Eva", "One", 1, Jpeg(Qt::green));
        AddRow("00777777", "Eva", "Two", 1, Jpeg(Qt::green));
        const QString s = "Photograph";
        // Type 3 goes with the table and column names given below; the reporting database test
        // switches to 0.
        Profile::WriteInt(s, "DBType", 3);
        Profile::WriteString(s, "Table", "Staff");
        Profile::WriteString(s, "ID", "Card");
        Profile::WriteString(s, "Photo", "Picture");
        Profile::WriteString(s, "First name", "First");
        Profile::WriteString(s, "Last name", "Last");
        Profile::WriteString(s, "Color", "Colour");
        Profile::WriteString(s, "Comment", "Note");
        Profile::WriteInt(s, "First Name Use", 1);
        Profile::WriteInt(s, "Last Name Use", 1);
        Profile::WriteInt(s, "Color Use", 1);
    }
    void TearDown() override
    {
        m_db.Close();
        Profile::SetPath(QString());
    }
    void AddRow(const QString& card, const QString& first, const QString& last, int colour,
                const QByteArray& photo)
    {
        // A failed assertion leaves only this helper, so the caller's next lines still run.
        ASSERT_TRUE(m_db.Exec("INSERT INTO Staff VALUES (?, ?, ?, ?, 'note', ?)",
                              {card, first, last, colour, photo}));
    }
    std::unique_ptr<CWin_Picture> Window(int multiPic, int rows = 2, int cols = 4)
    {
        // The settings are written before the constructor runs, so they are in place whether they
        // are read there or in OpenDatabase.
        Profile::WriteInt("Photograph", "MultiPic", multiPic);
        Profile::WriteInt("Photograph", "MaxRows", rows);
        Profile::WriteInt("Photograph", "MaxCols", cols);
        auto window = std::make_unique<CWin_Picture>();
        // With 2 rows and 4 columns this gives cells of 300 / 4 = 75 by 400 / 2 = 200 pixels,
        // which the grid test's coordinates rely on.
        window->resize(300, 400);
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(window->OpenDatabase(m_text));
        return window;
    }

    QString m_home;
    QString m_text;
    DbConnection m_db;
};

TEST_F(PictureTest, TheHolderIsFoundAndDrawnScaled)
{
    auto window = Window(0);
    window->ShowRegistration(Registration("A1B2C3"));
    // With this table the first name lands in m_strName2 and the last name in m_strName1.
    EXPECT_EQ(window->m_strName2, "Ana");
    EXPECT_EQ(window->m_strName1, "Kovac");
    EXPECT_EQ(window->m_nColor, 2);
    ASSERT_FALSE(window->m_image.isNull());
    EXPECT_EQ(window->m_image.size(), QSize(40, 50));
    // The card must not become part of the statement's text.
    EXPECT_FALSE(window->m_strQuery.contains("A1B2C3"));

    // 40 x 50 scaled into 400 x 400 by 8: 320 x 400 at x = 40, on the blue of colour 2.
    window->resize(400, 400);
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(Near(shot.pixelColor(200, 200), kPhotoColor));
    // x = 42 lies just inside the picture's left edge at 40. The points 20 and 380 below fall in
    // the two margins, 0..39 and 360..399, which show the background.
    EXPECT_TRUE(Near(shot.pixelColor(42, 200), kPhotoColor));
    EXPECT_EQ(shot.pixelColor(20, 200), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(380, 200), QColor(0, 0, 255));
}

TEST_F(PictureTest, LookupOutcomes)
{
    // One window serves all the lookups, and their order matters: each outcome is checked against
    // what the previous lookup left in the names and the image.
    auto window = Window(0);
    window->ShowRegistration(Registration("A1B2C3"));
    const QImage found = window->m_image;

    // The same card twice: names empty, the previous photograph stays.
    window->ShowRegistration(Registration("777777"));
    EXPECT_TRUE(window->m_strName1.isEmpty());
    EXPECT_TRUE(window->m_strName2.isEmpty());
    EXPECT_EQ(window->m_image, found);

    // An empty photo field gives the silhouette; colour 7 is stored as 0.
    window->ShowRegistration(Registration("D4E5F6"));
    EXPECT_EQ(window->m_image, FixedPictures::Bitmap(FixedPictures::kSilhouette));
    EXPECT_EQ(window->m_nColor, 0);
    EXPECT_EQ(window->m_strName2, "Ivo");

    // An unknown card is not a database error: the empty portrait, no names.
    window->ShowRegistration(Registration("FFFFFF"));
    EXPECT_EQ(window->m_image, FixedPictures::Bitmap(FixedPictures::kSilhouette));
    EXPECT_TRUE(window->m_strName2.isEmpty());

    // A card text that would break a pasted statement is only a value.
    window->ShowRegistration(Registration("' OR 1=1 --"));
    EXPECT_EQ(window->m_image, FixedPictures::Bitmap(FixedPictures::kSilhouette));
    EXPECT_TRUE(window->m_strName2.isEmpty());
}

TEST_F(PictureTest, ByIdNumberTheCardIsLookedUpByItsDecimalValue)
{
    Profile::WriteInt("Photograph", "ID Number", 1);
    // 0xA1B2C3D4 is 2712847316, above the largest signed 32-bit value, so a lookup that narrowed
    // it to int would search for a negative number.
    ASSERT_TRUE(m_db.Exec("UPDATE Staff SET Card = ? WHERE First = 'Ana'",
                          {QString::number(0xA1B2C3D4LL)}));
    auto window = Window(0);
    window->ShowRegistration(Registration("A1B2C3D4"));
    EXPECT_EQ(window->m_strName2, "Ana");
}

TEST_F(PictureTest, ABrokenDatabaseShowsTheQuestionMark)
{
    // Opening the database still succeeds, since the connection is good; it is the lookup in the
    // absent table that fails. That gives the question mark, unlike an unknown card, which gives
    // the silhouette.
    Profile::WriteString("Photograph", "Table", "Missing");
    auto window = Window(0);
    window->ShowRegistration(Registration("A1B2C3"));
    EXPECT_EQ(window->m_image, FixedPictures::Bitmap(FixedPictures::kQuestion));
}

TEST_F(PictureTest, AConnectionThatFailsIsReportedOnceAndLookupsShowTheQuestionMark)
{
    MessageBoxRecorder boxes;
    CWin_Picture window;
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    EXPECT_FALSE(window.OpenDatabase("Provider=SQLite;Data Source=" + m_home + "/none/x.db"));
    EXPECT_EQ(boxes.Boxes().size(), 1);
    window.ShowRegistration(Registration("A1B2C3"));
    ASSERT_EQ(window.m_pictures.size(), 1u);
    EXPECT_EQ(window.m_pictures.front().m_pImage, FixedPictures::Bitmap(FixedPictures::kQuestion));
}

TEST_F(PictureTest, TheGridKeepsTheNewestTopLeftAndDropsTheOldest)
{
    auto window = Window(1, 2, 4);
    // Nine registrations, 08:00 to 08:08, go into 2 x 4 = 8 cells. The one at 08:00 drops out,
    // leaving minute 8 at the front and minute 1 at the back.
    for (int i = 0; i < 9; ++i)
        window->ShowRegistration(
            Registration("A1B2C3", QString("08:%1").arg(i, 2, 10, QChar('0'))));
    ASSERT_EQ(window->m_pictures.size(), 8u);
    EXPECT_EQ(window->m_pictures.front().m_reg.m_nMinute, 8);
    EXPECT_EQ(window->m_pictures.back().m_reg.m_nMinute, 1);

    // Two more kinds of cell: the terminal for action 15, the ambiguous card adds none.
    window->ShowRegistration(Registration("A1B2C3", "09:00", "15"));
    window->ShowRegistration(Registration("777777"));
    EXPECT_EQ(window->m_pictures.front().m_pImage, FixedPictures::Bitmap(FixedPictures::kTerminal));
    EXPECT_EQ(window->m_pictures.size(), 8u);

    // Cell (0, 0) is 0..74 x 0..199: the terminal picture; cell (0, 1) a photograph.
    const QImage shot = window->grab().toImage();
    // The second column starts at x = 75, so 75 + 37 is its middle. It holds the 08:08 photograph,
    // pushed one place along by the terminal picture.
    EXPECT_TRUE(Near(shot.pixelColor(75 + 37, 100), kPhotoColor));
    EXPECT_FALSE(Near(shot.pixelColor(37, 100), kPhotoColor));
}

TEST_F(PictureTest, GridCaptionsShowTheNamesAndReadOnAWhiteCell)
{
    // The default place's size and grid; colour 1 is white, and so is the photograph.
    AddRow("00ABCDEF", "Mia", "Babic", 1, Jpeg(Qt::white));
    auto window = Window(1, 2, 4);
    window->resize(250, 300);
    ASSERT_TRUE(window->ShowRegistration(Registration("ABCDEF", "11:55")));
    EXPECT_EQ(window->m_nColor, 1);
    // The check returns a text, and an empty one means it found nothing to report.
    EXPECT_EQ(LayoutCheck::Check(window.get(), "photo-grid"), "");

    // Cell (0, 0) is 1..60 x 1..148, its caption 1 pixel narrower on either side.
    const QFontMetrics metrics(*window->m_pFont);
    const QStringList lines =
        CWin_Picture::CaptionLines(metrics, 58, 148, "11:55", true, "Babic", "Mia");
    EXPECT_EQ(lines.first(), "11:55");
    EXPECT_TRUE(lines.join(' ').contains("Babic")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.join(' ').contains("Mia")) << lines.join('|').toStdString();
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 58) << line.toStdString();
    // A wide cell keeps the caption on one line; a low one keeps the lines it holds.
    EXPECT_EQ(CWin_Picture::CaptionLines(metrics, 400, 148, "11:55", true, "Babic", "Mia"),
              QStringList{"11:55 Babic Mia"});
    // A height of one text line leaves room for the time alone, so the names are what is given up.
    EXPECT_EQ(
        CWin_Picture::CaptionLines(metrics, 58, metrics.height(), "11:55", true, "Babic", "Mia"),
        QStringList{"11:55"});
    // With the flag off the names are left out, although there is room for them.
    EXPECT_EQ(CWin_Picture::CaptionLines(metrics, 58, 148, "11:55", false, "Babic", "Mia"),
              QStringList{"11:55"});

    // Below the text's baseline the band shows: the caption's near-white reads on it.
    const QImage shot = window->grab().toImage();
    // The point is near the bottom right corner of the cell, which ends at (60, 148), while (30,
    // 20) below lies above the band.
    const QColor band = shot.pixelColor(57, 147);
    EXPECT_GE(LayoutCheck::Contrast(band, QColor(250, 250, 250)), 4.5) << qPrintable(band.name());
    EXPECT_EQ(shot.pixelColor(30, 20), QColor(255, 255, 255)) << "the cell keeps its colour";
}

TEST_F(PictureTest, GridSizesOutOfRangeAreBroughtIntoRange)
{
    struct Case
    {
        int rows, cols, wantRows, wantCols;
    };
    // Rows are held to 1..20 and columns to 2..20: 0 x 0 becomes 1 x 2, 50 x 99 becomes 20 x 20,
    // and 3 x 5 passes unchanged.
    for (const Case& c :
         {Case{0, 0, 1, 2}, Case{-3, 1, 1, 2}, Case{50, 99, 20, 20}, Case{3, 5, 3, 5}}) {
        auto window = Window(1, c.rows, c.cols);
        EXPECT_EQ(window->m_nMaxRows, c.wantRows);
        EXPECT_EQ(window->m_nMaxCols, c.wantCols);
        window->ShowRegistration(Registration("A1B2C3"));
        // Grabbing makes the window paint, so the cell arithmetic runs with the corrected sizes
        // too.
        EXPECT_FALSE(window->grab().isNull());
    }
}

TEST_F(PictureTest, ClosingHidesTheWindowAndKeepsItsPlacement)
{
    auto window = Window(1);
    window->show();
    window->setGeometry(40, 50, 320, 240);
    window->ShowRegistration(Registration("A1B2C3"));
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides: the pictures stay until DestroyWindow, which empties the list.
    EXPECT_EQ(window->m_pictures.size(), 1u);

    WindowPlacement stored;
    ASSERT_TRUE(stored.FromBytes(Profile::GetBinary("Settings", "PlacementPic")));
    EXPECT_EQ(stored.m_rectNormal, WindowPlacement::ScreenRect(*window));
    // 44 bytes is the fixed size of the placement record, the same as in the round trip test
    // below.
    EXPECT_EQ(Profile::GetBinary("Settings", "PlacementPic").size(), 44);

    window->DestroyWindow();
    EXPECT_TRUE(window->m_pictures.empty());
}

TEST_F(PictureTest, TheReportingDatabaseIsLookedUpByCardPattern)
{
    const QString reporting = "Provider=SQLite;Data Source=" + m_home + "/reporting.db";
    DbConnection db;
    ASSERT_TRUE(db.Open(reporting, DbConnection::Create::Yes));
    ASSERT_TRUE(db.Exec("CREATE TABLE tblEmployees (cardno TEXT, firstname TEXT, lastname TEXT, "
                        "photograph BLOB)"));
    // The stored number has characters on both sides of the card, so a plain comparison would miss
    // it; only a pattern finds it.
    ASSERT_TRUE(db.Exec("INSERT INTO tblEmployees VALUES ('X00A1B2C3Y', 'Ana', 'Kovac', ?)",
                        {Jpeg(kPhotoColor)}));
    // Closed before the window looks the card up through a connection of its own.
    db.Close();
    Profile::WriteInt("Photograph", "DBType", 0);
    Profile::WriteString("Databases", "SQL Server", reporting);
    // Window() still opens the Staff database, which has no tblEmployees, so a holder found here
    // must come from the database named in the profile.
    auto window = Window(0);
    window->ShowRegistration(Registration("A1B2C3"));
    // The names are the other way round from the custom table: here m_strName2 holds the last
    // name.
    EXPECT_EQ(window->m_strName2, "Kovac");
    EXPECT_EQ(window->m_strName1, "Ana");
    EXPECT_EQ(window->m_image.size(), QSize(40, 50));
}

TEST_F(PictureTest, TheFirstShowTakesTheStoredPlacement)
{
    TestEnvironment::RunInFreshProcess([this] {
        WindowPlacement stored;
        stored.m_rectNormal = QRect(70, 80, 220, 160);
        Profile::WriteBinary("Settings", "PlacementPic", stored.ToBytes());
        auto window = Window(0);
        window->show();
        // The stored rectangle wins over the 300 x 400 that Window() set before the first show.
        EXPECT_EQ(WindowPlacement::ScreenRect(*window), stored.m_rectNormal);
        EXPECT_EQ(window->windowTitle(), "Photograph");
        window->hide();
        window->setGeometry(10, 10, 200, 200);
        // A second show must leave the window where it was moved to, so the stored placement is
        // applied once and not at every show.
        window->show();
        EXPECT_EQ(window->geometry(), QRect(10, 10, 200, 200));
    });
}

TEST(WindowPlacementTest, BytesRoundTripAndBadValuesAreRefused)
{
    WindowPlacement placement;
    placement.m_showState = WindowPlacement::kMaximized;
    placement.m_rectNormal = QRect(10, 20, 300, 200);
    const QByteArray bytes = placement.ToBytes();
    ASSERT_EQ(bytes.size(), 44);
    // The record begins with its own size, 44 = 0x2c, low byte first. The explicit length of 4 is
    // needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.left(4), QByteArray("\x2c\0\0\0", 4));
    // Right edge 310 at offset 36.
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("\x36\x01\0\0", 4));

    WindowPlacement read;
    ASSERT_TRUE(read.FromBytes(bytes));
    EXPECT_EQ(read.m_showState, WindowPlacement::kMaximized);
    EXPECT_EQ(read.m_rectNormal, placement.m_rectNormal);

    // A record shorter than 44 bytes is refused, and so is the one below, whose right edge of 10
    // equals its left and leaves no width.
    EXPECT_FALSE(read.FromBytes(bytes.left(40)));
    QByteArray empty = bytes;
    empty.replace(36, 4, QByteArray("\x0a\0\0\0", 4)); // right = left
    EXPECT_FALSE(read.FromBytes(empty));
}

TEST(WindowPlacementTest, ATitleBarOffEveryScreenIsMovedOntoTheNearest)
{
    // Expected places are worked out from the real screen. QRect::right() and bottom() are the
    // last pixel inside, hence the + 1: on a screen 1920 wide starting at 0, a window 300 wide
    // goes to 1919 + 1 - 300 = 1620.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        QRect stored;
        QRect placed;
    } cases[] = {
        {QRect(100, 50, 300, 200), QRect(100, 50, 300, 200)},
        // A removed monitor to the right, one above, one far down-left.
        {QRect(screen.right() + 900, 100, 300, 200),
         QRect(screen.right() + 1 - 300, 100, 300, 200)},
        // The default place of the photograph: its title bar above the screen.
        {QRect(390, 0, 250, 300), QRect(390, screen.top() + 24, 250, 300)},
        {QRect(-4000, screen.bottom() + 3000, 300, 200),
         QRect(screen.left(), screen.bottom() + 1 - 200, 300, 200)},
        // Larger than the screen: cut to it.
        {QRect(-50, -50, screen.width() + 500, 100),
         QRect(screen.left(), screen.top() + 24, screen.width(), 100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::KeepOnScreen(c.stored), c.placed)
            << c.stored.x() << "," << c.stored.y();
}

TEST(WindowPlacementTest, AMinimisedWindowIsKeptAsANormalOneAtItsPlace)
{
    QWidget window;
    WindowPlacement::Place(window, QRect(120, 90, 300, 200));
    window.show();
    window.showMinimized();
    const WindowPlacement kept = WindowPlacement::Of(window);
    EXPECT_EQ(kept.m_showState, WindowPlacement::kNormal);
    // The rectangle is the one the window had before it was minimised, not that of its minimised
    // form.
    EXPECT_EQ(kept.m_rectNormal, QRect(120, 90, 300, 200));

    QWidget again;
    WindowPlacement minimised = kept;
    // A record may still say minimised, and applying it has to bring up a visible, normal window
    // all the same.
    minimised.m_showState = WindowPlacement::kMinimized;
    minimised.ApplyTo(again);
    EXPECT_TRUE(again.isVisible());
    EXPECT_FALSE(again.isMinimized());
    EXPECT_EQ(WindowPlacement::ScreenRect(again), QRect(120, 90, 300, 200));
}

} // namespace
