/*
 * Checks how terminal records travel between '#'-separated text in the "Terminals" settings
 * section and C_Terminal objects. The tests write "Num" and numbered entries through Profile, then
 * run CreateTerminal, Save or MigrateTerminalSettings and compare the stored text or the records
 * that ReadAll builds. The last test leaves the settings aside and follows CreatePage to the
 * builder installed for each kind of terminal. Those builders are shared by the whole process, so
 * the fixture clears them after every test.
 */
#include "core/terminals/TerminalSettings.h"

#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/DataProtection.h"
#include "core/terminals/TerminalPageFactory.h"
#include "tests/core/ProfileFolder.h"

#include <vector>

namespace {

class TerminalSettingsTest : public ProfileFolderTest
{
protected:
    void TearDown() override
    {
        // The page test installs lambdas that capture its local variables by reference. An empty
        // factory takes their place here, so no later test can call into a finished one.
        TerminalPageFactory::Install({});
        ProfileFolderTest::TearDown();
    }

    // The document's and the options page's reading of the section.
    static std::vector<std::unique_ptr<C_Terminal>> ReadAll()
    {
        // A position in this list is not the number of the entry: entries without a record leave
        // no gap, so entry 3 may become records[1].
        std::vector<std::unique_ptr<C_Terminal>> records;
        const int count = Profile::GetInt("Terminals", "Num", 0);
        for (int i = 0; i < count; ++i) {
            if (std::unique_ptr<C_Terminal> record = CreateTerminal(Stored(i)))
                records.push_back(std::move(record));
        }
        return records;
    }
};

TEST_F(TerminalSettingsTest, KindNumberChoosesTheRecord)
{
    // The first field is the kind, and the fields after it follow the order of that class's
    // constructor arguments, as the saving test below shows.
    const std::unique_ptr<C_Terminal> serial = CreateTerminal("1#3#9600#1#30#0#1#0#Gate");
    const std::unique_ptr<C_Terminal> modem = CreateTerminal("2#3#9600#atx3#01#123456#0#1#0#1#0#M");
    const std::unique_ptr<C_Terminal> tcp = CreateTerminal("4#192.168.1.20#Hall");
    ASSERT_TRUE(serial && modem && tcp);
    EXPECT_EQ(serial->GetTypeName(), "Serial");
    EXPECT_FALSE(dynamic_cast<C_ModemTerm*>(serial.get()));
    EXPECT_TRUE(dynamic_cast<C_ModemTerm*>(modem.get()));
    EXPECT_TRUE(dynamic_cast<C_TCPTerm*>(tcp.get()));

    // Kinds 0, 3, 5 and -1 give no record, even where the rest looks complete as in the "Multi"
    // text. A leading '#' leaves the kind field empty, which is refused as well.
    for (const char* text :
         {"", "0#3#9600", "3#3#9600#0#1#0#1#0#Multi", "5#3#9600", "-1#3", "abc", "#1#3#9600"})
        EXPECT_FALSE(CreateTerminal(text)) << text;
}

TEST_F(TerminalSettingsTest, EntriesThatYieldNoRecordAreSkipped)
{
    EXPECT_TRUE(ReadAll().empty()); // no "Num" at all

    // The count covers entries 0 to 4. Of these only 0 and 3 hold a kind that gives a record,
    // hence the two records below.
    Profile::WriteInt("Terminals", "Num", 5);
    Profile::WriteString("Terminals", "0", "1#3#9600#1#30#0#1#0#Gate");
    Profile::WriteString("Terminals", "1", "3#4#9600#0#1#0#1#0#Multi");
    Profile::WriteString("Terminals", "2", "");
    Profile::WriteString("Terminals", "3", "4#192.168.1.20#Hall");
    // "4" is missing; "5" lies beyond "Num" and is never read.
    Profile::WriteString("Terminals", "5", "1#5#9600#1#30#0#1#0#Old");

    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->GetParams().left(5), "COM3;");
    EXPECT_EQ(records[1]->GetParams(), "192.168.1.20; Name: Hall");
}

TEST_F(TerminalSettingsTest, SavedRecordsComeBackFromTheSettingsFile)
{
    // The names and the number hold commas, a semicolon and spaces, which must come through the
    // settings file without being cut or split. None of them holds a '#', which would add a field.
    const C_SerialTerm serial(3, 9600, 1, 30, 0, 1, 0, "Gate; east, 2");
    const C_ModemTerm modem(4, 4800, "atx3", "0,0112345678", "123456", 0, 1, 1, 60, 1, "Dial");
    const C_TCPTerm tcp("192.168.1.20", "Hall");
    Profile::WriteInt("Terminals", "Num", 3);
    ASSERT_TRUE(serial.Save("Terminals", 0));
    ASSERT_TRUE(modem.Save("Terminals", 1));
    ASSERT_TRUE(tcp.Save("Terminals", 2));

    Profile::SetPath(m_folder + "/Tallyx.conf"); // read the file anew
    EXPECT_EQ(Stored(0), "1#3#9600#1#30#0#1#0#Gate; east, 2");
    EXPECT_EQ(Stored(2), "4#192.168.1.20#Hall");
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->GetParams(), serial.GetParams());
    EXPECT_EQ(records[1]->GetParams(), modem.GetParams());
    // The password is compared on the record itself, in its plain form. The cast relies on kind 2
    // giving a C_ModemTerm, which the first test checks.
    EXPECT_EQ(static_cast<const C_ModemTerm&>(*records[1]).m_strPassword, "123456");
    EXPECT_EQ(records[2]->GetParams(), tcp.GetParams());
}

TEST_F(TerminalSettingsTest, MigrationTurnsLineBreaksIntoSeparators)
{
    // The count takes in entries 0 to 3. Entry 3 is left out on purpose and entry 4 lies just past
    // the end.
    Profile::WriteInt("Terminals", "Num", 4);
    Profile::WriteString("Terminals", "0", "1\n3\n9600\n1\n30\n0\n1\n0\nGate");
    // A CR LF pair has to become one '#'. Two separators would put an empty field between the kind
    // and the address.
    Profile::WriteString("Terminals", "1", "4\r\n192.168.1.20\r\nHall");
    // This entry already has its separators, so it must stay as it is, with the spaces around the
    // name.
    Profile::WriteString("Terminals", "2", "1#4#4800#0#1#0#1#1# Hall ");
    Profile::WriteString("Terminals", "4", "1\n5\n9600");

    MigrateTerminalSettings();

    EXPECT_EQ(Stored(0), "1#3#9600#1#30#0#1#0#Gate");
    EXPECT_EQ(Stored(1), "4#192.168.1.20#Hall");
    EXPECT_EQ(Stored(2), "1#4#4800#0#1#0#1#1# Hall ");
    // The migration must not write an empty entry where there was none.
    EXPECT_FALSE(Profile::Contains("Terminals", "3"));
    EXPECT_EQ(Stored(4), "1\n5\n9600"); // beyond "Num"
    EXPECT_EQ(ReadAll().size(), 3u);
}

TEST_F(TerminalSettingsTest, MigrationProtectsAPlainModemPassword)
{
    Profile::WriteInt("Terminals", "Num", 2);
    Profile::WriteString("Terminals", "0", "2\n3\n9600\natx3\n012345\n654321\n0\n1\n0\n1\n0\nOld");
    // The '#' inside "at#x3" makes 13 fields instead of 12. Field 5 is then "012345" and the
    // password sits in field 6, so protecting by position would change the wrong value.
    Profile::WriteString("Terminals", "1", "2#3#9600#at#x3#012345#654321#0#1#0#1#0#Shifted");

    MigrateTerminalSettings();

    const QStringList fields = Stored(0).split('#');
    // Twelve fields also show that the protected password holds no '#' of its own. The check has
    // to stop the test, because fields[5] is read next.
    ASSERT_EQ(fields.size(), 12);
    EXPECT_EQ(fields.mid(0, 5).join('#'), "2#3#9600#atx3#012345");
    EXPECT_EQ(DataProtection::Unprotect(fields[5]), "654321");
    EXPECT_EQ(fields.mid(6).join('#'), "0#1#0#1#0#Old");
    // A record that cannot be trusted is left as it was.
    EXPECT_EQ(Stored(1), "2#3#9600#at#x3#012345#654321#0#1#0#1#0#Shifted");
}

TEST_F(TerminalSettingsTest, EachKindBuildsItsPageThroughItsOwnBuilder)
{
    // Each builder notes its name and the address of the record it was given, so the list proves
    // the choice, the order and that no copy was passed.
    std::vector<std::pair<QString, const C_Terminal*>> calls;
    // Serves only as an identity here: the serial builder compares it and the other two ignore it.
    auto* const doc = reinterpret_cast<C_ZelComm2Doc*>(this);
    TerminalPageFactory factory;
    factory.serial = [&](C_ZelComm2Doc* d, C_SerialTerm& r) {
        EXPECT_EQ(d, doc);
        calls.emplace_back("serial", &r);
        return nullptr;
    };
    factory.modem = [&](C_ZelComm2Doc*, C_ModemTerm& r) {
        calls.emplace_back("modem", &r);
        return nullptr;
    };
    factory.network = [&](C_ZelComm2Doc*, C_TCPTerm& r) {
        calls.emplace_back("network", &r);
        return nullptr;
    };

    C_SerialTerm serial(3, 9600, 0, 1, 0, 1, 0, "S");
    C_ModemTerm modem(4, 9600, "atx3", "01", "123456", 0, 1, 0, 1, 0, "M");
    C_TCPTerm tcp("192.168.1.20", "T");
    // Has to run before Install. It must add nothing to the calls, which the count of three below
    // confirms.
    EXPECT_EQ(serial.CreatePage(doc), nullptr); // no ui yet
    TerminalPageFactory::Install(factory);
    for (C_Terminal* record : std::initializer_list<C_Terminal*>{&serial, &modem, &tcp})
        record->CreatePage(doc);

    ASSERT_EQ(calls.size(), 3u);
    // The cast to the base pointer gives both pairs the same type, which the comparison needs.
    EXPECT_EQ(calls[0], std::make_pair(QString("serial"), (const C_Terminal*)&serial));
    EXPECT_EQ(calls[1], std::make_pair(QString("modem"), (const C_Terminal*)&modem));
    EXPECT_EQ(calls[2], std::make_pair(QString("network"), (const C_Terminal*)&tcp));
}

} // namespace
