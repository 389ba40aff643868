#pragma once

#include "control/RT74Comm2Interface.h"

#include <QString>

class QWidget;

// The host's side of creating the control by its class identifier: the library named by the
// class entry (ClassRegistry), else libRT74Comm2.so in the program folder.
class RT74Comm2Loader
{
public:
    // The library that serves `clsid`; empty when none is registered and none is in the program
    // folder.
    static QString LibraryFor(const QString& clsid = QString::fromLatin1(RT74Comm2Id::Clsid));

    // A new control as a child of `parent` (which owns it), or nullptr with the reason in
    // *error. The library stays loaded for the rest of the process.
    static _DRT74Comm2* Create(QWidget* parent, QString* error = nullptr,
                               const QString& clsid = QString::fromLatin1(RT74Comm2Id::Clsid));
};
