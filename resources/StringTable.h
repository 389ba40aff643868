#pragma once

#include <QString>

// The program's texts by id, English built in. A loaded language library may replace them.
QString LoadString(int id);

// Replaces the built-in table for the texts a language library carries (empty: built-in only).
using StringSource = QString (*)(int id);
void SetStringSource(StringSource source);
