#pragma once

#include <QString>

// The control library's own texts by id (its ids overlap the program's table).
QString LoadControlString(int id);
