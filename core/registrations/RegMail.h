#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Sends the monthly registration files by e-mail: a zip archive of them in the data home,
// handed to the user's mail program through xdg-email with its compose window.
class RegMail
{
public:
    // The program that opens the compose window; tests name their own.
    static inline QString s_strProgram = QStringLiteral("xdg-email");

    // The arguments for the mail program; the recipient goes in as a mailto address, so that no
    // setting can read as an option.
    static QStringList Arguments(const QString& recipient, const QString& subject,
                                 const QString& body, const QString& attachment);
    // The archive's name for the moment `now` in `folder`.
    static QString ZipPath(const QString& folder, const QDateTime& now);
    // Builds the archive of the files of `regFolder` in `zipFolder` and opens the compose window
    // with it. The error box with string 1006 when the archive or the mail program failed.
    static bool Send(const QString& regFolder, const QString& zipFolder);
};
