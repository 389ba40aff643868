#include "core/app/CRLang.h"

#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class LanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("lang") + "/Tallyx.conf");
        m_folder = TestEnvironment::NewFolder("program") + '/';
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Puts the test library of that language into the program folder.
    void Install(const QString& language)
    {
        const QString built =
            TestEnvironment::BinDir() + "/../test-languages/tallyx_lang_" + language + ".so";
        ASSERT_TRUE(QFile::copy(built, m_folder + language + ".so")) << built.toStdString();
    }

    QString m_folder;
};

TEST_F(LanguageTest, LibraryNamedLikeTheSettingBecomesTheTextSource)
{
    Install("Srpski");
    Install("srpski");
    {
        CRLang lang;
        ASSERT_TRUE(lang.LoadLanguages(m_folder));
        EXPECT_EQ(lang.Entries().size(), 2);
        ASSERT_TRUE(lang.IsLoaded()) << "\"Srpski\" is the default setting";
        EXPECT_EQ(LoadString(161), "Fotografija");
        EXPECT_EQ(LoadString(171), "Last registrations") << "texts it lacks stay English";
    }
    EXPECT_EQ(LoadString(161), "Photograph") << "gone with the manager";
}

TEST_F(LanguageTest, NameMustMatchExactlyAndAChangeIsRemembered)
{
    Install("srpski");
    CRLang lang;
    lang.LoadLanguages(m_folder);
    ASSERT_EQ(lang.Entries().size(), 1);
    EXPECT_FALSE(lang.IsLoaded()) << "letter case counts";
    EXPECT_EQ(LoadString(161), "Photograph");
    ASSERT_TRUE(lang.ChangeLanguage(0));
    EXPECT_EQ(Profile::GetString("Settings", "Language"), "srpski");
    EXPECT_EQ(LoadString(161), "Fotografija");
    EXPECT_FALSE(lang.ChangeLanguage(5));
}

TEST_F(LanguageTest, EmptyFolderLeavesEnglish)
{
    CRLang lang;
    EXPECT_TRUE(lang.LoadLanguages(m_folder));
    EXPECT_FALSE(lang.IsLoaded());
    EXPECT_TRUE(lang.Entries().isEmpty());
}

} // namespace
