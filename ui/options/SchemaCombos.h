#pragma once

#include <QStringList>

class DbConnection;
class QComboBox;
class QWidget;

// The editable name combos of the user database dialogs.
namespace SchemaCombos {

// An editable combo named `id` that takes typed names without adding them to its list.
QComboBox* Editable(const char* id, QWidget* parent);
// Replaces the combo's list with the names, sorted; its edit text stays as it was.
void SetList(QComboBox* combo, QStringList names);
// Opens the connection text and lists its tables, without views and without the names that
// begin with "MSys"; false when the database could not be opened or asked.
bool ReadTables(DbConnection& connection, const QString& text, QStringList& names);

} // namespace SchemaCombos
