/*
 * Copies ready-made translation libraries into a program folder, lets CRLang scan it, and checks
 * which language comes out. The stored setting "Language" picks the library by the name it
 * carries, and the outcome is read through LoadString, Qt's translate and the action names of a
 * new C_Registration. These texts are shared by the whole process, so a test sees its own language
 * only while its CRLang object lives. The last test stands apart: it runs the README's lupdate
 * command on the source tree.
 */
#include "core/app/CRLang.h"

#include "core/registrations/C_Registration.h"
#include "platform/Profile.h"
#include "resources/LanguageResources.h"
#include "resources/StringTable.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Install copies from this path, so a language that was not built fails there, with the path as
// the message.
QString Built(const QString& language)
{
    return TestEnvironment::BinDir() + "/../test-languages/tallyx_lang_" + language + ".so";
}

// Goes through Qt's translators. With none that knows the context, translate returns the source
// text, so "&Configuration..." means that no translation is in force.
QString MenuText()
{
    return QCoreApplication::translate("C_MainFrame", "&Configuration...");
}

// Builds a new C_Registration on each call, so a name cannot be left over from an object made
// under an earlier language.
QString FirstActionName()
{
    return C_Registration().m_strActionNames[0];
}

class LanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings go to a file of the test's own, so no "Language" is stored at first and the
        // default applies.
        Profile::SetPath(TestEnvironment::NewFolder("lang") + "/Tallyx.conf");
        // The closing slash matters: Install and the tests append file names directly to m_folder.
        m_folder = TestEnvironment::NewFolder("program") + '/';
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Puts the test library of that language into the program folder under `file`.
    void Install(const QString& language, QString file = QString())
    {
        // Without a name the language gives it: Install("Deutsch") writes Deutsch.so.
        if (file.isEmpty())
            file = language + ".so";
        // QFile::copy does not overwrite, so a test that replaces a library must remove the old
        // file first. A failed ASSERT in this helper leaves only the helper; the test itself runs
        // on.
        ASSERT_TRUE(QFile::copy(Built(language), m_folder + file)) << Built(language).toStdString();
    }

    // The library files in the order the file system lists them, as the scan visits them.
    QStringList Listed() const
    {
        // Gives bare file names without the folder, the form in which CRLang's Path() and entry
        // paths are compared with them.
        return QDir(m_folder).entryList({"*.so"}, QDir::Files, QDir::Unsorted);
    }

    QString m_folder;
};

TEST_F(LanguageTest, TheLibraryNamedLikeTheSettingCarriesTheTextsAndPictures)
{
    struct Case
    {
        QString setting; // empty: not stored, the default "Srpski"
        QString photograph;
        QString menu;
        QString action;
    };
    // The row without a setting must stay first: a later row stores its language, and nothing
    // removes it again within the test.
    const Case cases[] = {
        {QString(), "Fotografija", "&Konfiguracija...", "Dolazak"},
        {"Deutsch", "Foto", "&Konfiguration...", "Kommen"},
    };
    // Both libraries are present in both rounds, so only the setting can decide between them.
    Install("Srpski");
    Install("Deutsch");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photograph.toStdString());
        if (!c.setting.isEmpty())
            Profile::WriteString("Settings", "Language", c.setting);
        {
            // The inner block ends the manager's life before the checks below it, which expect the
            // English texts back.
            CRLang lang;
            ASSERT_TRUE(lang.LoadLanguages(m_folder));
            EXPECT_EQ(lang.Entries().size(), 2);
            ASSERT_TRUE(lang.IsLoaded());
            EXPECT_EQ(LoadString(161), c.photograph);
            EXPECT_EQ(MenuText(), c.menu);
            EXPECT_EQ(FirstActionName(), c.action);
            EXPECT_EQ(C_Registration().m_strActionNames[2], "T3") << "untranslated names stay";
            EXPECT_EQ(LoadString(172), "Controller") << "texts it lacks stay English";
            EXPECT_TRUE(QFile::exists(LanguageResources::PicturePath(217)));
        }
        // The same probes as above, now without a manager: texts, menu and action name are English
        // again and the picture file is gone.
        EXPECT_EQ(LoadString(161), "Photograph") << "gone with the manager";
        EXPECT_EQ(MenuText(), "&Configuration...");
        EXPECT_EQ(FirstActionName(), "T1");
        EXPECT_FALSE(QFile::exists(LanguageResources::PicturePath(217)));
    }
}

TEST_F(LanguageTest, NameMustMatchExactlyAndAChangeTakesEffectAndIsRemembered)
{
    // The default setting is "Srpski", so this library differs from it in one letter's case only.
    Install("srpski");
    Install("Deutsch");
    CRLang lang;
    lang.LoadLanguages(m_folder);
    ASSERT_EQ(lang.Entries().size(), 2);
    EXPECT_FALSE(lang.IsLoaded()) << "letter case counts";
    EXPECT_EQ(LoadString(161), "Photograph");

    // The scan follows the file system's order, so the index must be looked up. With two entries,
    // 1 - srpski is the other one.
    const int srpski = lang.Entries().at(0).name == "srpski" ? 0 : 1;
    ASSERT_TRUE(lang.ChangeLanguage(srpski));
    // A successful change also stores the new name, here over a setting that did not exist.
    EXPECT_EQ(Profile::GetString("Settings", "Language"), "srpski");
    EXPECT_EQ(LoadString(161), "Fotografija");
    EXPECT_EQ(LoadString(162), "Tallyx je još aktivan");
    EXPECT_EQ(FirstActionName(), "Dolazak");

    ASSERT_TRUE(lang.ChangeLanguage(1 - srpski));
    EXPECT_EQ(Profile::GetString("Settings", "Language"), "Deutsch");
    EXPECT_EQ(LoadString(161), "Foto");
    // The German library has no text 162. Were the former table still in place, "Tallyx je još
    // aktivan" would show through here.
    EXPECT_EQ(LoadString(162), "Tallyx is still active") << "the previous translation is gone";
    EXPECT_EQ(MenuText(), "&Konfiguration...");

    // A library that went away since the scan: the language in use stays.
    ASSERT_TRUE(QFile::remove(m_folder + "srpski.so"));
    // Two ways to fail: an entry whose file is gone, and index 5 in a table of two. Neither may
    // touch the loaded texts or the stored setting.
    EXPECT_FALSE(lang.ChangeLanguage(srpski));
    EXPECT_FALSE(lang.ChangeLanguage(5));
    EXPECT_EQ(lang.Name(), "Deutsch");
    EXPECT_EQ(Profile::GetString("Settings", "Language"), "Deutsch");
    EXPECT_EQ(LoadString(161), "Foto");
}

TEST_F(LanguageTest, OfTwoLibrariesWithTheSettingsNameTheLastListedWins)
{
    // One library under two file names: both carry the name "Srpski", and the table keeps both
    // entries.
    Install("Srpski", "first.so");
    Install("Srpski", "second.so");
    CRLang lang;
    lang.LoadLanguages(m_folder);
    ASSERT_EQ(lang.Entries().size(), 2);
    EXPECT_EQ(lang.Path(), Listed().last());
    EXPECT_EQ(LoadString(161), "Fotografija");
}

TEST_F(LanguageTest, TheTableKeepsTheFirstHundredLibraries)
{
    // Each copy matches this setting, so the chosen path shows how far the scan went.
    Profile::WriteString("Settings", "Language", "Deutsch");
    for (int i = 0; i <= CRLang::m_nMaxEntries; ++i)
        Install("Deutsch", QString::asprintf("lang%03d.so", i));
    const QStringList listed = Listed();
    // The loop above runs up to and including m_nMaxEntries: with 100 that makes lang000.so to
    // lang100.so, one file more than the table holds.
    ASSERT_EQ(listed.size(), 101);
    CRLang lang;
    lang.LoadLanguages(m_folder);
    ASSERT_EQ(lang.Entries().size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lang.Entries().at(i).path, listed.at(i));
    // The last match wins, so a scan that went on past the full table would end at listed.at(100)
    // instead.
    EXPECT_EQ(lang.Path(), listed.at(99)) << "the 101st is not looked at";
}

TEST_F(LanguageTest, FilesThatAreNoLanguageLibrariesLeaveEnglish)
{
    // The ending .so makes the scan consider the file, though its content cannot be loaded.
    QFile junk(m_folder + "notes.so");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    CRLang lang;
    // True although nothing was loaded: the result does not tell whether a language is in force,
    // IsLoaded does.
    EXPECT_TRUE(lang.LoadLanguages(m_folder));
    EXPECT_FALSE(lang.IsLoaded());
    EXPECT_TRUE(lang.Entries().isEmpty());
    EXPECT_EQ(LoadString(161), "Photograph");
}

TEST_F(LanguageTest, ALibraryWithADamagedResourceBlockIsPassedOver)
{
    for (const char* damaged : {"damaged1", "damaged2"}) {
        SCOPED_TRACE(damaged);
        // The second round needs an empty folder again, since Install cannot copy over the
        // Srpski.so of the first.
        ASSERT_TRUE(QDir(m_folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // It names the language of the setting; a sound library of another language stays.
        Install(damaged, "Srpski.so");
        Install("Deutsch");
        CRLang lang;
        EXPECT_TRUE(lang.LoadLanguages(m_folder));
        EXPECT_FALSE(lang.IsLoaded());
        // The damaged file does not even get an entry, and the German one is not taken in its
        // place: the texts stay English.
        ASSERT_EQ(lang.Entries().size(), 1);
        EXPECT_EQ(lang.Entries()[0].name, "Deutsch");
        EXPECT_EQ(LoadString(161), "Photograph");
    }
}

TEST_F(LanguageTest, ASwitchToALibraryDamagedSinceTheScanFailsAndKeepsTheLanguage)
{
    Install("Srpski");
    Install("Deutsch");
    CRLang lang;
    EXPECT_TRUE(lang.LoadLanguages(m_folder));
    ASSERT_TRUE(lang.IsLoaded());
    const int deutsch = lang.Entries()[0].name == "Deutsch" ? 0 : 1;
    // Removed first because the copy would fail on an existing file. The new file takes the same
    // name, so the entry from the scan still leads to it.
    ASSERT_TRUE(QFile::remove(m_folder + "Deutsch.so"));
    Install("damaged2", "Deutsch.so");
    // The damage must be noticed before the language in use is given up, or the Serbian texts
    // would be lost.
    EXPECT_FALSE(lang.ChangeLanguage(deutsch));
    EXPECT_EQ(lang.Name(), "Srpski");
    EXPECT_EQ(LoadString(161), "Fotografija");
}

} // namespace

namespace {

// The translator's first step, as the README gives it, run on this source tree: every text is
// collected and lupdate warns of nothing a translator would take for an error.
TEST(LanguageHowTo, TheReadmesLupdateCollectsEveryTextWithoutWarnings)
{
    const QString source = qEnvironmentVariable("TALLYX_SOURCE_DIR");
    const QString lupdate = QStringLiteral("/usr/lib/qt6/bin/lupdate");
    // Needs the source tree from the environment and an installed lupdate; where either lacks, the
    // test is skipped, not failed.
    if (source.isEmpty() || !QFileInfo(lupdate).isExecutable())
        GTEST_SKIP() << "no source tree or no lupdate";
    QFile readme(source + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // Captures what stands between the program and " -ts " inside one pair of backquotes. A step
    // written as "lupdate a b -ts x.ts", with the full program path, yields "a b".
    const QRegularExpression step("`" + QRegularExpression::escape(lupdate) + " ([^`]*) -ts ");
    const QRegularExpressionMatch command = step.match(QString::fromUtf8(readme.readAll()));
    ASSERT_TRUE(command.hasMatch()) << "the README gives no lupdate step";

    // The collected texts go to a test folder, so the run leaves the translation files of the
    // source tree alone.
    const QString ts = TestEnvironment::NewFolder("lupdate") + "/tallyx_xx.ts";
    QProcess run;
    // Relative paths in the README's command count from the root of the source tree.
    run.setWorkingDirectory(source);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // No shell is involved: the arguments are split at spaces, so quotes or wildcards in the
    // README's step would reach lupdate as they stand.
    run.start(lupdate, command.captured(1).split(' ', Qt::SkipEmptyParts) << "-ts" << ts);
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    // A warning names its file and line.
    const QRegularExpression warning("^\\S+:\\d+: ", QRegularExpression::MultilineOption);
    // With the multiline option ^ matches at the start of each line, so "dir/a.cpp:12: text" is
    // found anywhere in the output.
    EXPECT_FALSE(output.contains(warning)) << output.toStdString();
    QFile collected(ts);
    ASSERT_TRUE(collected.open(QIODevice::ReadOnly));
    const QByteArray text = collected.readAll();
    // An exit code of 0 would also fit a run that collected too little, so some contexts are
    // looked for by name.
    for (const char* context : {"<name>CD_PasswdCheck</name>", "<name>CPS_Options</name>",
                                "<name>C_MainFrame</name>", "<name>CPP_TermRT74</name>"})
        EXPECT_TRUE(text.contains(context)) << context;
}

} // namespace
