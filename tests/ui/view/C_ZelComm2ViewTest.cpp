#include "ui/view/C_ZelComm2View.h"

#include "core/app/C_ZelComm2Doc.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "ui/controls/CEditEx.h"
#include "ui/pages/CPS_Term.h"

#include <QApplication>
#include <QClipboard>
#include <QTableView>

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

    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
};

TEST_F(ViewTest, TargetsWithoutAWriterKeepTheirDashes)
{
    C_ZelComm2View view(&m_doc);
    view.OnInitialUpdate({});
    ASSERT_NE(view.m_pTermSheet, nullptr);
    EXPECT_EQ(view.m_pTermSheet->count(), 0);
    for (const char* id : {"1069", "1071", "1073", "1070"})
        EXPECT_EQ(view.findChild<CEditEx*>(id)->text(), "- -") << id;
    EXPECT_FALSE(view.findChild<CEditEx*>("1068")->isVisibleTo(&view));
}

TEST_F(ViewTest, CopyPutsTheSelectedCardOnTheClipboard)
{
    C_ZelComm2View view(&m_doc);
    C_Registration reg;
    reg.SetFromText("A1B2C3D4", "23.04.13", "08:05", "0", "1", 1);
    m_doc.m_list.AddRow(reg, true);
    QApplication::clipboard()->setText("before");
    view.OnEditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected";
    view.m_listRegs->selectRow(0);
    view.OnEditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "A1B2C3D4");
}

} // namespace
