/*
 * Checks the settings string of a network terminal: type 4, address and name, joined by '#'.
 * CreateTerminal parses it and Save writes it back with all three fields. There are no numbers to
 * check after the type, so validity depends on the two texts, which must hold no separator or line
 * break.
 */
#include "core/terminals/C_TCPTerm.h"

#include "core/terminals/TerminalSettings.h"
#include "tests/core/ProfileFolder.h"

namespace {

class TCPTermTest : public ProfileFolderTest
{
};

TEST_F(TCPTermTest, StoredStringsReadAndSaveInTheirOwnForm)
{
    // Missing fields read as empty and are written out again, so a lone "4" becomes "4##".
    const std::pair<const char*, const char*> cases[] = {
        {"4#192.168.1.20#Hall", "4#192.168.1.20#Hall"},
        {"4#WORKSHOP-PC#", "4#WORKSHOP-PC#"},
        {"4#WORKSHOP-PC", "4#WORKSHOP-PC#"},
        {"4", "4##"},
    };
    for (const auto& [stored, saved] : cases) {
        const std::unique_ptr<C_Terminal> record = CreateTerminal(stored);
        ASSERT_TRUE(record) << stored;
        ASSERT_TRUE(record->Save("Terminals", 1)) << stored;
        EXPECT_EQ(Stored(1), saved) << stored;
    }
}

TEST_F(TCPTermTest, ANetworkTerminalHasNoPortAndDescribesItsAddress)
{
    const std::unique_ptr<C_Terminal> record = CreateTerminal("4#192.168.1.20#Hall");
    ASSERT_TRUE(record);
    // A parsed record and one built in code must agree that port and baud are -1, so code that
    // looks for a COM port finds none here.
    const auto& tcp = dynamic_cast<const C_TCPTerm&>(*record);
    EXPECT_EQ(tcp.m_nType, C_Terminal::kTcp);
    EXPECT_EQ(tcp.m_nComPort, -1);
    EXPECT_EQ(tcp.m_nBaud, -1);
    EXPECT_EQ(tcp.m_nVersion, 0);
    EXPECT_EQ(tcp.m_strAddress, "192.168.1.20");
    EXPECT_EQ(tcp.GetTypeName(), "TCP/IP");
    EXPECT_EQ(tcp.GetParams(), "192.168.1.20; Name: Hall");

    const C_TCPTerm built("WORKSHOP-PC", "Workshop");
    EXPECT_EQ(built.m_nComPort, -1);
    EXPECT_EQ(built.m_nBaud, -1);
    EXPECT_EQ(built.GetParams(), "WORKSHOP-PC; Name: Workshop");
}

TEST_F(TCPTermTest, AShiftedStringCutsTheNameAndABrokenOneIsNotValid)
{
    // The parts are "4", the address, "Ha" and "ll". The fourth has no field to go to and is
    // dropped, and the address before it is untouched.
    const std::unique_ptr<C_Terminal> shifted = CreateTerminal("4#192.168.1.20#Ha#ll");
    ASSERT_TRUE(shifted && shifted->IsValid());
    EXPECT_EQ(shifted->m_strName, "Ha");
    for (const char* text : {"4#192.168.1.20#Hall\r", "4#host\r#Hall"}) {
        const std::unique_ptr<C_Terminal> broken = CreateTerminal(text);
        ASSERT_TRUE(broken) << text;
        EXPECT_FALSE(broken->IsValid()) << text;
    }

    C_TCPTerm record("192.168.1.20", "Hall");
    // SetAddress refuses the text and keeps the old address. The assignment below goes past the
    // setter, and then Save is what stops the bad text.
    EXPECT_FALSE(record.SetAddress("host#2"));
    EXPECT_EQ(record.m_strAddress, "192.168.1.20");
    record.m_strAddress = "host\n2";
    EXPECT_FALSE(record.Save("Terminals", 0));
    EXPECT_FALSE(Profile::Contains("Terminals", "0"));
}

} // namespace
