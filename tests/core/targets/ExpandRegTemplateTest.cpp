/*
 * Table-driven tests run templates holding percent keys against one sample registration and
 * compare the resulting strings; no database is involved. ExpandRegTemplate writes each value into
 * the text itself and doubles a quote in the card. ExpandRegStatement leaves a question mark where
 * the card stood and hands the card back in a separate list of values. Each table is walked in one
 * loop, with the template printed when a comparison fails.
 */
#include "core/targets/ExpandRegTemplate.h"

#include "core/registrations/C_Registration.h"
#include "tests/core/PrintQt.h"
#include "tests/core/SampleRegistrations.h"

#include <gtest/gtest.h>

namespace {

// 5 April 2013 09:07:30, card AB'C (number 0x1234), action -1, terminal 5, COM 3.
C_Registration Sample()
{
    // The quote in the card tells the two functions apart: a template must give AB''C, a statement
    // must carry AB'C unchanged as a value.
    C_Registration reg = AprilRegistration("AB'C");
    reg.m_nCardNumber = 0x1234;
    reg.m_nAction = -1;
    reg.m_nAction2 = 300; // never used by the keys
    // Switched on so that a key reading the second action would print 300 where the cases expect
    // -1.
    reg.m_bUseAction2 = true;
    reg.m_nComPort = 3;
    return reg;
}

TEST(ExpandRegTemplate, KeysInEitherCaseStrictAndNot)
{
    // Each template has two results. On a broken key, strict mode replaces the whole text with the
    // error words, while lenient mode keeps what was expanded before the key and drops the rest:
    // "ab%tx rest" gives "ab". In "%%%" the first two signs make one percent sign and the last,
    // with nothing after it, vanishes.
    struct Case
    {
        const char* templ;
        const char* strict;
        const char* lenient;
    } cases[] = {
        {"", "", ""},
        {"%DD.%dm.%dy", "05.04.2013", "05.04.2013"},
        {"%Dd/%dM/%DY", "05/04/2013", "05/04/2013"},
        {"%th:%TM:%tS", "09:07:30", "09:07:30"},
        {"%rI|%Ri|%ri", "AB''C|AB''C|AB''C", "AB''C|AB''C|AB''C"},
        {"%rn %ra %rt %rp", "4660 -1 05 03", "4660 -1 05 03"},
        {"100%%", "100%", "100%"},
        {"%%dd", "%dd", "%dd"},
        {"%z5", "z5", "z5"},
        {"50%", "50", "50"},
        {"%%%", "%", "%"},
        {"ab%q", "abq", "abq"}, // not a d, t or r group: only the percent sign goes
        {"ab%dq", "ERROR !!!", "ab"},
        {"ab%tx rest", "ERROR !!!", "ab"},
        {"ab%rz", "ERROR !!!", "ab"},
        {"abc%d", "ERROR !!!", "abc"},
        {"abc%R", "ERROR !!!", "abc"},
        {"DATE: %dd.%dm.%dy.\r\nTIME: %th:%tm:%ts\r\nID: %ri  ACTION: %ra   TERM NUM: %rt   COM "
         "PORT: %rp",
         "DATE: 05.04.2013.\r\nTIME: 09:07:30\r\nID: AB''C  ACTION: -1   TERM NUM: 05   COM PORT: "
         "03",
         "DATE: 05.04.2013.\r\nTIME: 09:07:30\r\nID: AB''C  ACTION: -1   TERM NUM: 05   COM PORT: "
         "03"},
    };
    const C_Registration reg = Sample();
    for (const Case& c : cases) {
        // The same row runs in both modes, so a template without a broken key must give the same
        // text twice.
        EXPECT_EQ(ExpandRegTemplate(c.templ, reg, true), QString(c.strict)) << c.templ;
        EXPECT_EQ(ExpandRegTemplate(c.templ, reg, false), QString(c.lenient)) << c.templ;
    }
}

TEST(ExpandRegTemplate, NumbersKeepTheirSignAndWidth)
{
    // Two digits are a minimum width and not a limit: 7 becomes 07, -3 already fills two places,
    // 255 keeps its three, and the year 5 becomes 05.
    C_Registration reg = Sample();
    reg.m_nAction = 7;
    reg.m_nTermNo = -3;
    reg.m_nComPort = 255;
    reg.m_nFullYear = 5;
    // The largest unsigned 64-bit number, which would print as -1 if it passed through a signed
    // type.
    reg.m_nCardNumber = 18446744073709551615ull;
    EXPECT_EQ(ExpandRegTemplate("%ra %rt %rp %dy %rn", reg, true),
              "07 -3 255 05 18446744073709551615");
}

TEST(ExpandRegStatement, TheCardTextIsAlwaysAParameter)
{
    // A literal that holds the card is replaced as a whole, quotes included, and its value has
    // doubled quotes made single: 'a''%ri''b' becomes one question mark with the value a'AB'C'b.
    // Literals without the card stay in the text with their other keys expanded. An unclosed
    // literal still gives its value, and a broken key gives the error words with no values.
    struct Case
    {
        const char* templ;
        const char* text;
        // One entry for each question mark that stands for the card, in the order of the text.
        QVariantList values;
    } cases[] = {
        {"INSERT INTO u VALUES ('%ri', %dd)", "INSERT INTO u VALUES (?, 05)", {"AB'C"}},
        // A literal that holds the card becomes one parameter with its whole value.
        {"INSERT INTO u VALUES ('Card %ri at %th:%tm', 'it''s')",
         "INSERT INTO u VALUES (?, 'it''s')",
         {"Card AB'C at 09:07"}},
        {"INSERT INTO u VALUES ('a''%ri''b')", "INSERT INTO u VALUES (?)", {"a'AB'C'b"}},
        {"INSERT INTO u VALUES (%ri, '%ri')", "INSERT INTO u VALUES (?, ?)", {"AB'C", "AB'C"}},
        {"INSERT INTO u VALUES ('%dd.%dm.', '')", "INSERT INTO u VALUES ('05.04.', '')", {}},
        {"INSERT INTO \"it's\" VALUES ('%ri')", "INSERT INTO \"it's\" VALUES (?)", {"AB'C"}},
        {"INSERT INTO u VALUES ('''%ri')", "INSERT INTO u VALUES (?)", {"'AB'C"}},
        {"INSERT INTO u VALUES ('%ri", "INSERT INTO u VALUES (?", {"AB'C"}},
        {"SELECT '100%%'", "SELECT '100%'", {}},
        // Dollar quotes: the literal with the card is one parameter; "$1" opens none.
        {"INSERT INTO u VALUES ($$%ri$$, $t$x$$y$t$)",
         "INSERT INTO u VALUES (?, $t$x$$y$t$)",
         {"AB'C"}},
        {"INSERT INTO u VALUES ($t$Card %ri at %th$t$)",
         "INSERT INTO u VALUES (?)",
         {"Card AB'C at 09"}},
        {"INSERT INTO u VALUES ($1, '%ri', a$b)", "INSERT INTO u VALUES ($1, ?, a$b)", {"AB'C"}},
        // A quote in a comment opens nothing; the card in a comment gives nothing.
        {"INSERT INTO u /* it's */ VALUES ('%ri') -- don't %ri\n",
         "INSERT INTO u /* it's */ VALUES (?) -- don't \n",
         {"AB'C"}},
        {"INSERT INTO u VALUES ('%ri') %dq", "ERROR !!!", {}},
        {"", "", {}},
    };
    const C_Registration reg = Sample();
    for (const Case& c : cases) {
        const RegStatement statement = ExpandRegStatement(c.templ, reg);
        EXPECT_EQ(statement.text, QString(c.text)) << c.templ;
        EXPECT_EQ(statement.values, c.values) << c.templ;
    }
}

// Where names are quoted with '`' (MariaDB) a double-quoted text is a literal, "" inside it one
// quote; a backquoted text is a name, and a quote in it opens nothing.
TEST(ExpandRegStatement, QuotesFollowTheDatabasesNameQuote)
{
    struct Case
    {
        // The same text "%ri" in double quotes is a literal under the backquote, so its quotes go
        // too, but a name under the double quote, where the question mark stays between them.
        QChar nameQuote;
        const char* templ;
        const char* text;
        QVariantList values;
    } cases[] = {
        {'`', "INSERT INTO u VALUES (\"%ri\", \"x\")", "INSERT INTO u VALUES (?, \"x\")", {"AB'C"}},
        {'`',
         "INSERT INTO u VALUES (\"say \"\"%ri\"\"\")",
         "INSERT INTO u VALUES (?)",
         {"say \"AB'C\""}},
        {'`', "INSERT INTO `it's \"` VALUES ('%ri')", "INSERT INTO `it's \"` VALUES (?)", {"AB'C"}},
        {'`', "INSERT INTO u VALUES ('\"%ri')", "INSERT INTO u VALUES (?)", {"\"AB'C"}},
        {'"', "INSERT INTO \"%ri\" VALUES (1)", "INSERT INTO \"?\" VALUES (1)", {"AB'C"}},
    };
    const C_Registration reg = Sample();
    for (const Case& c : cases) {
        // The test before this one leaves the third argument out, and its case with "it's" shows
        // that double quotes then enclose a name.
        const RegStatement statement = ExpandRegStatement(c.templ, reg, c.nameQuote);
        EXPECT_EQ(statement.text, QString(c.text)) << c.templ;
        EXPECT_EQ(statement.values, c.values) << c.templ;
    }
}

} // namespace
