#pragma once

#include "ui/options/COptionsPage.h"
#include "ui/options/TerminalEditState.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class C_Terminal;
class C_ZelComm2Doc;
class QCheckBox;
class QLineEdit;
class QTreeWidget;

// The "Controllers" page: the configured terminals with Add, Edit and Remove, and the general
// settings of "Settings".
class CPP_OptionsTerm : public COptionsPage
{
    Q_OBJECT

public:
    // The terminal wizard, run modally for the document with the record to edit (none for a new
    // terminal) and the page's editing state: the new record after Finish, none after Cancel.
    using Wizard = std::function<std::unique_ptr<C_Terminal>(
        C_ZelComm2Doc* doc, const C_Terminal* edited, TerminalEditState& editState)>;
    static void SetWizard(Wizard wizard);
    // Whether terminals can be added: a wizard is installed.
    static bool HasWizard();

    explicit CPP_OptionsTerm(C_ZelComm2Doc* doc, QWidget* parent = nullptr);
    ~CPP_OptionsTerm() override;

    bool Validate() override;
    bool OnOK() override;

    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnBrowse();

    // The records of the rows, in row order.
    int TerminalCount() const { return int(m_terminals.size()); }
    const C_Terminal* Terminal(int row) const { return m_terminals.at(std::size_t(row)).get(); }
    const TerminalEditState& EditState() const { return m_editState; }

protected:
    void OnInitDialog() override;

private:
    void AppendRow(std::unique_ptr<C_Terminal> terminal);
    void SizeColumns();
    void ShowRow(int row);
    int SelectedRow() const;

    C_ZelComm2Doc* m_pDoc;
    QTreeWidget* m_list;
    QLineEdit* m_folder;
    QLineEdit* m_idle;
    QLineEdit* m_mail;
    QLineEdit* m_listLength;
    QCheckBox* m_monthly;
    QLineEdit* m_tcpPort;
    std::vector<std::unique_ptr<C_Terminal>> m_terminals;
    TerminalEditState m_editState;
};
