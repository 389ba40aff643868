#pragma once

#include <QIcon>

// The program's icon, in every size it is drawn in; also the notification area's and the free
// windows' icon.
QIcon ProgramIcon();
