/*
 * Checks the sealing of short secrets under a key kept in a file beside the settings. Protect
 * makes the key file if it is missing or has the wrong size, and returns the sealed text as hex;
 * Unprotect gives the secret back, or nothing if the text or the key does not match. The key's
 * path follows the profile path, so each settings folder has its own key.
 */
#include "core/terminals/DataProtection.h"

#include "tests/core/ProfileFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

class DataProtectionTest : public ProfileFolderTest
{
protected:
    // Returns -1 if there is no file. The mask drops the file type bits and keeps the permission
    // bits with setuid, setgid and sticky, so a regular file with mode 0100600 compares equal to
    // 0600.
    static int KeyFileMode()
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(DataProtection::KeyFilePath()).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }
};

TEST_F(DataProtectionTest, ProtectedFormIsHexAndOpensToTheSecret)
{
    const std::optional<QString> first = DataProtection::Protect("123456");
    const std::optional<QString> second = DataProtection::Protect("123456");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second); // a fresh nonce every time
    EXPECT_TRUE(DataProtection::LooksProtected(*first));
    EXPECT_EQ(*first, first->toLower());
    EXPECT_FALSE(first->contains("123456"));
    EXPECT_EQ(DataProtection::Unprotect(*first), "123456");
    EXPECT_EQ(DataProtection::Unprotect(*second), "123456");
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndBesideTheSettings)
{
    EXPECT_EQ(DataProtection::KeyFilePath(), m_folder + "/Tallyx.key");
    // No key may exist yet, or the checks below would not show that Protect itself makes it with
    // this mode and size.
    ASSERT_FALSE(QFile::exists(DataProtection::KeyFilePath()));
    ASSERT_TRUE(DataProtection::Protect("123456"));
    EXPECT_EQ(KeyFileMode(), 0600);
    EXPECT_EQ(QFileInfo(DataProtection::KeyFilePath()).size(), 32);
    // Nothing else was left in the folder (no half-written key).
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files).join(','), "Tallyx.key");

    // A mode widened by hand is closed again at the next use.
    QFile::setPermissions(DataProtection::KeyFilePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The secret does not matter here; the call is made for its use of the existing key file,
    // which resets the mode.
    ASSERT_TRUE(DataProtection::Protect("x"));
    EXPECT_EQ(KeyFileMode(), 0600);
}

TEST_F(DataProtectionTest, OnlyAnUntouchedBoxUnderThisKeyOpens)
{
    const QString sealed = *DataProtection::Protect("123456");
    QString tampered = sealed;
    // The last digit is swapped for another valid hex digit, so the text is still well formed and
    // only the authentication can reject it.
    tampered[sealed.size() - 1] = sealed.back() == '0' ? '1' : '0';
    EXPECT_FALSE(DataProtection::Unprotect(tampered));
    // Two characters are one byte, so this is a shorter box that is still whole hex. The next two
    // are a plain password and a text with a character that is not hex.
    EXPECT_FALSE(DataProtection::Unprotect(sealed.left(sealed.size() - 2)));
    EXPECT_FALSE(DataProtection::Unprotect("123456"));
    EXPECT_FALSE(DataProtection::Unprotect(QString(sealed).replace(0, 1, "g")));

    // Another user's settings folder has another key.
    Profile::SetPath(TestEnvironment::NewFolder("other") + "/Tallyx.conf");
    // Checked twice: first with no key in the new folder, then after Protect has made one there,
    // so both a missing key and a different key are covered.
    EXPECT_FALSE(DataProtection::Unprotect(sealed));
    EXPECT_FALSE(QFile::exists(DataProtection::KeyFilePath())); // reading makes no key
    ASSERT_TRUE(DataProtection::Protect("x"));
    EXPECT_FALSE(DataProtection::Unprotect(sealed));
}

TEST_F(DataProtectionTest, AKeyFileOfTheWrongSizeIsReplaced)
{
    // Five bytes where 32 are expected. The file is also made with the default permissions, so the
    // mode check below shows that the replacement does not inherit them.
    QFile bad(DataProtection::KeyFilePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("short");
    bad.close();
    const std::optional<QString> sealed = DataProtection::Protect("123456");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(QFileInfo(DataProtection::KeyFilePath()).size(), 32);
    EXPECT_EQ(KeyFileMode(), 0600);
    EXPECT_EQ(DataProtection::Unprotect(*sealed), "123456");
}

} // namespace
