#pragma once

#include <QString>

// The class entries of in-process components: which library serves a class identifier.
// One INI file, $XDG_CONFIG_HOME/Vantrel/Classes.conf, one group per identifier.
namespace ClassRegistry {

struct Entry
{
    QString library;
    QString progId;
    QString name;
    QString version;
};

QString Path();
// False when the entry could not be written to the file.
bool Register(const QString& clsid, const Entry& entry);
// True also when there was no entry; false when the file could not be written.
bool Unregister(const QString& clsid);
// An entry with an empty library when there is none.
Entry Lookup(const QString& clsid);

} // namespace ClassRegistry
