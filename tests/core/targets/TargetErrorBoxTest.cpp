/*
 * Runs four target writers first against an SQLite file that exists but has no tables, then with
 * no connection at all, and expects WriteReg to return false each time. The second argument of
 * WriteReg decides whether a failure also raises a message box, so the first test makes the same
 * write both ways and compares what MessageBoxRecorder caught.
 */
#include "core/targets/CDB_Desktop.h"
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/CDB_SQLServer2.h"
#include "core/targets/CDB_User.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Every target class on a file without its tables: the write fails, and its box says which
// class failed, only when asked for.
TEST(TargetErrorBox, EachClassNamesItselfAndOnlyWhenAsked)
{
    const QString file = TestEnvironment::NewFolder("boxes") + "/empty.db";
    const QString text = "Provider=SQLite;Data Source=" + file;
    {
        // Create::Yes leaves a database that opens but holds no tables, so the writers fail at the
        // write and not at Open. The scope ends this connection before they open the same file.
        DbConnection db;
        ASSERT_TRUE(db.Open(text, DbConnection::Create::Yes));
    }
    struct Case
    {
        // A factory, not an object: each writer is built only when its turn comes in the loop.
        std::function<std::unique_ptr<CDB_Virtual>()> make;
        const char* header;
    } cases[] = {
        {[] { return std::make_unique<CDB_Desktop>(); }, "Class : Desktop\nFunction : WriteReg"},
        {[] { return std::make_unique<CDB_SQLServer>(); },
         "Class :CDB_SQLServer\nFunction : WriteReg"},
        {[] { return std::make_unique<CDB_SQLServer2>(1); },
         "Class :CDB_SQLServer2\nFunction : WriteReg"},
        {[] { return std::make_unique<CDB_User>("INSERT INTO nowhere VALUES ('%ri')"); },
         "Class : CDB_User\nFunction : WriteReg"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDB_Virtual> writer = c.make();
        ASSERT_TRUE(writer->Open(text, false));
        C_Registration reg;
        reg.SetFromText("00A1", "05.04.13", "09:07", "1", "5", 2);
        // Made anew for each writer, so the count of one box below belongs to this writer alone.
        MessageBoxRecorder boxes;
        EXPECT_FALSE(writer->WriteReg(reg, false)) << c.header;
        EXPECT_TRUE(boxes.Texts().isEmpty()) << c.header;
        writer->Open(text, false); // the desktop writer closes its connection after an error
        EXPECT_FALSE(writer->WriteReg(reg, true)) << c.header;
        ASSERT_EQ(boxes.Texts().size(), 1) << c.header;
        EXPECT_TRUE(boxes.Texts()[0].startsWith(QString("DATABASE ERROR!\n") + c.header + "\n"))
            << boxes.Texts()[0].toStdString();
    }
}

// A writer whose target never opened writes nothing and fails cleanly.
TEST(TargetErrorBox, WriterWithoutConnectionFails)
{
    CDB_Desktop desktop;
    CDB_SQLServer server;
    CDB_SQLServer2 server2(0);
    CDB_User user("SELECT 1");
    // The list type is spelled out because the four addresses have different types and would not
    // deduce to a common one.
    for (CDB_Virtual* writer :
         std::initializer_list<CDB_Virtual*>{&desktop, &server, &server2, &user}) {
        C_Registration reg;
        reg.SetFromText("00A1", "05.04.13", "09:07", "1", "5", 2);
        EXPECT_FALSE(writer->WriteReg(reg, false));
    }
}

} // namespace
