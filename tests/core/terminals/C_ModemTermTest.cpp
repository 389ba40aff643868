/*
 * Checks how a modem terminal record becomes the '#'-separated text kept in the profile, and how
 * that text becomes a record again. Most tests save a record under "Terminals", fetch the text
 * with Stored and parse it through Read, so one round trip covers both directions. The password
 * alone is stored protected, with the help of a key file, and several tests block, delete or
 * overwrite that file. Order counts there: the key must change after the save and before the next
 * read.
 */
#include "core/terminals/C_ModemTerm.h"

#include "core/terminals/DataProtection.h"
#include "core/terminals/TerminalSettings.h"
#include "tests/core/ProfileFolder.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace {

class ModemTermTest : public ProfileFolderTest
{
protected:
    // Parses through CreateTerminal, so the choice of type by the text's first field is covered
    // too. Null means either that no record was made or that it is of another kind, so callers
    // assert the pointer before using it.
    static std::unique_ptr<C_ModemTerm> Read(const QString& text)
    {
        std::unique_ptr<C_Terminal> record = CreateTerminal(text);
        if (!record || record->m_nType != C_Terminal::kModem)
            return nullptr;
        // The kind was checked above, which makes the downcast valid. release() passes ownership
        // on, so exactly one pointer deletes the record.
        return std::unique_ptr<C_ModemTerm>(static_cast<C_ModemTerm*>(record.release()));
    }
};

TEST_F(ModemTermTest, SavedStringKeepsEveryFieldAndOnlyTheProtectedPassword)
{
    const C_ModemTerm built(3, 9600, "atx3", "0112345678", "123456", 1, 30, 0, 1, 1, "Dial");
    ASSERT_TRUE(built.Save("Terminals", 0));
    // Twelve fields: kind, port, baud, init string, phone, password, the periodic flag and
    // minutes, the sync flag and minutes, version, name. The password is at index 5, so the
    // comparisons take 0 to 4 and 6 onwards and check that one by its form only.
    const QStringList fields = Stored(0).split('#');
    ASSERT_EQ(fields.size(), 12);
    EXPECT_EQ(fields.mid(0, 5).join('#'), "2#3#9600#atx3#0112345678");
    EXPECT_EQ(fields.mid(6).join('#'), "1#30#0#1#1#Dial");
    EXPECT_TRUE(DataProtection::LooksProtected(fields[5]));
    EXPECT_FALSE(fields[5].contains("123456"));
    // Searching the whole profile file would also find a clear copy of the password under some
    // other key.
    EXPECT_FALSE(QFile(Profile::Path()).readAll().contains("123456"));

    const std::unique_ptr<C_ModemTerm> read = Read(Stored(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetTypeName(), "Modem Serial");
    EXPECT_EQ(read->m_nComPort, 3);
    EXPECT_EQ(read->m_nBaud, 9600);
    EXPECT_EQ(read->m_strInit, "atx3");
    EXPECT_EQ(read->m_strPhone, "0112345678");
    EXPECT_EQ(read->m_strPassword, "123456");
    EXPECT_FALSE(read->WasPasswordPlain());
    EXPECT_EQ(read->m_bPeriodic, 1);
    EXPECT_EQ(read->m_nPeriodicMin, 30);
    EXPECT_EQ(read->m_bSync, 0);
    EXPECT_EQ(read->m_nSyncMin, 1);
    EXPECT_EQ(read->m_nVersion, 1);
    EXPECT_EQ(read->m_strName, "Dial");
}

TEST_F(ModemTermTest, PasswordsOfAnyFormSurviveTheRoundTrip)
{
    // "12#456" and the line break would upset the record if written as they are; only the
    // protected form lets them through. The init string and the phone number have no such
    // protection and refuse these characters.
    for (const char* password : {"", "1", "12#456", "a\nb", "\u0161ifra", "0123456789abcdef"}) {
        const QString plain = QString::fromUtf8(password);
        const C_ModemTerm built(4, 4800, "atx3", "", plain, 0, 1, 0, 1, 0, "M");
        ASSERT_TRUE(built.Save("Terminals", 0)) << password;
        const std::unique_ptr<C_ModemTerm> read = Read(Stored(0));
        ASSERT_TRUE(read) << password;
        EXPECT_EQ(read->m_strPassword, plain);
    }
}

TEST_F(ModemTermTest, PlainPasswordOfAnOlderFileIsReadAndSavedProtected)
{
    // The sixth field is clear text here. It is taken as the password and flagged as plain, and
    // the next save replaces it with the protected form, after which the flag stays off.
    const std::unique_ptr<C_ModemTerm> old = Read("2#3#9600#atx3#012345#654321#0#1#0#1#0#Old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->m_strPassword, "654321");
    EXPECT_TRUE(old->WasPasswordPlain());

    ASSERT_TRUE(old->Save("Terminals", 0));
    EXPECT_FALSE(Stored(0).contains("654321"));
    const std::unique_ptr<C_ModemTerm> again = Read(Stored(0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->m_strPassword, "654321");
    EXPECT_FALSE(again->WasPasswordPlain());
}

TEST_F(ModemTermTest, DescriptionNeverHoldsThePassword)
{
    const C_ModemTerm record(3, 9600, "atx3", "0112345678", "s3cr3t", 1, 30, 0, 1, 1, "Dial");
    EXPECT_EQ(record.GetParams(), "COM3; Baud:9600; Init: atx3; Tel: 0112345678; Periodic( yes, "
                                  "30 min ); Sync( no, 1 min ); Ver: 1; Name: Dial");
}

TEST_F(ModemTermTest, ShortStringGivesDefaultsAndAnEmptyPassword)
{
    // Only kind, port and baud are given. The missing text fields become empty and the missing
    // numbers zero.
    const std::unique_ptr<C_ModemTerm> read = Read("2#3#9600");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->m_strInit.isEmpty());
    EXPECT_TRUE(read->m_strPhone.isEmpty());
    EXPECT_TRUE(read->m_strPassword.isEmpty());
    EXPECT_EQ(read->m_nPeriodicMin, 0);
    ASSERT_TRUE(read->Save("Terminals", 0));
    const QStringList fields = Stored(0).split('#');
    ASSERT_EQ(fields.size(), 12);
    EXPECT_EQ(fields.mid(0, 5).join('#'), "2#3#9600##");
    // Five zeros followed by an empty name, which is why the text ends in '#'. The save writes all
    // twelve fields even though three were read.
    EXPECT_EQ(fields.mid(6).join('#'), "0#0#0#0#0#");
}

TEST_F(ModemTermTest, ATypedSeparatorCannotShiftTheFields)
{
    // What a '#' in the init string used to leave behind: every later field one place off. Such
    // records are not served and stay stored as they are.
    for (const char* text : {"2#3#9600#at#x3#012345#654321#0#1#0#1#0#Old",
                             "2#3#9600#atx3#012345\r#654321#0#1#0#1#0#Old",
                             "2#100#9600#atx3#012345#654321#0#1#0#1#0#Port",
                             "2#3#2400#atx3#012345#654321#0#1#0#1#0#Baud"}) {
        // In turn: a '#' that makes thirteen fields, a carriage return in the phone number, port
        // 100 and baud 2400. Each still yields a record, but an invalid one, and saving it writes
        // the original text back unchanged, clear password included.
        const std::unique_ptr<C_ModemTerm> read = Read(text);
        ASSERT_TRUE(read) << text;
        EXPECT_FALSE(read->IsValid()) << text;
        ASSERT_TRUE(read->Save("Terminals", 1)) << text;
        EXPECT_EQ(Stored(1), text);
    }

    C_ModemTerm record(3, 9600, "atx3", "012345", "123456", 0, 1, 0, 1, 0, "M");
    EXPECT_FALSE(record.SetInit("at#x3"));
    EXPECT_FALSE(record.SetPhone("012\n345"));
    EXPECT_EQ(record.m_strInit, "atx3");
    EXPECT_EQ(record.m_strPhone, "012345");
    EXPECT_TRUE(record.SetPhone("0,,012345"));

    // Assigning the member goes around SetPhone, so Save has to check the fields itself, and it
    // must write nothing when it refuses.
    record.m_strPhone = "012#345";
    EXPECT_FALSE(record.Save("Terminals", 0));
    EXPECT_FALSE(Profile::Contains("Terminals", "0"));
}

TEST_F(ModemTermTest, PasswordIsNotWrittenWhenItCannotBeProtected)
{
    // A folder where the key file should be: no key can be made.
    ASSERT_TRUE(QDir().mkpath(DataProtection::KeyFilePath()));
    const C_ModemTerm record(3, 9600, "atx3", "012345", "123456", 0, 1, 0, 1, 0, "M");
    // The whole save fails; no record with an empty or clear password is left behind.
    EXPECT_FALSE(record.Save("Terminals", 0));
    EXPECT_FALSE(Profile::Contains("Terminals", "0"));
}

TEST_F(ModemTermTest, LostKeyGivesAnEmptyPasswordNotTheSealedText)
{
    const C_ModemTerm record(3, 9600, "atx3", "012345", "123456", 0, 1, 0, 1, 0, "M");
    ASSERT_TRUE(record.Save("Terminals", 0));
    ASSERT_TRUE(QFile::remove(DataProtection::KeyFilePath()));

    const std::unique_ptr<C_ModemTerm> read = Read(Stored(0));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->m_strPassword.isEmpty());
    // Sealed text that cannot be opened must not pass for a plain password, or the next save would
    // protect the sealed text itself.
    EXPECT_FALSE(read->WasPasswordPlain());
    EXPECT_EQ(read->m_strName, "M");
}

TEST_F(ModemTermTest, AKeyFileThatIsMissingOrDamagedIsToldOnceWithWhatItCosts)
{
    MessageBoxRecorder boxes;
    const C_ModemTerm record(3, 9600, "atx3", "012345", "123456", 0, 1, 0, 1, 0, "M");
    ASSERT_TRUE(record.Save("Terminals", 0));
    ASSERT_TRUE(Read(Stored(0)));
    const QString key = DataProtection::KeyFilePath();
    const struct
    {
        const char* cause;
        QByteArray contents; // empty: no key file
    } cases[] = {
        {"is missing", {}},
        {"is damaged", "short"},
        {"is not the key the passwords were stored with", QByteArray(32, 'k')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // Each case starts without a key file, so nothing carries over from the one before.
        QFile::remove(key);
        if (!c.contents.isEmpty()) {
            QFile file(key);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        // The recorder keeps the texts of earlier cases, so each case counts from here.
        const int before = int(boxes.Texts().size());
        // Two modem terminals, one box.
        ASSERT_TRUE(Read(Stored(0)));
        ASSERT_TRUE(Read(Stored(0)));
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return boxes.Texts().size() > before; }));
        // The condition is never true, so this waits out its limit and gives a second box the time
        // to appear.
        TestEnvironment::WaitFor([] { return false; }, 100);
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        const QString text = boxes.Texts().last();
        EXPECT_TRUE(text.contains(key + ' ' + c.cause)) << text.toStdString();
        EXPECT_TRUE(text.contains("the stored modem passwords cannot be read"));
    }
}

} // namespace
