/*
 * Checks the settings string of a serial terminal, nine fields joined by '#' with type 1 in front,
 * in both directions. CreateTerminal parses a string into a record and Save writes it back under a
 * number in "Terminals". A valid record is written in full, normalised form, while one read with a
 * field out of range is reported by IsValid and written back exactly as it was read. Records built
 * in code with bad values are not written.
 */
#include "core/terminals/C_SerialTerm.h"

#include "core/terminals/TerminalSettings.h"
#include "tests/core/ProfileFolder.h"

namespace {

class SerialTermTest : public ProfileFolderTest
{
};

// A string as found in the settings, and the string that Save must make of it.
struct RoundTrip
{
    const char* stored;
    const char* saved;
};

TEST_F(SerialTermTest, StoredStringsReadAndSaveInTheirOwnForm)
{
    // "1#3#9600" is filled up to nine fields, so 0 minutes are accepted while the flags are off;
    // with a flag on, the later test shows them as invalid. In the last case leading blanks and
    // the plus sign are skipped and reading stops at the first non-digit, so "+9600 baud" gives
    // 9600 and "30x" gives 30.
    const RoundTrip cases[] = {
        {"1#3#9600#1#30#0#1#0#Gate", "1#3#9600#1#30#0#1#0#Gate"},
        {"1#99#4800#0#0#1#255#1#Ulaz \u010c", "1#99#4800#0#0#1#255#1#Ulaz \u010c"},
        {"1#1#9600#0#1#0#1#0#", "1#1#9600#0#1#0#1#0#"},
        // Fields missing at the end read as 0 and as an empty name.
        {"1#3#9600", "1#3#9600#0#0#0#0#0#"},
        {"1#3#9600#1#30", "1#3#9600#1#30#0#0#0#"},
        // Numbers are read the way atoi reads them.
        {" 1# 3#+9600 baud#1#30x#0#1#0#Gate", "1#3#9600#1#30#0#1#0#Gate"},
    };
    for (const RoundTrip& c : cases) {
        const std::unique_ptr<C_Terminal> record = CreateTerminal(QString::fromUtf8(c.stored));
        ASSERT_TRUE(record) << c.stored;
        EXPECT_EQ(record->m_nType, C_Terminal::kSerial);
        EXPECT_EQ(record->GetTypeName(), "Serial");
        ASSERT_TRUE(record->Save("Terminals", 5)) << c.stored;
        EXPECT_EQ(Stored(5), QString::fromUtf8(c.saved)) << c.stored;
    }
}

TEST_F(SerialTermTest, FieldsLandInTheirMembersAndTheDescription)
{
    const std::unique_ptr<C_Terminal> record = CreateTerminal("1#3#9600#1#30#0#1#0#Gate");
    ASSERT_TRUE(record);
    // A cast to a reference throws if CreateTerminal made another class, so the test fails here
    // and does not go on with a wrong object.
    const auto& serial = dynamic_cast<const C_SerialTerm&>(*record);
    EXPECT_EQ(serial.m_nComPort, 3);
    EXPECT_EQ(serial.m_nBaud, 9600);
    EXPECT_EQ(serial.m_bPeriodic, 1);
    EXPECT_EQ(serial.m_nPeriodicMin, 30);
    EXPECT_EQ(serial.m_bSync, 0);
    EXPECT_EQ(serial.m_nSyncMin, 1);
    EXPECT_EQ(serial.m_nVersion, 0);
    EXPECT_EQ(serial.m_strName, "Gate");
    EXPECT_EQ(serial.GetParams(),
              "COM3; Baud:9600; Periodic( yes, 30 min ); Sync( no, 1 min ); Ver: 0; Name: Gate");
}

TEST_F(SerialTermTest, ConstructorsGiveTheWizardsValues)
{
    // The port and baud of -1 mean that nothing is chosen yet. Both minute values start at 1, the
    // lowest that is valid with its flag on.
    const C_SerialTerm blank;
    EXPECT_EQ(blank.m_nType, C_Terminal::kSerial);
    EXPECT_EQ(blank.m_nComPort, -1);
    EXPECT_EQ(blank.m_nBaud, -1);
    EXPECT_EQ(blank.m_nPeriodicMin, 1);
    EXPECT_EQ(blank.m_nSyncMin, 1);
    // A record without a port would not read back: it is not written.
    EXPECT_FALSE(blank.Save("Terminals", 0));
    EXPECT_FALSE(Profile::Contains("Terminals", "0"));

    const C_SerialTerm built(12, 4800, 0, 1, 1, 15, 1, "Hall");
    ASSERT_TRUE(built.Save("Terminals", 0));
    EXPECT_EQ(Stored(0), "1#12#4800#0#1#1#15#1#Hall");
}

TEST_F(SerialTermTest, OutOfRangeFieldsMakeTheRecordInvalidAndKeepItStoredAsItIs)
{
    // Nearly every text breaks a single field. 4294967299 is 2^32 + 3, so cut to 32 bits it would
    // become the valid port 3; the overflow has to be noticed. "1#3" fails because the missing
    // baud reads as 0.
    const char* const cases[] = {
        "1#0#9600#0#1#0#1#0#Port zero",
        "1#100#9600#0#1#0#1#0#Port above the range",
        "1#-1#9600#0#1#0#1#0#No port",
        "1#4294967299#9600#0#1#0#1#0#Port that wraps to 3",
        "1#3#1200#0#1#0#1#0#Baud",
        "1#3#0#0#1#0#1#0#No baud",
        "1#3",
        "1#3#9600#2#1#0#1#0#Periodic flag",
        "1#3#9600#1#0#0#1#0#Periodic every 0 minutes",
        "1#3#9600#0#256#0#1#0#Periodic minutes",
        "1#3#9600#0#1#-1#1#0#Sync flag",
        "1#3#9600#0#1#1#0#0#Sync every 0 minutes",
        "1#3#9600#0#1#0#1#2#Version",
        "1#3#9600#1#30#0#1#0#Gate\r",
    };
    for (const char* text : cases) {
        const std::unique_ptr<C_Terminal> record = CreateTerminal(text);
        // A bad string still gives a record, not null, so its entry can be saved again unchanged
        // and is not lost.
        ASSERT_TRUE(record) << text;
        EXPECT_FALSE(record->IsValid()) << text;
        ASSERT_TRUE(record->Save("Terminals", 0)) << text;
        EXPECT_EQ(Stored(0), text);
    }

    // A '#' typed into the name ends the name there; a name longer than any real one is cut.
    const std::unique_ptr<C_Terminal> gate = CreateTerminal("1#3#9600#1#30#0#1#0#Gate#2");
    // The extra '#' makes a tenth field, "2", which is dropped. The nine before it are in their
    // places, so the record stays valid.
    ASSERT_TRUE(gate && gate->IsValid());
    EXPECT_EQ(gate->m_strName, "Gate");
    const std::unique_ptr<C_Terminal> huge =
        CreateTerminal("1#3#9600#1#30#0#1#0#" + QString(200000, 'N'));
    ASSERT_TRUE(huge && huge->IsValid());
    // Length alone does not make a record invalid: the name is cut to kMaxText. A carriage return
    // in it does, as the last case above shows.
    EXPECT_EQ(huge->m_strName.size(), C_Terminal::kMaxText);
}

TEST_F(SerialTermTest, TextsThatWouldShiftTheFieldsAreRefused)
{
    C_SerialTerm record(3, 9600, 1, 30, 0, 1, 0, "Gate");
    // A '#' would add a field, and line breaks are refused as well. The semicolon in "Gate 2;
    // east" is allowed, although GetParams uses it between its parts, because that text is only
    // for display.
    for (const char* name : {"Ga#te", "Ga\nte", "Gate\r"}) {
        EXPECT_FALSE(C_Terminal::IsValidText(name));
        EXPECT_FALSE(record.SetName(name));
        EXPECT_EQ(record.m_strName, "Gate");
    }
    EXPECT_TRUE(record.SetName("Gate 2; east"));
    EXPECT_EQ(record.m_strName, "Gate 2; east");

    // A text that reached the member some other way is still never written.
    record.m_strName = "Ga#te";
    EXPECT_FALSE(record.Save("Terminals", 0));
    EXPECT_FALSE(Profile::Contains("Terminals", "0"));
}

} // namespace
