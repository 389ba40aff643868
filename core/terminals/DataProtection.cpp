/*
 * Seals short secrets into hexadecimal text and opens them again with libsodium's secret box. Both
 * directions need the 32-byte key file beside the settings file: sealing creates it when no usable
 * key is there, opening only reads it. Nothing is cached between calls; the file is read each
 * time, and the copies of the key and the plain bytes held here are wiped when they go out of
 * scope. Failures come back as an empty optional, and WhyNotOpened then looks at the key file to
 * tell the cases apart.
 */
#include "core/terminals/DataProtection.h"

#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sodium.h>
#include <unistd.h>

#include <array>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// 24 bytes of nonce and 16 of tag: a 5-byte secret seals to 45 bytes, written as 90 hexadecimal
// digits.
constexpr int kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// Wiped when it goes out of scope.
class Key
{
public:
    Key() = default;
    ~Key() { sodium_memzero(m_bytes.data(), m_bytes.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    unsigned char* Data() { return m_bytes.data(); }

private:
    std::array<unsigned char, crypto_secretbox_KEYBYTES> m_bytes{};
};

// Takes over the buffer of a temporary, so that no second copy of the plain bytes is left unwiped.
// Do not copy one of these: data() detaches from a shared buffer, and the wipe would then reach
// only the detached bytes.
class WipedBytes : public QByteArray
{
public:
    using QByteArray::QByteArray;
    WipedBytes(QByteArray&& other) : QByteArray(std::move(other)) {}
    ~WipedBytes()
    {
        if (!isEmpty())
            sodium_memzero(data(), size());
    }
};

bool Ready()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key from its file; false when there is none of the right size.
bool ReadKey(Key& key)
{
    QFile file(DataProtection::KeyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Someone widened the mode: close it again, the key itself is still ours.
    if (file.permissions() != kOwnerOnly)
        file.setPermissions(kOwnerOnly);
    // The size is checked before reading: a longer file would otherwise pass by its first 32
    // bytes.
    const qint64 size = file.size();
    return size == crypto_secretbox_KEYBYTES &&
           file.read(reinterpret_cast<char*>(key.Data()), size) == size;
}

// A new random key, written completely to a private file before it takes the key file's name,
// so that a crash never leaves half a key behind.
bool CreateKey(Key& key)
{
    const QString path = DataProtection::KeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    randombytes_buf(key.Data(), crypto_secretbox_KEYBYTES);
    QTemporaryFile file(path + ".XXXXXX"); // created 0600
    if (!file.open() || !file.setPermissions(kOwnerOnly))
        return false;
    // flush only hands the bytes to the system; fsync puts them on disk before the rename makes
    // them the key. On each early return the temporary file removes itself.
    if (file.write(reinterpret_cast<const char*>(key.Data()), crypto_secretbox_KEYBYTES) !=
            crypto_secretbox_KEYBYTES ||
        !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    // A file that is no key (wrong size) protects nothing that could still be opened.
    if (QFile::exists(path)) {
        Key existing;
        if (ReadKey(existing))
            return false;
        QFile::remove(path);
    }
    // The rename does not replace an existing file, so a key that another process has just put
    // there stays, and LoadOrCreateKey reads that one.
    if (!file.rename(path))
        return false;
    // The object now goes by the key file's name, so its automatic removal would delete the new
    // key.
    file.setAutoRemove(false);
    return true;
}

bool LoadOrCreateKey(Key& key)
{
    if (ReadKey(key))
        return true;
    if (CreateKey(key))
        return true;
    // Another process may have won the race to create it.
    return ReadKey(key);
}

// True for an empty text as well; LooksProtected checks the length first.
bool IsHex(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

QString DataProtection::KeyFilePath()
{
    return QFileInfo(Profile::Path()).absolutePath() + QStringLiteral("/Tallyx.key");
}

std::optional<QString> DataProtection::Protect(const QString& plain)
{
    Key key;
    if (!Ready() || !LoadOrCreateKey(key))
        return std::nullopt;
    const WipedBytes message(plain.toUtf8());
    QByteArray sealed(kOverhead + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call, since repeating one under the same key breaks the secrecy.
    // Sealing the same text twice therefore gives different results, which cannot be compared to
    // see whether the secret changed.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          message.size(), nonce, key.Data());
    return QString::fromLatin1(sealed.toHex());
}

std::optional<QString> DataProtection::Unprotect(const QString& text)
{
    // The shape check also guarantees at least 40 decoded bytes, so the sizes computed below
    // cannot become negative.
    if (!LooksProtected(text) || !Ready())
        return std::nullopt;
    Key key;
    // Reads without creating: a new key could not open an old box, and it would turn a missing key
    // into OtherKey in WhyNotOpened.
    if (!ReadKey(key))
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromHex(text.toLatin1());
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const qsizetype boxSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    WipedBytes message(boxSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce,
                                   key.Data()) != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

// Meant for a text that Unprotect has refused. It looks only at the key file, so OtherKey is
// reached by elimination: a key of the right size can be read, yet the box did not open.
DataProtection::KeyTrouble DataProtection::WhyNotOpened()
{
    if (!QFile::exists(KeyFilePath()))
        return KeyTrouble::Missing;
    Key key;
    return ReadKey(key) ? KeyTrouble::OtherKey : KeyTrouble::Damaged;
}

bool DataProtection::LooksProtected(const QString& text)
{
    return text.size() >= 2 * kOverhead && text.size() % 2 == 0 && IsHex(text);
}
