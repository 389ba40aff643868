#pragma once

#include <QWizardPage>

#include <memory>

class C_SerialTerm;
class C_Terminal;
class CPS_TermiWizard;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;

// Wizard page of a terminal on a local serial port: port, baud rate and the schedules.
class CPP_WizSerial : public QWizardPage
{
    Q_OBJECT

public:
    explicit CPP_WizSerial(CPS_TermiWizard* wizard);

    // Lists the document's ports afresh and fills the fields from the edited record, if any.
    void initializePage() override;
    // Finish: refuses a missing port or baud rate, else builds the record into the wizard.
    bool validatePage() override;
    int nextId() const override { return -1; }

    // The port of a list entry "COM%d"; -1 for any other text.
    static int PortOfEntry(const QString& entry);

protected:
    CPP_WizSerial(CPS_TermiWizard* wizard, const QString& title);

    // The fields of an edited record that this page takes.
    virtual void FillFrom(const C_Terminal& record);
    virtual std::unique_ptr<C_Terminal> Build(int port, int baud) const;
    QGridLayout* Grid() const { return m_grid; }

    CPS_TermiWizard* m_pWizard;
    QComboBox* m_port;
    QComboBox* m_baud;
    QCheckBox* m_periodic;
    QLineEdit* m_periodicMin;
    QCheckBox* m_sync;
    QLineEdit* m_syncMin;

private:
    QGridLayout* m_grid;
};
