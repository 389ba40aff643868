#include "ui/controls/ProgramIcon.h"

// The icons live in a static library: its resources are registered by hand.
static void InitIconResources()
{
    Q_INIT_RESOURCE(icons);
}

QIcon ProgramIcon()
{
    InitIconResources();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tallyx-%1.png").arg(size), QSize(size, size));
    return icon;
}
