#pragma once

#include <QWizardPage>

class C_Terminal;
class QButtonGroup;
class QGroupBox;
class QLineEdit;

// First page of the terminal wizard: name, kind and model version.
class CPP_WizMain : public QWizardPage
{
    Q_OBJECT

public:
    // Radio indexes; the record type is the kind plus 1.
    enum Kind
    {
        kSerial = 0,
        kModem = 1,
        kMultiDrop = 2,
        kTcp = 3
    };

    explicit CPP_WizMain(QWidget* parent = nullptr);

    // The edited record's kind, version and name.
    void Fill(const C_Terminal& record);

    int Kind() const;
    // 0 = models 7301 and 7401, 1 = models 7302 and 7402.
    int Version() const;
    QString Name() const;

    // An empty name keeps Next disabled.
    bool isComplete() const override;
    int nextId() const override;

private:
    void OnKindChanged();

    QButtonGroup* m_kind;
    QButtonGroup* m_version;
    QGroupBox* m_versionBox;
    QLineEdit* m_name;
};
