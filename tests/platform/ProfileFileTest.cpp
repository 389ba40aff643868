/*
 * Checks that the settings file can be exchanged with QSettings and edited by hand. Each test puts
 * a file at a fresh path, has Profile load it and compares the values read; two of them then save
 * through Profile and read the result again. Profile holds one path for the whole process, so the
 * fixture sets it before each test and clears it after.
 */
#include "platform/IniCodec.h"
#include "platform/Profile.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The settings file as written by hand, or by QSettings (the tests and older builds did).
class ProfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = TestEnvironment::NewFolder("profile") + "/Tallyx.conf";
        Profile::SetPath(m_path);
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Writes the file behind Profile's back, so Load() has to follow or the getters could answer
    // from what was read before. An ASSERT that fails in here ends this helper, not the test that
    // called it.
    void WriteFile(const QByteArray& text)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ASSERT_EQ(Profile::Load(), Profile::Status::Ok);
    }

    QString m_path;
};

// Each byte value once, 0 to 255, so that NUL, quotes, line ends and bytes that are not UTF-8 all
// have to survive.
QByteArray AllBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// Values that an INI file cannot hold as they are: semicolons, commas, quotes, backslashes, outer
// spaces, a leading @ and control characters. The keys add spaces and a percent sign, and a
// section called General, which QSettings writes in a special way because it uses that name for
// keys without a section.
const QList<QPair<QString, QVariant>> kValues = {
    {"Settings/TCP Port", 15030},
    {"Databases/SQL Server", "Driver=PostgreSQL Unicode;Server=db;Database=rep"},
    {"Databases/USER Database Parse", "INSERT INTO t VALUES ('%ri', \"q\", 1, 2) -- \\ end"},
    {"Settings/Placement", AllBytes()},
    {"Settings/Padded", "  both ends  "},
    {"Settings/At", "@ByteArray(not bytes)"},
    {"Settings/Lines", QString::fromUtf8("ä\tb\nc\r\x01x")},
    {"Settings/Empty", ""},
    {"Terminals/0", "1#3#9600#1#30#0#1#0#Gate, East"},
    {"Sec tion/key 100%", "v"},
    {"General/named General", "g"},
};

TEST_F(ProfileFileTest, ReadsWhatQSettingsWritesAndQSettingsReadsWhatItWrites)
{
    {
        // The block ends the life of this object, and its destructor writes the file; Load() must
        // not come earlier.
        QSettings qt(m_path, QSettings::IniFormat);
        for (const auto& [key, value] : kValues)
            qt.setValue(key, value);
    }
    ASSERT_EQ(Profile::Load(), Profile::Status::Ok);
    for (const auto& [key, value] : kValues) {
        // Split at the first slash only; whatever follows belongs to the key.
        const QString section = key.section('/', 0, 0), name = key.section('/', 1);
        if (value.typeId() == QMetaType::QByteArray)
            EXPECT_EQ(Profile::GetBinary(section, name), value.toByteArray()) << qPrintable(key);
        else
            EXPECT_EQ(Profile::GetString(section, name), value.toString()) << qPrintable(key);
    }

    // Rewritten by the program, the file reads the same for QSettings.
    ASSERT_TRUE(Profile::WriteInt("Settings", "MaxIdle", 12));
    QSettings qt(m_path, QSettings::IniFormat);
    for (const auto& [key, value] : kValues)
        EXPECT_EQ(qt.value(key), value) << qPrintable(key);
    EXPECT_EQ(qt.value("Settings/MaxIdle").toInt(), 12);
}

TEST_F(ProfileFileTest, OnlyASemicolonAtTheStartOfALineIsAComment)
{
    // The value starts after the first equals sign, so later ones stay in it. Spaces around key
    // and value and the carriage return are dropped: the second server reads "DSN=rep2;
    // UID=tallyx".
    WriteFile("; written by hand\n"
              "[Databases]\n"
              "SQL Server=Driver=PostgreSQL Unicode;Server=db;Database=rep\n"
              "  ; an indented comment\n"
              "SQL Server2 = DSN=rep2; UID=tallyx \r\n"
              "[Settings]\n"
              "TCP Port=15030\n");
    EXPECT_EQ(Profile::GetString("Databases", "SQL Server"),
              "Driver=PostgreSQL Unicode;Server=db;Database=rep");
    EXPECT_EQ(Profile::GetString("Databases", "SQL Server2"), "DSN=rep2; UID=tallyx");
    EXPECT_EQ(Profile::GetInt("Settings", "TCP Port", 0), 15030);

    // Saved back whole, and read whole again.
    ASSERT_TRUE(Profile::WriteInt("Settings", "MaxIdle", 5));
    ASSERT_EQ(Profile::Load(), Profile::Status::Ok);
    EXPECT_EQ(Profile::GetString("Databases", "SQL Server"),
              "Driver=PostgreSQL Unicode;Server=db;Database=rep");
    // QSettings ends an unquoted value at a semicolon, so reading it whole shows that the saved
    // form protects it.
    EXPECT_EQ(QSettings(m_path, QSettings::IniFormat).value("Databases/SQL Server").toString(),
              "Driver=PostgreSQL Unicode;Server=db;Database=rep");
}

TEST_F(ProfileFileTest, AnOverlongValueIsCutAndTheRestIsReadAsUsual)
{
    // Two megabytes of bytes that are no UTF-8, then the keys after them.
    WriteFile("[Databases]\nSQL Server=" + QByteArray(2 * 1024 * 1024, '\xff') +
              "\nSQL Server2=DSN=rep\n[Terminals]\n0=4#10.0.0.1#" + QByteArray(200 * 1024, 'N') +
              "\nNum=1\n");
    // An upper bound only, as invalid bytes need not turn into one character each. The long value
    // in Terminals is plain ASCII, one character a byte, and must come out at exactly the limit.
    EXPECT_LE(Profile::GetString("Databases", "SQL Server").size(), IniCodec::kMaxValueBytes);
    // Found only if the reader skips the cut part up to the line end and starts afresh there.
    EXPECT_EQ(Profile::GetString("Databases", "SQL Server2"), "DSN=rep");
    EXPECT_EQ(Profile::GetString("Terminals", "0").size(), IniCodec::kMaxValueBytes);
    EXPECT_EQ(Profile::GetInt("Terminals", "Num", 0), 1);
}

} // namespace
