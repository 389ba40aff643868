#include "core/registrations/ImportReader.h"

#include "core/registrations/ManRegFile.h"

#include <QFile>

#include <chrono>
#include <utility>

namespace {

// Registrations handed over at once, and how many may wait for the interface thread.
constexpr std::size_t kBatch = 256;
constexpr std::size_t kMaxWaiting = 4096;

// The next line of `file` without its end; LF, CR and CR LF each end a line, as terminals and
// editors write them.
QByteArray ReadLine(QFile& file, const WorkerThread& reader)
{
    QByteArray line;
    char c = 0;
    while (file.getChar(&c)) {
        // A file without line ends is one line; it may be left at any point.
        if (line.size() % 65536 == 65535 && reader.Stopping())
            break;
        if (c == '\n')
            break;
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

ImportReader::ImportReader(Source source) : m_source(std::move(source))
{
    m_thread.Start([this] { Read(); },
                   [this] {
                       const std::lock_guard lock(m_lock);
                       m_ready.notify_all();
                   });
}

ImportReader::~ImportReader()
{
    Finish();
}

void ImportReader::Finish()
{
    m_thread.Stop();
}

ImportReader::Batch ImportReader::Next(int waitMs)
{
    std::unique_lock lock(m_lock);
    m_ready.wait_for(lock, std::chrono::milliseconds(waitMs),
                     [this] { return m_bEnd || !m_regs.empty(); });
    Batch batch;
    while (!m_regs.empty() && batch.regs.size() < kBatch) {
        batch.regs.push_back(std::move(m_regs.front()));
        m_regs.pop_front();
    }
    batch.end = m_bEnd && m_regs.empty();
    m_ready.notify_all();
    return batch;
}

QString ImportReader::Error() const
{
    const std::lock_guard lock(m_lock);
    return m_strError;
}

bool ImportReader::Opened() const
{
    const std::lock_guard lock(m_lock);
    return m_bOpened;
}

void ImportReader::Put(std::vector<C_Registration>& regs, bool end)
{
    std::unique_lock lock(m_lock);
    // The interface thread stores slower than this reads: wait for it rather than hold the
    // whole file.
    m_ready.wait(lock, [this] { return m_thread.Stopping() || m_regs.size() < kMaxWaiting; });
    for (C_Registration& reg : regs)
        m_regs.push_back(std::move(reg));
    regs.clear();
    m_bEnd = m_bEnd || end;
    m_ready.notify_all();
}

void ImportReader::Read()
{
    std::vector<C_Registration> regs;
    const auto fail = [&](const QString& error) {
        {
            const std::lock_guard lock(m_lock);
            m_strError = error;
        }
        Put(regs, true);
    };
    {
        QFile source(m_source.path);
        if (!source.open(QIODevice::ReadOnly))
            return fail(source.errorString());
    }
    QFile::remove(m_source.copy);
    QFile original(m_source.path);
    if (!original.copy(m_source.copy))
        return fail(original.errorString());
    QFile file(m_source.copy);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile::remove(m_source.copy);
        return fail(file.errorString());
    }
    {
        const std::lock_guard lock(m_lock);
        m_bOpened = true;
    }
    while (!file.atEnd() && !m_thread.Stopping()) {
        const QString line = QString::fromLatin1(ReadLine(file, m_thread));
        C_Registration reg;
        const bool taken = m_source.manual ? ManRegFile::ParseLine(line, reg)
                                           : reg.ParseRaw(line, false) &&
                                                 reg.IsBetween(m_source.from, m_source.to);
        if (!taken)
            continue;
        regs.push_back(std::move(reg));
        if (regs.size() >= kBatch)
            Put(regs, false);
    }
    Put(regs, true);
}
