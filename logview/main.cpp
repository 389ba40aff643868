/*
 * Starts the log viewer: sets up the application and its settings file, reads the command line,
 * then opens the first named file or a new document and runs the event loop.
 */
#include "logview/CMainFrame.h"
#include "logview/CTqxLogViewDoc.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TqxLogView"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Its own settings, beside the program's: only the recent files live there.
    Profile::SetPath(QFileInfo(Profile::Path()).dir().filePath(QStringLiteral("TqxLogView.conf")));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A log file to show."));
    parser.addHelpOption();
    parser.process(app);

    // Declared before the frame that is built on it, so it is destroyed after the frame.
    CTqxLogViewDoc doc;
    CMainFrame frame(doc);
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        doc.OnNewDocument();
    else
        frame.OpenFile(files.first());
    frame.show();
    return app.exec();
}
