#pragma once

#include "core/app/C_ZelComm2Doc.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/ConnectionText.h"
#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

// Settings in a new folder for a document with one serial terminal ("Hall" on COM1), a station
// port of its own (a parallel test's listener on the default one would box) and no buffer file
// left by an earlier test.
inline void SettingsForOneTerminal(const QString& folder)
{
    Profile::SetPath(TestEnvironment::NewFolder(folder) + "/Tallyx.conf");
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "1#1#9600#0#0#0#0#0#Hall");
    QFile::remove(ConnectionText::SqliteFile(CDB_Buffer::ConnectionText()));
}

// Whether the workers of the desktop and the first reporting target come online within 30 s.
inline bool BothWorkersOnline(const C_ZelComm2Doc& doc)
{
    return TestEnvironment::WaitFor(
        [&] {
            for (const int t : {0, 1})
                if (!doc.Worker(t) || doc.Worker(t)->AccessState(C_ZelComm2Thread::ReadOnly) !=
                                          C_ZelComm2Thread::Online)
                    return false;
            return true;
        },
        30000);
}
