#pragma once

#include <QString>
#include <QStringList>

// Editing state of the terminal configuration, shared by the controllers page, which owns it,
// and the terminal wizard it runs. Interface thread only.
struct TerminalEditState
{
    // Network names (computer names and dotted addresses) of the network terminals in use;
    // exact, case-sensitive membership.
    QStringList m_lstTcpNamesInUse;
    // The wizard replaces the record of an existing row.
    bool m_bEditingTerminal = false;
    // Network name of the network terminal being edited; empty otherwise.
    QString m_strEditedTcpName;
};
