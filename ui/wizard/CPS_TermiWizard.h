#pragma once

#include <QWizard>

#include <memory>

class C_Terminal;
class C_ZelComm2Doc;
class CPP_WizMain;
class CPP_WizSerial;
class CPP_WizModem;
class CPP_WizTCP;
struct TerminalEditState;

// Builds the record of one terminal: a new one, or the replacement of `edited`. The first page
// takes name, kind and version; Next goes on to the page of the chosen kind, whose Finish builds
// the record. Never writes the settings: the controllers page stores the records.
class CPS_TermiWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId
    {
        kMainPage,
        kSerialPage,
        kModemPage,
        kTcpPage
    };

    // `doc` gives the port list and may be null (no ports); `edited` and `editState` stay the
    // caller's.
    CPS_TermiWizard(C_ZelComm2Doc* doc, const C_Terminal* edited, TerminalEditState& editState,
                    QWidget* parent = nullptr);
    ~CPS_TermiWizard() override;

    C_ZelComm2Doc* Document() const { return m_pDoc; }
    const C_Terminal* EditedRecord() const { return m_pEdited; }
    TerminalEditState& EditState() const { return m_editState; }
    const CPP_WizMain& MainPage() const { return *m_main; }

    // Set by the kind page's Finish.
    void SetRecord(std::unique_ptr<C_Terminal> record);
    // The record built by Finish; none after Cancel.
    std::unique_ptr<C_Terminal> TakeRecord();

private:
    C_ZelComm2Doc* m_pDoc;
    const C_Terminal* m_pEdited;
    TerminalEditState& m_editState;
    std::unique_ptr<C_Terminal> m_record;
    CPP_WizMain* m_main;
};

// Installs the wizard as the controllers page's Add and Edit; call once at program start.
void InstallTerminalWizard();
