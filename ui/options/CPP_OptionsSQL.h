#pragma once

#include "ui/options/COptionsPage.h"

class C_ZelComm2Doc;
class ConnectionTextEdit;
class QCheckBox;
class QPushButton;
class QRadioButton;

// The "ZeltraReports 5.x" page: the 5.x target on or off, through the data source "ZelODBC" or
// a connection text of its own.
class CPP_OptionsSQL : public COptionsPage
{
    Q_OBJECT

public:
    explicit CPP_OptionsSQL(C_ZelComm2Doc* doc, QWidget* parent = nullptr);

    bool OnOK() override;
    void OnBuildString();

private:
    void ApplyUseRule();
    void ApplyOdbcRule();

    C_ZelComm2Doc* m_pDoc;
    ConnectionTextEdit* m_connection;
    QCheckBox* m_use;
    QRadioButton* m_odbc;
    QRadioButton* m_custom;
    QPushButton* m_build;
};
