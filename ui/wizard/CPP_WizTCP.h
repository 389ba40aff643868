#pragma once

#include <QWizardPage>

class CPS_TermiWizard;
class QComboBox;
class QLineEdit;
class QRadioButton;

// Wizard page of a network terminal: a computer name or a dotted address. Keeps, through the
// editing state the wizard is handed, one network terminal from being configured twice.
class CPP_WizTCP : public QWizardPage
{
    Q_OBJECT

public:
    explicit CPP_WizTCP(CPS_TermiWizard* wizard);

    void initializePage() override;
    // Finish: refuses a name or address in use or an unreachable address, else notes the name
    // as in use and builds the record into the wizard.
    bool validatePage() override;
    int nextId() const override { return -1; }

    // The host's first address; empty when the name does not resolve.
    static QString ResolveAddress(const QString& name);
    // The host name of a dotted address in capitals; empty when there is none.
    static QString ResolveName(const QString& address);
    bool IsNameInUse(const QString& name) const;
    bool IsAddressInUse(const QString& address) const;

private:
    void OnChoice();
    // The address field's four numbers as "%d.%d.%d.%d"; "0.0.0.0" for an empty field.
    QString AddressText() const;
    // The name being edited; comparisons with an empty one never match.
    bool IsEdited(const QString& text) const;

    CPS_TermiWizard* m_pWizard;
    QRadioButton* m_byName;
    QRadioButton* m_byAddress;
    QComboBox* m_computer;
    QLineEdit* m_address;
};
