#include "core/C_ZelComm2App.h"
#include "platform/TerminationSignals.h"
#include "ui/CPP_TermRT74.h"
#include "ui/CPS_TermiWizard.h"
#include "ui/C_MainFrame.h"
#include "ui/UserDatabaseDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyx"));
    QApplication::setQuitOnLastWindowClosed(false);

    CPP_TermRT74::InstallPageBuilders();
    InstallTerminalWizard();
    InstallUserDatabaseDialogs();
    C_MainFrame frame;
    C_ZelComm2App app(frame);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &frame,
                     &C_MainFrame::RequestTermination);
    if (!app.InitInstance(application.arguments())) {
        const bool second = app.IsSecondInstance();
        app.ExitInstance();
        return second ? 0 : 1;
    }
    frame.StartupDone();
    const int result = application.exec();
    app.ExitInstance();
    return result;
}
