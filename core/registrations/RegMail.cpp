/*
 * Packs the monthly registration files into a zip archive and hands it to the mail program. Send
 * clears earlier archives, has RegZip build a new one, then runs the program with the list from
 * Arguments. Either failure ends in the same error box.
 */
#include "core/registrations/RegMail.h"

#include "core/registrations/RegZip.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

QStringList RegMail::Arguments(const QString& recipient, const QString& subject,
                               const QString& body, const QString& attachment)
{
    QStringList args = {QStringLiteral("--utf8"),
                        QStringLiteral("--subject"),
                        subject,
                        QStringLiteral("--body"),
                        body,
                        QStringLiteral("--attach"),
                        attachment};
    // Without a recipient no address is passed. Percent-encoding keeps a '?' or '&' in the setting
    // from adding mail fields; '@' stays readable.
    if (!recipient.trimmed().isEmpty())
        args << QStringLiteral("mailto:") +
                    QString::fromLatin1(QUrl::toPercentEncoding(recipient.trimmed(), "@"));
    return args;
}

QString RegMail::ZipPath(const QString& folder, const QDateTime& now)
{
    return QDir(folder).filePath(QStringLiteral("tallyx regs ") + now.toString("yyyyMMddHHmmss") +
                                 QStringLiteral(".zip"));
}

bool RegMail::Send(const QString& regFolder, const QString& zipFolder)
{
    const bool deleteZip = Profile::GetInt("Settings", "Delete temp zip", 1) != 0;
    const QString recipient = Profile::GetString("Settings", "RegMailAddr", QString());
    // Read once, so that the archive's name and the months packed into it come from the same
    // moment.
    const QDateTime now = Clock::Now();
    const QString zip = ZipPath(zipFolder, now);

    // The mail program reads the attachment after it returns, so an archive is deleted only at
    // the next sending, when its mail has long been composed.
    if (deleteZip) {
        // The pattern has to match the names ZipPath builds. This runs before the export, so the
        // new archive is not among those removed.
        for (const QString& old :
             QDir(zipFolder).entryList({QStringLiteral("tallyx regs *.zip")}, QDir::Files))
            QFile::remove(QDir(zipFolder).filePath(old));
    }

    QString error;
    bool sent = RegZip::Export(zip, regFolder, now.date(), error);
    // Waits for the program to end; a failed start or a crash gives a negative result and so
    // counts as not sent.
    if (sent)
        sent = QProcess::execute(s_strProgram,
                                 Arguments(recipient, LoadString(157), LoadString(158), zip)) == 0;
    if (!sent)
        MessageBox::Show(LoadString(1006), MessageBox::Icon::Error);
    return sent;
}
