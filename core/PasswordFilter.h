#pragma once

#include <QString>

// The connection text with the value of every Password and Pwd attribute (names compared without
// regard to case) left empty; everything else stays as written. For texts that are shown or
// logged.
QString HidePasswordValues(const QString& connectionText);
