/*
 * Checks how Profile stores and returns single values, what it gives for missing or malformed
 * ones, and what it does when the file cannot be read or written. The tests write through Profile
 * or by hand, then set the path or load again so that the answers come from the file. The path is
 * shared by the whole process, so each test leaves it cleared.
 */
#include "platform/Profile.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = TestEnvironment::NewFolder("profile") + "/Tallyx.conf";
        Profile::SetPath(m_path);
    }
    void TearDown() override { Profile::SetPath(QString()); }

    QString m_path;
};

TEST_F(ProfileTest, DefaultPathIsBelowTheConfigHome)
{
    // An empty path selects the default one, in place of the path SetUp() chose.
    Profile::SetPath(QString());
    EXPECT_EQ(Profile::Path(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Vantrel/Tallyx.conf");
}

TEST_F(ProfileTest, ValuesRoundTripBySectionAndKey)
{
    EXPECT_TRUE(Profile::WriteInt("Settings", "DB check interval", 45));
    EXPECT_TRUE(Profile::WriteString("Terminals", "0", "1#COM 1#3#9600, 8, N"));
    // A key named like a section must not be mixed up with that section.
    EXPECT_TRUE(Profile::WriteString("Databases", "Settings", "other section"));
    const QByteArray placement(44, '\x01');
    EXPECT_TRUE(Profile::WriteBinary("Settings", "Placement", placement));

    Profile::SetPath(m_path); // read back from the file
    EXPECT_EQ(Profile::GetInt("Settings", "DB check interval", 30), 45);
    EXPECT_EQ(Profile::GetString("Terminals", "0"), "1#COM 1#3#9600, 8, N");
    EXPECT_EQ(Profile::GetString("Databases", "Settings"), "other section");
    EXPECT_EQ(Profile::GetBinary("Settings", "Placement"), placement);
    EXPECT_TRUE(Profile::Contains("Settings", "Placement"));
    // The key exists, but in another section.
    EXPECT_FALSE(Profile::Contains("Photograph", "Placement"));
    EXPECT_TRUE(Profile::Remove("Settings", "Placement"));
    // A removed value reads like one that was never there.
    EXPECT_TRUE(Profile::GetBinary("Settings", "Placement").isEmpty());
}

TEST_F(ProfileTest, MissingOrWrongTypedValuesGiveTheDefault)
{
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // %20 in a key stands for a space, so the first line is found as "TCP Port"; abc is no number,
    // so its default 15027 is returned. The spaces around 250 are ignored. Plain text is not in
    // the form of a binary value and gives an empty array.
    file.write("[Settings]\nTCP%20Port=abc\nListMaxRegs= 250 \nPlacement=plain\n");
    file.close();
    Profile::SetPath(m_path);
    ASSERT_EQ(Profile::Load(), Profile::Status::Ok);
    EXPECT_EQ(Profile::GetInt("Settings", "TCP Port", 15027), 15027);
    EXPECT_EQ(Profile::GetInt("Settings", "ListMaxRegs", 100), 250);
    EXPECT_EQ(Profile::GetInt("Settings", "Missing", -4), -4);
    EXPECT_EQ(Profile::GetString("Settings", "Missing", "dflt"), "dflt");
    EXPECT_TRUE(Profile::GetBinary("Settings", "Placement").isEmpty());
}

TEST_F(ProfileTest, FileIsPrivateToItsOwner)
{
    // No file exists before this write, so the mode checked below comes from Profile and not from
    // an earlier file.
    ASSERT_TRUE(Profile::WriteString("Passwords", "Administrator", "x"));
    struct stat st
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(m_path).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // What remains must be read and write for the owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ProfileTest, UnreadableFileGivesDefaultsAndIsNotOverwritten)
{
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nMaxIdle=3\n");
    file.close();
    // A folder where the file should be cannot be read by anybody, root included.
    const QString folderPath = TestEnvironment::NewFolder("unreadable");
    Profile::SetPath(folderPath);
    EXPECT_EQ(Profile::Load(), Profile::Status::Unreadable);
    // 10 is the default; a 3 would mean that values of the file loaded from the earlier path were
    // still in use.
    EXPECT_EQ(Profile::GetInt("Settings", "MaxIdle", 10), 10);
    // What could not be read must not be replaced, or its contents would be lost.
    EXPECT_FALSE(Profile::WriteInt("Settings", "MaxIdle", 5));
    EXPECT_TRUE(QFileInfo(folderPath).isDir());
}

} // namespace

namespace {

// Does without the fixture, since it destroys the folder its file is in, and so clears the path
// itself at the end.
TEST(ProfileWrite, FailedWriteLeavesTheValueAsItWas)
{
    const QString folder = TestEnvironment::NewFolder("readonly-profile");
    const QString path = folder + "/Tallyx.conf";
    Profile::SetPath(path);
    ASSERT_TRUE(Profile::WriteString("Passwords", "Administrator", "old"));
    // The file's folder becomes a plain file: the next write cannot replace the settings file.
    QFile::remove(path);
    // The folder has to be gone before a plain file can take its name.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The file no longer exists, so "old" can only come from memory: a failed write has to take
    // back its change there, even when the new value is empty.
    EXPECT_FALSE(Profile::WriteString("Passwords", "Administrator", ""));
    EXPECT_EQ(Profile::GetString("Passwords", "Administrator"), "old");
    EXPECT_FALSE(Profile::Remove("Passwords", "Administrator"));
    EXPECT_EQ(Profile::GetString("Passwords", "Administrator"), "old");
    EXPECT_FALSE(Profile::WriteInt("Settings", "New", 1));
    // A key that was new must not stay behind in memory either.
    EXPECT_FALSE(Profile::Contains("Settings", "New"));
    QFile::remove(folder);
    Profile::SetPath(QString());
}

} // namespace
