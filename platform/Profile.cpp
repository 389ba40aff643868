/*
 * Keeps one process-wide QSettings object behind a mutex and offers typed reads and writes on it.
 * Public methods take g_lock, directly or through one another, before calling the helpers; the
 * lock is not recursive, so a helper must not call back into a public method that takes it. The
 * object is made on first use, and SetPath and Load drop it so that a new one is built. Writes go
 * through Store, which flushes at once and puts the old value back if that fails.
 */
#include "platform/Profile.h"

#include "platform/IniCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

#include <memory>
#include <optional>

namespace {

QMutex g_lock;
QString g_path;
std::unique_ptr<QSettings> g_settings;
// The file could not be read: reads give their defaults and nothing overwrites the file.
bool g_unreadable = false;

QString DefaultPath()
{
    // An empty variable is treated like an unset one.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return config + "/Vantrel/Tallyx.conf";
}

// Called with g_lock held.
QSettings& Settings()
{
    if (!g_settings) {
        // Keeping the default in g_path fixes the location until the next SetPath, and Commit
        // relies on it being filled in.
        if (g_path.isEmpty())
            g_path = DefaultPath();
        g_settings = std::make_unique<QSettings>(g_path, IniCodec::Format());
    }
    return *g_settings;
}

QString Key(const QString& section, const QString& key)
{
    return section + '/' + key;
}

// Called with g_lock held.
QVariant Value(const QString& section, const QString& key)
{
    // An invalid QVariant stands for both a missing key and an unreadable file; the typed reads
    // turn it into their default.
    return g_unreadable ? QVariant() : Settings().value(Key(section, key));
}

// Called with g_lock held.
bool Commit()
{
    if (g_unreadable)
        return false;
    // This must come before g_path is used below, since it fills in an empty path.
    QSettings& s = Settings();
    QDir().mkpath(QFileInfo(g_path).absolutePath());
    if (!QFile::exists(g_path)) {
        // Created private before the first value goes in.
        QFile file(g_path);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    s.sync();
    // QSettings may save by replacing the file, so the owner-only permissions are set again after
    // the sync.
    QFile::setPermissions(g_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return s.status() == QSettings::NoError;
}

} // namespace

QString Profile::Path()
{
    QMutexLocker lock(&g_lock);
    return g_path.isEmpty() ? DefaultPath() : g_path;
}

void Profile::SetPath(const QString& path)
{
    QMutexLocker lock(&g_lock);
    g_settings.reset();
    g_unreadable = false;
    g_path = path;
}

Profile::Status Profile::Load()
{
    QMutexLocker lock(&g_lock);
    g_settings.reset();
    const QString path = g_path.isEmpty() ? DefaultPath() : g_path;
    QFile file(path);
    // A missing file is not unreadable: it is an empty profile that the first write creates.
    g_unreadable = file.exists() && !file.open(QIODevice::ReadOnly);
    if (!g_unreadable)
        g_unreadable = Settings().status() != QSettings::NoError;
    return g_unreadable ? Status::Unreadable : Status::Ok;
}

bool Profile::IsReadable()
{
    QMutexLocker lock(&g_lock);
    return !g_unreadable;
}

int Profile::GetInt(const QString& section, const QString& key, int defaultValue)
{
    QMutexLocker lock(&g_lock);
    const QVariant v = Value(section, key);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    // Going through text lets " 42 " give 42, while "42x" or a number too large for int gives the
    // default.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

int Profile::GetInt(const QString& section, const QString& key, int defaultValue, int minimum,
                    int maximum)
{
    const int n = GetInt(section, key, defaultValue);
    // With limits 1 to 10 and default 5, a stored 10 is kept and 11 gives 5, not the nearest
    // limit. The default itself is not checked.
    return n >= minimum && n <= maximum ? n : defaultValue;
}

QString Profile::GetString(const QString& section, const QString& key, const QString& defaultValue)
{
    QMutexLocker lock(&g_lock);
    const QVariant v = Value(section, key);
    if (!v.isValid() || !v.canConvert<QString>())
        return defaultValue;
    // A list (an unquoted comma in the file) reads back as the text it was.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(", ");
    return v.toString();
}

QByteArray Profile::GetBinary(const QString& section, const QString& key)
{
    QMutexLocker lock(&g_lock);
    const QVariant v = Value(section, key);
    // Text is not converted: a value of another type gives an empty array, as a missing key does.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool Profile::Contains(const QString& section, const QString& key)
{
    QMutexLocker lock(&g_lock);
    return !g_unreadable && Settings().contains(Key(section, key));
}

// Called with g_lock held. Sets (or, with no value, removes) the key and writes the file; a write
// that fails leaves the key as it was, so memory never holds what the file does not.
static bool Store(const QString& section, const QString& key, const std::optional<QVariant>& value)
{
    if (g_unreadable)
        return false;
    QSettings& s = Settings();
    const QString name = Key(section, key);
    // Kept for the rollback below. An invalid value means the key did not exist, so undoing the
    // write means removing it.
    const QVariant previous = s.value(name);
    if (value)
        s.setValue(name, *value);
    else
        s.remove(name);
    if (Commit())
        return true;
    if (previous.isValid())
        s.setValue(name, previous);
    else
        s.remove(name);
    return false;
}

bool Profile::WriteInt(const QString& section, const QString& key, int value)
{
    QMutexLocker lock(&g_lock);
    return Store(section, key, QVariant(value));
}

bool Profile::WriteString(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&g_lock);
    return Store(section, key, QVariant(value));
}

bool Profile::WriteBinary(const QString& section, const QString& key, const QByteArray& value)
{
    QMutexLocker lock(&g_lock);
    return Store(section, key, QVariant(value));
}

bool Profile::Remove(const QString& section, const QString& key)
{
    QMutexLocker lock(&g_lock);
    return Store(section, key, std::nullopt);
}
