#pragma once

#include <QDialog>
#include <QString>

// The settings of the three access passwords: "Set" and "Clear" per password, each written at
// once. "Close" (the default button) refuses to close while a feature password is set without
// the Administrator password; Esc closes without that check.
class CD_PasswdConfig : public QDialog
{
    Q_OBJECT

public:
    explicit CD_PasswdConfig(QWidget* parent = nullptr);

    void OnSetAdministrator();
    void OnClearAdministrator();
    void OnSetConfiguration();
    void OnClearConfiguration();
    void OnSetManualRegistration();
    void OnClearManualRegistration();

private:
    void OnOK();
    void SetPassword(const QString& key);
    void ClearPassword(const QString& key, int clearedMessage);
};
