#include "core/registrations/RegZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ZipCloser
{
    // Drops the handle without writing, so an export abandoned halfway produces no archive.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString OpenErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString ArchiveErrorText(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

QDate PreviousMonth(const QDate& today)
{
    // Goes through the first of the month: 31 March gives 1 February, and a January date gives
    // December of the year before.
    return QDate(today.year(), today.month(), 1).addMonths(-1);
}

// Longer than any line of a registrations file; a longer one is no registration and is left out.
constexpr qsizetype kMaxLine = 4096;

// Writes the non-empty lines of a stream, each with CR LF, to `out`; the stream arrives in
// pieces that can cut a line anywhere. Each byte is looked at once.
class LineJoiner
{
public:
    explicit LineJoiner(QFile& out) : m_out(out) {}
    // "AB\r" followed by "\nCD" writes "AB" with its line end at the second piece and keeps "CD"
    // pending. False means that a write failed.
    bool Add(QByteArrayView piece)
    {
        for (qsizetype start = 0; start < piece.size();) {
            const qsizetype end = piece.indexOf('\n', start);
            const QByteArrayView part = piece.sliced(start, (end < 0 ? piece.size() : end) - start);
            // Checked before appending, so the pending text never grows past kMaxLine, even for
            // data without a line break. The flag then discards the rest of that line until Finish
            // resets it.
            if (m_pending.size() + part.size() > kMaxLine) {
                m_pending.clear();
                m_overlong = true;
            } else if (!m_overlong) {
                m_pending += part;
            }
            if (end < 0)
                break;
            if (!Finish())
                return false;
            start = end + 1;
        }
        return true;
    }
    // Ends the current line. Call it once more after the last piece, or a final line without a
    // line break is lost; with nothing pending it writes nothing.
    bool Finish()
    {
        const bool ok = m_overlong || Line(m_pending);
        m_pending.clear();
        m_overlong = false;
        return ok;
    }

private:
    bool Line(QByteArray line)
    {
        // Line ends are normalised here: CR LF and bare LF input both come out as CR LF, and a
        // line of CRs alone counts as empty.
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            return true;
        return m_out.write(line + "\r\n") == line.size() + 2;
    }

    QFile& m_out;
    QByteArray m_pending;
    bool m_overlong = false;
};

// libzip removes an archive that has no entries when it closes it, the file a user agreed to
// overwrite included; an empty archive is the end-of-central-directory record alone.
bool WriteEmptyArchive(const QString& zipPath, QString& error)
{
    static const char kEndOfCentralDirectory[22] = {'P', 'K', 5, 6};
    // QSaveFile replaces the target only at commit, so a failed write leaves an existing archive
    // in place.
    QSaveFile file(zipPath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(kEndOfCentralDirectory, sizeof kEndOfCentralDirectory) !=
            qint64(sizeof kEndOfCentralDirectory) ||
        !file.commit()) {
        error = QStringLiteral("%1: %2").arg(zipPath, file.errorString());
        return false;
    }
    return true;
}

QString TooLargeText(const QString& name)
{
    return QStringLiteral("The archive entry %1 holds more than %2 MB, more than any registrations "
                          "file does.\nThe archive is not imported.")
        .arg(name)
        .arg(RegZip::kMaxEntryBytes / (1024 * 1024));
}

} // namespace

QStringList RegZip::MonthlyFiles(const QString& folder, const QDate& today)
{
    QStringList files;
    // For 15 January 2024 this looks for the 2024-01 pair and then the 2023-12 pair. The MAN_reg
    // name must match the one ManRegFile::PathFor builds.
    for (const QDate& month : {today, PreviousMonth(today)}) {
        for (const char* kind : {"OCX_reg", "MAN_reg"}) {
            const QString path = QDir(folder).filePath(
                QString::asprintf("%s-%04d-%02d.txt", kind, month.year(), month.month()));
            if (QFileInfo(path).isFile())
                files << path;
        }
    }
    return files;
}

bool RegZip::Export(const QString& zipPath, const QString& folder, const QDate& today,
                    QString& error)
{
    const QStringList files = MonthlyFiles(folder, today);
    const bool written =
        files.isEmpty() ? WriteEmptyArchive(zipPath, error) : WriteArchive(zipPath, files, error);
    // It tells who badged when, as the registrations files do.
    if (written &&
        !QFile::setPermissions(zipPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("%1: the file cannot be made private to its owner").arg(zipPath);
        return false;
    }
    return written;
}

bool RegZip::WriteArchive(const QString& zipPath, const QStringList& files, QString& error)
{
    int code = 0;
    ZipPtr archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        error = QStringLiteral("%1: %2").arg(zipPath, OpenErrorText(code));
        return false;
    }
    for (const QString& path : files) {
        // A snapshot of the file as it is now: the terminals go on appending to it.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        const QByteArray data = file.readAll();
        void* copy = std::malloc(std::size_t(qMax<qsizetype>(1, data.size())));
        if (!copy) {
            error = QStringLiteral("%1: out of memory").arg(path);
            return false;
        }
        std::memcpy(copy, data.constData(), std::size_t(data.size()));
        zip_source_t* source = zip_source_buffer(archive.get(), copy, zip_uint64_t(data.size()), 1);
        if (!source) {
            std::free(copy);
            error = ArchiveErrorText(archive.get());
            return false;
        }
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        if (zip_file_add(archive.get(), name.constData(), source,
                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            error = ArchiveErrorText(archive.get());
            return false;
        }
    }
    if (zip_close(archive.get()) < 0) {
        error = ArchiveErrorText(archive.get());
        return false;
    }
    // zip_close freed it.
    static_cast<void>(archive.release());
    return true;
}

bool RegZip::ImportJoin(const QString& zipPath, const QString& folder, Joined& joined,
                        QString& error, const std::atomic<bool>* cancel)
{
    int code = 0;
    // Opened before the output files, so an unreadable archive does not empty the joined files of
    // an earlier import.
    ZipPtr archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        error = QStringLiteral("%1: %2").arg(zipPath, OpenErrorText(code));
        return false;
    }
    joined.ocxFile = QDir(folder).filePath(QStringLiteral("OCX_Regs.txt"));
    joined.manFile = QDir(folder).filePath(QStringLiteral("MAN_Regs.txt"));
    QFile ocx(joined.ocxFile);
    QFile man(joined.manFile);
    // Both files are created even if no entry matches. After a later failure they keep whatever
    // was written up to then.
    for (QFile* file : {&ocx, &man}) {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = QStringLiteral("%1: %2").arg(file->fileName(), file->errorString());
            return false;
        }
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        // The match is case-sensitive and may lie anywhere in the name, folders included; a name
        // holding both texts goes to the terminal-format file.
        QFile* out = name.contains(QLatin1String("OCX_reg"))   ? &ocx
                     : name.contains(QLatin1String("MAN_reg")) ? &man
                                                               : nullptr;
        if (!out || name.endsWith('/'))
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Refuses an oversized entry before unpacking it. When the size is not known, the running
        // total below decides.
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(kMaxEntryBytes)) {
            error = TooLargeText(name);
            return false;
        }
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(
            zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!entry) {
            error = QStringLiteral("%1: %2").arg(name, ArchiveErrorText(archive.get()));
            return false;
        }
        // One joiner for each entry, so the last line of one file cannot run into the first line
        // of the next.
        LineJoiner lines(*out);
        char buffer[65536];
        zip_int64_t n = 0;
        qint64 total = 0;
        while ((n = zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
            // Checked once per block of up to 64 KB, so a stop takes effect within an entry, not
            // only between entries.
            if (cancel && *cancel) {
                error = QStringLiteral("The import was stopped.");
                return false;
            }
            // The size in the archive's directory can lie.
            total += n;
            if (total > kMaxEntryBytes) {
                error = TooLargeText(name);
                return false;
            }
            if (!lines.Add(QByteArrayView(buffer, qsizetype(n)))) {
                error = QStringLiteral("%1: %2").arg(out->fileName(), out->errorString());
                return false;
            }
        }
        // zip_fread gives 0 at the end of the entry and a negative value on a read error, so the
        // loop's end alone does not mean success.
        if (n < 0) {
            error = QStringLiteral("%1: %2").arg(
                name, QString::fromLocal8Bit(zip_file_strerror(entry.get())));
            return false;
        }
        if (!lines.Finish()) {
            error = QStringLiteral("%1: %2").arg(out->fileName(), out->errorString());
            return false;
        }
    }
    // QFile buffers its writes, so a full disk may show only here; without the flush such a loss
    // would be reported as success.
    if (!ocx.flush() || !man.flush()) {
        error = QStringLiteral("%1: %2").arg(joined.ocxFile, ocx.errorString());
        return false;
    }
    return true;
}
