#pragma once

#include "core/app/C_ZelComm2Doc.h"
#include "ui/frame/C_MainFrame.h"

// The main window over a new document, shown, as the program starts; false when the window or
// the document cannot be made.
inline bool ShowNewDocument(C_MainFrame& frame, C_ZelComm2Doc& doc)
{
    if (!frame.CreateMainWindow(doc) || !doc.OnNewDocument())
        return false;
    frame.ShowMainWindow();
    return true;
}
