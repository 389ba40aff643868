#include "core/app/RegistrationImport.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/registrations/ImportReader.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// How long the interface thread waits for the reader before it lets its events run.
constexpr int kWaitMs = 20;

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
    if (!request.ocxPath.isEmpty() && !ImportFile(request.ocxPath, false, request))
        return Result::Stopped;
    if (!request.manPath.isEmpty() && !ImportFile(request.manPath, true, request))
        return Result::Stopped;
    return Result::Done;
}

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
    bool stopped = false;
    {
        // Copied and read on the reader's thread; only the storing is done here.
        ImportReader reader({path, copy, manual, request.from, request.to});
        for (bool end = false; !end && !stopped;) {
            ImportReader::Batch batch = reader.Next(kWaitMs);
            end = batch.end;
            if (batch.regs.empty() && !end && m_whileReading)
                m_whileReading();
            for (C_Registration& reg : batch.regs) {
                if (TakeStop()) {
                    stopped = true;
                    break;
                }
                if (manual) {
                    if (!m_doc.StoreManualRegistration(reg, request.manTarget)) {
                        stopped = true;
                        break;
                    }
                    if (m_processEvents)
                        m_processEvents();
                } else {
                    if (m_processEvents)
                        m_processEvents();
                    if (!m_doc.AddRegistration(reg, request.displayFormat, true, false)) {
                        stopped = true;
                        break;
                    }
                }
                Counted();
            }
            // Stopped while the file was read: before the next line as well.
            if (!stopped && batch.regs.empty() && TakeStop())
                stopped = true;
        }
        reader.Finish();
        if (!reader.Opened()) {
            // Stopped while it was being copied: nothing was imported from it.
            if (stopped) {
                QFile::remove(copy);
                return false;
            }
            MessageBox::Show(reader.Error(), MessageBox::Icon::Error);
            return true;
        }
    }
    if (!manual && m_doc.Log())
        m_doc.Log()->m_log.LogImport(request.from, request.to, m_nCount, copy);
    QFile::remove(copy);
    return !stopped;
}
