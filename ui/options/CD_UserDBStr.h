#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

// Builds the user database's INSERT template from a table and up to six column and format
// pairs, with each format and the whole template expanded for a sample registration.
class CD_UserDBStr : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRows = 6;

    struct Row
    {
        QString m_strColumn;
        QString m_strFormat;
        bool m_bFormatSet = false;
        bool m_bColumnSet = false;
        bool m_bChecked = false;
    };

    explicit CD_UserDBStr(QWidget* parent = nullptr);
    ~CD_UserDBStr() override;

    // Lists the tables of m_strConnection; call before the dialog runs.
    void OnInitDialog();

    void OnEditChangeFormat(int row, const QString& text);
    void OnSelChangeFormat(int row, const QString& text);
    void OnEditChangeColumn(int row, const QString& text);
    void OnSelChangeColumn(int row, const QString& text);
    void OnCheckRow(int row, bool checked);
    void OnEditChangeTable(const QString& text);
    void OnSelChangeTable(const QString& text);

    // A table or column name as it goes into the template: quoted for the database, so that it
    // stays one name, and with its percent signs doubled, so that it holds no template key.
    QString TemplateName(const QString& name) const;

    QString m_strExample = QStringLiteral(" ");
    QString m_strTemplate;
    C_Registration m_regSample;
    QString m_strTable;
    std::unique_ptr<DbConnection> m_pConn;
    QString m_strConnection;
    std::array<Row, kRows> m_rows;

private:
    struct RowControls
    {
        QCheckBox* check;
        QComboBox* column;
        QComboBox* format;
        QLabel* example;
    };

    bool FillTables();
    void BuildTemplate();
    void EnableRow(int row);

    std::array<RowControls, kRows> m_controls;
    QComboBox* m_table;
    QPlainTextEdit* m_example;
};
