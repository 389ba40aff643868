#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <deque>

class C_Registration;

// The rows of the registrations list: card, date, time, action code, terminal number.
class RegistrationListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 5;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cells are centred.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // "Media ID", "Date", "Time", "HC", "Controller".
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Appends the row of a registration; an invalid one shows dashes for its date and time.
    // Returns the new row's index.
    int AddRow(const C_Registration& reg, bool valid);
    // Appends a row of texts that the caller filled.
    int AddRow(const QStringList& texts);
    // Drops the oldest rows until at most `maxRows` remain, in one change.
    void TrimTo(int maxRows);
    void Clear();

    // The texts of one row, for the callers that fill it themselves.
    static QStringList RowTexts(const C_Registration& reg, bool valid);
    QStringList Row(int row) const;

private:
    std::deque<QStringList> m_rows;
};

// With display format 1, the action text of model-version-1 terminals: a code 0..14 names its
// token of string 163; code 15 the token v - 128 of string 164, v being the card's last two
// characters read as hexadecimal. Other formats and codes leave the text.
void ApplyDisplayFormat(C_Registration& reg, int displayFormat);
