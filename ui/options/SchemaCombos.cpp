/*
 * Creates and fills the editable name combos, and reads the table names that can go into them.
 */
#include "ui/options/SchemaCombos.h"

#include "platform/DbConnection.h"

#include <QComboBox>

namespace SchemaCombos {

QComboBox* Editable(const char* id, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(id));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // As wide as the longest name listed, so that a chosen name shows whole.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

void SetList(QComboBox* combo, QStringList names)
{
    const QString text = combo->currentText();
    names.sort(Qt::CaseInsensitive);
    combo->clear();
    combo->addItems(names);
    // Adding items to an empty combo selects the first one. Clearing the selection also clears the
    // edit text, so the saved text must go back last.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

bool ReadTables(DbConnection& connection, const QString& text, QStringList& names)
{
    const bool read =
        connection.Open(text) && connection.TableNames(names, DbConnection::Views::Without);
    // Runs after a failed read too; the match is case-sensitive.
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1String("MSys")); });
    return read;
}

} // namespace SchemaCombos
