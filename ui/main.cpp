#include "core/app/C_ZelComm2App.h"
#include "platform/TerminationSignals.h"
#include "ui/controls/DialogTitleButtons.h"
#include "ui/controls/ProgramIcon.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/options/UserDatabaseDialogs.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyx"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    const DialogTitleButtons titleButtons(&application);

    CPP_TermRT74::InstallPageBuilders();
    InstallTerminalWizard();
    InstallUserDatabaseDialogs();
    C_MainFrame frame;
    C_ZelComm2App app(frame);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &frame,
                     &C_MainFrame::RequestTermination);
    if (!app.InitInstance(application.arguments())) {
        const bool ended = app.IsSecondInstance() || app.IsTerminated();
        app.ExitInstance();
        return ended ? 0 : 1;
    }
    frame.StartupDone();
    const int result = application.exec();
    app.ExitInstance();
    return result;
}
