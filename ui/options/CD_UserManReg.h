#pragma once

#include "platform/DbConnection.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;

// Where the manual registration dialog finds employees in the user database (table, badge,
// names, employee ID) and which activity codes it offers. Saves its settings itself on OK.
class CD_UserManReg : public QDialog
{
    Q_OBJECT

public:
    explicit CD_UserManReg(QWidget* parent = nullptr);
    ~CD_UserManReg() override;

    // Lists the tables of m_strConnection and the stored activities; call before the dialog runs.
    void OnInitDialog();

    void OnAdd();
    void OnDelete();
    void OnSelChangeTable();
    void OnCheckEmplID();
    void OnOK();

    QString m_strActivities;
    QComboBox* m_comboCardNo;
    QComboBox* m_comboEmplID;
    QComboBox* m_comboLastName;
    QComboBox* m_comboFirstName;
    QTreeWidget* m_listActivities;
    QComboBox* m_comboTable;
    QString m_strCardNo;
    QString m_strEmplID;
    QString m_strFirstName;
    QString m_strLastName;
    QString m_strTable;
    bool m_bEmplIDUse = false;
    bool m_bCardAsNumber = false;
    QString m_strDescription;
    std::uint8_t m_nCode = 0;
    std::unique_ptr<DbConnection> m_pConn;
    QString m_strConnection;
    QString m_strCurTable;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FillTables();
    void OnShowWindow();

    QCheckBox* m_checkCardAsNumber;
    QCheckBox* m_checkEmplID;
    QLineEdit* m_editCode;
    QLineEdit* m_editDescription;
    // Whether the database gave its table list; without it the stored names are kept.
    bool m_bTablesRead = false;
    bool m_bShown = false;
};
