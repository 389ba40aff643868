/*
 * Brings the lines of up to two text files into the running document: Run takes the terminal file
 * first and the manual file second, and ImportFile copies, reads, parses and hands on each. Both
 * files add to one count, which Run sets back to zero at its start. A stop request is looked for
 * before each line, and a document that refuses a registration ends the import in the same way.
 */
#include "core/registrations/RegistrationImport.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/registrations/ManRegFile.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The next line of `file` without its end; LF, CR and CR LF each end a line, as terminals and
// editors write them.
QByteArray ReadLine(QFile& file)
{
    QByteArray line;
    char c = 0;
    while (file.getChar(&c)) {
        if (c == '\n')
            break;
        // Peeking leaves a character that is not LF in the file, so "A\rB" gives "A" and then "B",
        // just as "A\r\nB" does.
        if (c == '\r') {
            char next = 0;
            if (file.peek(&next, 1) == 1 && next == '\n')
                file.getChar(&next);
            break;
        }
        line += c;
    }
    return line;
}

} // namespace

RegistrationImport::Result RegistrationImport::Run(const Request& request)
{
    m_nCount = 0;
    if (m_countChanged)
        m_countChanged(m_nCount);
    // A range that holds no moment takes no terminal-format line; the manual lines do not
    // depend on it.
    if (!request.ocxPath.isEmpty() &&
        (!request.from.isValid() || !request.to.isValid() || request.from > request.to))
        MessageBox::Show(
            QCoreApplication::translate("RegistrationImport",
                                        "The From date and time are later than the To date and "
                                        "time: no registration of the terminal file is imported."),
            MessageBox::Icon::Warning);
    // A file that cannot be opened or copied shows its error and counts as finished, so the manual
    // file still gets its turn and the result can be Done.
    if (!request.ocxPath.isEmpty() && !ImportFile(request.ocxPath, false, request))
        return Result::Stopped;
    if (!request.manPath.isEmpty() && !ImportFile(request.manPath, true, request))
        return Result::Stopped;
    return Result::Done;
}

// Reading the request also clears it, so one request ends one import.
bool RegistrationImport::TakeStop()
{
    if (!m_bStop)
        return false;
    m_bStop = false;
    return true;
}

void RegistrationImport::Counted()
{
    ++m_nCount;
    if (m_countChanged)
        m_countChanged(m_nCount);
}

bool RegistrationImport::ImportFile(const QString& path, bool manual, const Request& request)
{
    const QString copy = TempPath(path);
    {
        // Opened only to report an unreadable source before any copy is touched; the block closes
        // it again at once.
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            MessageBox::Show(source.errorString(), MessageBox::Icon::Error);
            return true;
        }
    }
    // QFile::copy does not overwrite, so a copy left behind by an earlier run would make the next
    // one fail.
    QFile::remove(copy);
    QFile original(path);
    if (!original.copy(copy)) {
        MessageBox::Show(original.errorString(), MessageBox::Icon::Error);
        return true;
    }

    bool stopped = false;
    {
        // The block closes the copy before the removal at the end, since Windows does not remove
        // an open file.
        QFile file(copy);
        if (!file.open(QIODevice::ReadOnly)) {
            MessageBox::Show(file.errorString(), MessageBox::Icon::Error);
            QFile::remove(copy);
            return true;
        }
        while (!file.atEnd()) {
            if (TakeStop()) {
                stopped = true;
                break;
            }
            // Latin-1 turns each byte into one character, so the columns of the text are the byte
            // positions of the line.
            const QString line = QString::fromLatin1(ReadLine(file));
            C_Registration reg;
            if (manual) {
                if (!ManRegFile::ParseLine(line, reg))
                    continue;
                if (!m_doc.StoreManualRegistration(reg, request.manTarget)) {
                    stopped = true;
                    break;
                }
                if (m_processEvents)
                    m_processEvents();
                Counted();
            } else {
                if (!reg.ParseRaw(line, false) || !reg.IsBetween(request.from, request.to))
                    continue;
                // A stop requested during these events still lets this registration through; the
                // loop sees it before the next line.
                if (m_processEvents)
                    m_processEvents();
                if (!m_doc.AddRegistration(reg, request.displayFormat, true, false)) {
                    stopped = true;
                    break;
                }
                Counted();
            }
        }
    }
    // The terminal file runs first, so the count holds its registrations alone. A stopped import
    // is logged too, with what it had reached.
    if (!manual && m_doc.m_pLog)
        m_doc.m_pLog->m_log.LogImport(request.from, request.to, m_nCount, copy);
    QFile::remove(copy);
    return !stopped;
}
