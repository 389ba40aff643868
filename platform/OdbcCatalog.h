#pragma once

#include <QString>
#include <QStringList>

// What the ODBC driver manager knows: the installed drivers and the configured data sources
// (user and system), by name, in the order it lists them. Empty when it lists nothing.
namespace OdbcCatalog {

QStringList Drivers();
QStringList DataSources();

} // namespace OdbcCatalog
