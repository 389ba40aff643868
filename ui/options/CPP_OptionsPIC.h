#pragma once

#include "ui/options/COptionsPage.h"

#include <QString>

#include <array>
#include <memory>

class C_ZelComm2Doc;
class CEditPicCols;
class CEditPicRows;
class ConnectionTextEdit;
class DbConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The "Photograph" page: whether photographs are shown, the database that holds them and, for a
// database of its own, the table and columns, picked from the lists that database gives.
class CPP_OptionsPIC : public COptionsPage
{
    Q_OBJECT

public:
    enum Source
    {
        kReports5,
        kReports7,
        kReports7Second,
        kCustom
    };

    explicit CPP_OptionsPIC(C_ZelComm2Doc* doc, QWidget* parent = nullptr);
    ~CPP_OptionsPIC() override;

    bool OnOK() override;
    void OnBuildString();

protected:
    void OnInitDialog() override;
    void OnShowWindow() override;

private:
    // The optional name columns: first name, last name, colour, comment.
    struct NameColumn
    {
        QLabel* label;
        QComboBox* combo;
        QCheckBox* use;
        const char* key;
        const char* useKey;
    };

    int SourceChoice() const;
    void ApplyEnableRule();
    void LoadTablesIfPending();
    // Opens the custom database anew and lists its tables and views.
    void ListTables();
    void LoadColumns(const QString& table);
    void ClearColumns();
    QString TableChoice() const;

    C_ZelComm2Doc* m_pDoc;
    QCheckBox* m_use;
    std::array<QRadioButton*, 4> m_source{};
    ConnectionTextEdit* m_connection;
    QPushButton* m_build;
    QComboBox* m_table;
    QComboBox* m_id;
    QCheckBox* m_idNumber;
    QComboBox* m_photo;
    std::array<NameColumn, 4> m_names{};
    QCheckBox* m_multi;
    CEditPicRows* m_rows;
    CEditPicCols* m_cols;
    QList<QWidget*> m_customOnly;
    QList<QWidget*> m_gridOnly;
    bool m_bTablesPending = true;
    std::unique_ptr<DbConnection> m_db;
    QString m_strCurrentTable;
};
