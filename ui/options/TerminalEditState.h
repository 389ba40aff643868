#pragma once

#include <QString>
#include <QStringList>

// Editing state of the terminal configuration shared by the controllers page and the terminal
// wizard. Interface thread only.

// Network names (computer names and dotted addresses) of the network terminals in use; exact,
// case-sensitive membership.
extern QStringList g_lstTcpNamesInUse;
// The wizard replaces the record of an existing row.
extern bool g_bEditingTerminal;
// Network name of the network terminal being edited; empty otherwise.
extern QString g_strEditedTcpName;
