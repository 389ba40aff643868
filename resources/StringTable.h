#pragma once

#include <QString>

// The program's texts by id: the English ones built in, or their translation when a language
// library is loaded.
QString LoadString(int id);
