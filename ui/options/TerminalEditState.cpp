/*
 * Defines the shared editing state, which starts with nothing being edited.
 */
#include "ui/options/TerminalEditState.h"

QStringList g_lstTcpNamesInUse;
bool g_bEditingTerminal = false;
QString g_strEditedTcpName;
