/*
 * Builds the one shared module object on first use, its constructor loading the INI setting.
 */
#include "control/CRT74CommApp.h"

#include "platform/DataHome.h"
#include "platform/IniFile.h"

CRT74CommApp& CRT74CommApp::Instance()
{
    static CRT74CommApp app;
    return app;
}

CRT74CommApp::CRT74CommApp()
{
    InitInstance(DataHome::ProgramFolder());
}

void CRT74CommApp::InitInstance(const QString& folder)
{
    m_profileFile = folder + QStringLiteral("RT74Comm.ini");
    // A value of -1 makes InitTerminal leave the re-open timer unstarted.
    m_commReset = IniFile::GetInt(m_profileFile, QStringLiteral("Konstante"),
                                  QStringLiteral("CommReset"), -1);
}
