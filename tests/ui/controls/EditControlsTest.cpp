/*
 * Checks the bounded number fields for the photograph grid and the coloured CEditEx field by
 * driving real widgets with key events and program calls. The grid tests run one table of inputs
 * through a columns field and a rows field, which differ in their minimum (2 and 1) and share the
 * maximum of 20. Every case builds new widgets, so no text or selection carries over.
 */
#include "ui/controls/CEditEx.h"
#include "ui/controls/CEditPicCols.h"
#include "ui/controls/CEditPicRows.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(GridSizeEdit, TypedValuesAreKeptWithinTheBounds)
{
    struct Case
    {
        const char* typed;
        const char* cols;
        const char* rows;
    };
    // The columns "20" case shows that a first digit within the bounds stays, so the second is
    // appended to it.
    const Case cases[] = {
        {"", "2", "1"},
        {"1", "2", "1"},
        {"0", "2", "1"},
        {"5", "5", "5"},
        // The "1" is raised to the minimum at once and the "2" replaces it.
        {"12", "2", "12"},
        {"3", "3", "3"},
        {"20", "20", "20"},
        // Above the bound: the maximum, so that the photograph grid stays small.
        {"21", "20", "20"},
        {"999", "20", "20"},
        // Anything but digits is refused as it is typed.
        {"a7b", "7", "7"},
        {"-3", "3", "3"},
    };
    for (const Case& c : cases) {
        CEditPicCols cols;
        CEditPicRows rows;
        // Both fields go through the same steps by their common base, which also supplies the
        // minimum to compare with.
        for (GridSizeEdit* edit : std::initializer_list<GridSizeEdit*>{&cols, &rows}) {
            edit->setText("4");
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            // The emptied field shows its minimum at once, all selected, so typing replaces it.
            ASSERT_EQ(edit->text(), QString::number(edit->Minimum()));
            ASSERT_EQ(edit->selectedText(), edit->text());
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(cols.text(), QString::fromLatin1(c.cols)) << c.typed;
        EXPECT_EQ(rows.text(), QString::fromLatin1(c.rows)) << c.typed;
    }
}

TEST(GridSizeEdit, TextSetByTheProgramIsBoundedToo)
{
    struct Case
    {
        const char* text;
        const char* cols;
        const char* rows;
    };
    // Leading digits decide: "x9" has none and gives the minimum, while "3x" and "07" are within
    // the bounds and keep their text. The 20-digit number exceeds 64 bits and still has to end at
    // the maximum.
    const Case cases[] = {
        {"0", "2", "1"},    {"1", "2", "1"},    {"x9", "2", "1"},
        {"07", "07", "07"}, {"3x", "3x", "3x"}, {"99999999999999999999", "20", "20"},
    };
    for (const Case& c : cases) {
        CEditPicCols cols;
        CEditPicRows rows;
        cols.setText(QString::fromLatin1(c.text));
        rows.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(cols.text(), QString::fromLatin1(c.cols)) << c.text;
        EXPECT_EQ(rows.text(), QString::fromLatin1(c.rows)) << c.text;
        // The value is checked apart from the text, because a text such as "3x" is left standing.
        EXPECT_GE(cols.Value(), CEditPicCols::kMinimum);
        EXPECT_LE(cols.Value(), CEditPicCols::kMaximum);
        EXPECT_GE(rows.Value(), CEditPicRows::kMinimum);
        EXPECT_LE(rows.Value(), CEditPicRows::kMaximum);
    }
}

TEST(CEditEx, TextColourChangesOnAButtonFaceBackground)
{
    CEditEx edit;
    const QColor buttonFace = edit.palette().color(QPalette::Button);
    const QColor windowText = QPalette().color(QPalette::WindowText);
    edit.setText("Offline");
    edit.resize(120, 24);

    // The call returns the colour it replaces, so the first one yields the palette's window text
    // and the next one the red set here.
    EXPECT_EQ(edit.SetTextColour(QColor(255, 0, 0)), windowText);
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Base), buttonFace);
    EXPECT_EQ(edit.SetTextColour(QColor(0, 0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Base), buttonFace);
    EXPECT_EQ(edit.BackgroundColour(), buttonFace);
}

TEST(CEditEx, ShowsTheArrowCursorAndKeepsTheEditBehaviour)
{
    CEditEx edit;
    EXPECT_EQ(edit.cursor().shape(), Qt::ArrowCursor);
    // QLineEdit sets its own cursor when read-only changes, so both switches are needed to show
    // that the arrow survives.
    edit.setReadOnly(true);
    edit.setReadOnly(false);
    EXPECT_EQ(edit.cursor().shape(), Qt::ArrowCursor);
    QTest::keyClicks(&edit, "DB 1");
    EXPECT_EQ(edit.text(), "DB 1");
}

} // namespace
