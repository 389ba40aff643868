#include "ui/wizard/CPS_TermiWizard.h"

#include "ui/options/CPP_OptionsTerm.h"
#include "ui/wizard/CPP_WizMain.h"
#include "ui/wizard/CPP_WizModem.h"
#include "ui/wizard/CPP_WizSerial.h"
#include "ui/wizard/CPP_WizTCP.h"

#include "core/terminals/C_Terminal.h"

#include <QApplication>

CPS_TermiWizard::CPS_TermiWizard(C_ZelComm2Doc* doc, const C_Terminal* edited,
                                 TerminalEditState& editState, QWidget* parent)
    : QWizard(parent), m_pDoc(doc), m_pEdited(edited), m_editState(editState)
{
    setWindowTitle(tr("Controller"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    m_main = new CPP_WizMain(this);
    setPage(kMainPage, m_main);
    setPage(kSerialPage, new CPP_WizSerial(this));
    setPage(kModemPage, new CPP_WizModem(this));
    setPage(kTcpPage, new CPP_WizTCP(this));
    setStartId(kMainPage);
    if (edited)
        m_main->Fill(*edited);
}

// Defaulted here because deleting m_record needs the complete C_Terminal, which the header only
// forward-declares.
CPS_TermiWizard::~CPS_TermiWizard() = default;

void CPS_TermiWizard::SetRecord(std::unique_ptr<C_Terminal> record)
{
    m_record = std::move(record);
}

std::unique_ptr<C_Terminal> CPS_TermiWizard::TakeRecord()
{
    // The move empties m_record, so a second call returns null.
    return std::move(m_record);
}

void InstallTerminalWizard()
{
    CPP_OptionsTerm::SetWizard([](C_ZelComm2Doc* doc, const C_Terminal* edited,
                                  TerminalEditState& editState) -> std::unique_ptr<C_Terminal> {
        CPS_TermiWizard wizard(doc, edited, editState, QApplication::activeWindow());
        if (wizard.exec() != QDialog::Accepted)
            return nullptr;
        return wizard.TakeRecord();
    });
}
