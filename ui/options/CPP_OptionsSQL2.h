#pragma once

#include "ui/options/COptionsPage.h"

#include <QString>

class ConnectionTextEdit;
class QCheckBox;
class QPushButton;
class QRadioButton;

// A "ZeltraReports 7.x" page: the target on or off, its connection text and whether it stores
// every registration within a minute or only the last one.
class CPP_OptionsSQL2 : public COptionsPage
{
    Q_OBJECT

public:
    // The first 7.x target.
    explicit CPP_OptionsSQL2(QWidget* parent = nullptr);
    // The second one (dialog 222), with the "Settings" key of its mode.
    CPP_OptionsSQL2(int dialog, const QString& modeKey, QWidget* parent = nullptr);

    bool OnOK() override;
    void OnSelect();

protected:
    void OnInitDialog() override;

private:
    void Build();
    void ApplyUseRule();

    QString m_strModeKey;
    QString m_strDsnKey;
    QString m_strUseKey;
    ConnectionTextEdit* m_connection = nullptr;
    QCheckBox* m_use = nullptr;
    QRadioButton* m_lastOnly = nullptr;
    QRadioButton* m_all = nullptr;
    QPushButton* m_select = nullptr;
};
