#pragma once

#include <QByteArray>
#include <QString>

// The program's settings: one INI file, with the sections of the registry profile as groups.
// Every read falls back to the caller's default when the key is missing or has the wrong type.
// Safe to call from any thread.
class Profile
{
public:
    enum class Status
    {
        Ok,
        Unreadable
    };

    // The settings file in use: $XDG_CONFIG_HOME/Vantrel/Tallyx.conf unless SetPath was called.
    static QString Path();
    // Points the profile at another file (tests, or a second settings file).
    static void SetPath(const QString& path);
    // Ok, or Unreadable when the file exists but could not be read or parsed.
    static Status Load();
    // False after Load found the file unreadable: every read then gives its default.
    static bool IsReadable();

    static int GetInt(const QString& section, const QString& key, int defaultValue);
    // The same, and the default also for a number outside [minimum, maximum]: what the program
    // can serve.
    static int GetInt(const QString& section, const QString& key, int defaultValue, int minimum,
                      int maximum);
    static QString GetString(const QString& section, const QString& key,
                             const QString& defaultValue = QString());
    static QByteArray GetBinary(const QString& section, const QString& key);
    static bool Contains(const QString& section, const QString& key);

    // Each write reaches the file before it returns; false when it could not be written.
    static bool WriteInt(const QString& section, const QString& key, int value);
    static bool WriteString(const QString& section, const QString& key, const QString& value);
    static bool WriteBinary(const QString& section, const QString& key, const QByteArray& value);
    static bool Remove(const QString& section, const QString& key);
};
