#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class C_ZelComm2Doc;
class DbConnection;
class QButtonGroup;
class QComboBox;
class QPushButton;
class QTreeWidget;

// Manual registration: the user picks a target database, an employee of its list and an
// activity; "Register" stores a registration of this moment in that one target.
class CD_RegistracijaRucna : public QDialog
{
    Q_OBJECT
public:
    // `regFolder` is the folder of the monthly registration files.
    CD_RegistracijaRucna(C_ZelComm2Doc& doc, const QString& regFolder, QWidget* parent = nullptr);
    ~CD_RegistracijaRucna() override;

    void OnTargetDesktop() { OnTarget(0); }
    void OnTarget5x() { OnTarget(1); }
    void OnTarget7x() { OnTarget(2); }
    void OnTarget7x2() { OnTarget(3); }
    void OnTargetUser() { OnTarget(4); }
    void OnRegister();
    // "Close" and Enter: saves the chosen target.
    void OnOK();

    QComboBox* m_comboActivity = nullptr;
    QTreeWidget* m_listEmployees = nullptr;
    int m_nActivity = -1;
    int m_nDBType = 1;
    // One per activity of the combo: its code, or the whole stored entry for the user database.
    QStringList m_pActivityCodes;
    // Use flags in the order 5.x, 7.x, 7.x (2), Desktop, user.
    std::array<bool, 5> m_bUse{};
    QString m_strConnDesktop, m_strConnSQL, m_strConnUser, m_strConnSQL2, m_strConnSQL3;
    QString m_strConn;

private:
    void OnInitDialog();
    void DoDataExchange();
    void OnTarget(int target);
    void ReloadLists();
    void ClearLists();
    bool FillEmployees();
    bool FillActivitiesFromDB();
    void FillActivitiesFromSettings();
    QString ConnectionOf(int target) const;
    void SetTargetEnabled(int target, bool enabled);

    C_ZelComm2Doc& m_doc;
    QString m_strRegFolder;
    QButtonGroup* m_group = nullptr;
    QPushButton* m_register = nullptr;
    std::unique_ptr<DbConnection> m_pConn;
};
