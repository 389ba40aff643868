/*
 * Keeps the registrations list as rows of ready-made texts, oldest first, and serves them to Qt
 * views. New rows go in at the end and TrimTo takes old ones off the front; each change is
 * enclosed in the model's begin and end calls, without which attached views would fall out of
 * step. ApplyDisplayFormat stands apart: it alters the registration itself and touches no row.
 */
#include "core/registrations/RegistrationListModel.h"

#include "core/registrations/C_Registration.h"
#include "resources/StringTable.h"

int RegistrationListModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RegistrationListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant RegistrationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    // The column is checked against kColumns and not against the row, so texts given to AddRow
    // must number kColumns.
    return m_rows[size_t(index.row())][index.column()];
}

QVariant RegistrationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Media ID");
    case 1:
        return LoadString(179);
    case 2:
        return LoadString(180);
    case 3:
        return tr("HC");
    // Section 4, as the check above leaves nothing else.
    default:
        return LoadString(172);
    }
}

// The order of the texts must match the sections of headerData. Numbers are padded to three
// places, so action 7 becomes two blanks and "7".
QStringList RegistrationListModel::RowTexts(const C_Registration& reg, bool valid)
{
    return {reg.m_strCard,
            valid ? FormatRegDate(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay)
                  : QStringLiteral("--.--.----"),
            valid ? QString::asprintf("%02d:%02d:%02d", reg.m_nHour, reg.m_nMinute, reg.m_nSecond)
                  : QStringLiteral("--:--"),
            QString::asprintf("%3d", int(reg.m_nAction)),
            QString::asprintf("%3d", int(reg.m_nTermNo))};
}

int RegistrationListModel::AddRow(const C_Registration& reg, bool valid)
{
    return AddRow(RowTexts(reg, valid));
}

int RegistrationListModel::AddRow(const QStringList& texts)
{
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(texts);
    endInsertRows();
    return row;
}

void RegistrationListModel::TrimTo(int maxRows)
{
    // A negative limit counts as 0 and empties the list. With 105 rows and a limit of 100 the
    // excess is 5, and rows 0 to 4 go.
    const int excess = rowCount() - qMax(0, maxRows);
    if (excess <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, excess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
    endRemoveRows();
}

void RegistrationListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QStringList RegistrationListModel::Row(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)] : QStringList();
}

void ApplyDisplayFormat(C_Registration& reg, int displayFormat)
{
    if (displayFormat != 1)
        return;
    const int code = reg.m_nAction;
    // The code indexes the lines of the string directly; value() gives an empty text when the
    // string has too few lines.
    if (code >= 0 && code <= 14) {
        reg.m_strActionTran = LoadString(163).split('\n').value(code);
    } else if (code == 15) {
        // A card ending in "83" gives v = 131 and so token 3. Below 128 the index is negative, for
        // which value() gives an empty text.
        const int v = int(ParseHexField(0, 2, reg.m_strCard.right(2)));
        reg.m_strActionTran = LoadString(164).split('\n').value(v - 128);
    }
}
