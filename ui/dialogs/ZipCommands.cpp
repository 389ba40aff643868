/*
 * Exports, mails and imports registration files as zip archives. Export and mail hand the
 * registrations folder to RegZip and RegMail. Import unpacks on a worker thread into a temporary
 * folder while a local event loop keeps the program responsive, then opens the import dialog on
 * the joined files. The worker's function refers to locals of OnImportZip, so the worker is
 * stopped before that method goes on or returns.
 */
#include "ui/dialogs/ZipCommands.h"

#include "core/app/C_ZelComm2App.h"
#include "core/passwords/PasswordStore.h"
#include "core/registrations/RegMail.h"
#include "core/registrations/RegZip.h"
#include "platform/Clock.h"
#include "platform/DataHome.h"
#include "platform/MessageBox.h"
#include "platform/WorkerThread.h"
#include "ui/dialogs/PasswordGate.h"
#include "ui/dialogs/RegistrationCommands.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QTemporaryDir>

namespace {

QWidget* MainWindow()
{
    return QApplication::activeWindow();
}

} // namespace

namespace DocCommands {

void OnExportZip(C_ZelComm2Doc&)
{
    // Read once, so the proposed name and the date given to Export agree even if the file dialog
    // stays open past midnight. At 14:07:09 the name ends in 140709.zip.
    const QDateTime now = Clock::Now();
    const QString proposed =
        QStringLiteral("tallyx_regs_") + now.toString("yyyyMMddHHmmss") + QStringLiteral(".zip");
    const QString path = QFileDialog::getSaveFileName(
        MainWindow(), QString(), QDir(C_ZelComm2App::RegistrationsFolder()).filePath(proposed),
        QCoreApplication::translate("DocCommands", "ZIP file (*.zip)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!RegZip::Export(path, C_ZelComm2App::RegistrationsFolder(), now.date(), error))
        MessageBox::Show(error, MessageBox::Icon::Error);
}

void OnSendEmail(C_ZelComm2Doc&)
{
    RegMail::Send(C_ZelComm2App::RegistrationsFolder(), DataHome::Path());
}

void OnImportZip(C_ZelComm2Doc& doc)
{
    // The same import as the Import command, so the same password.
    if (!PasswordGate(PasswordStore::Administrator))
        return;
    const QString path = QFileDialog::getOpenFileName(
        MainWindow(), QString(), QString(),
        QCoreApplication::translate("DocCommands", "ZIP file (*.zip);;All Files (*)"));
    if (path.isEmpty())
        return;
    // A folder of our own: fixed names in the shared temporary folder could be planted.
    const QTemporaryDir folder;
    RegZip::Joined joined;
    QString error;
    if (!folder.isValid()) {
        MessageBox::Show(folder.errorString(), MessageBox::Icon::Error);
        return;
    }
    // Joined on a thread of its own: pushes, the terminals and a termination are served
    // meanwhile.
    bool joinedOk = false;
    bool finished = false;
    QEventLoop loop;
    WorkerThread worker(QStringLiteral("Zip import"));
    worker.Start([&] {
        joinedOk = RegZip::ImportJoin(path, folder.path(), joined, error, &worker.StopFlag());
        // Queued to the loop's own thread: finished is set there, and a join that ends before
        // exec() starts is not lost, because the call waits in the queue. A direct quit() that
        // early would have no effect and exec() would then go on waiting.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loop.exec();
    QApplication::restoreOverrideCursor();
    // Left before the end: the program is ending.
    worker.Stop();
    // The loop can also end because the application exits. Then joinedOk does not hold a result,
    // so neither an error box nor the import dialog may follow.
    if (!finished)
        return;
    if (!joinedOk) {
        MessageBox::Show(error, MessageBox::Icon::Error);
        return;
    }
    // Runs modally, so the temporary folder, removed when this method returns, still exists while
    // the import reads its files.
    RunImportDialog(doc, joined.ocxFile, joined.manFile);
}

} // namespace DocCommands
