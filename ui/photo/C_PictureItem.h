#pragma once

#include "core/registrations/C_Registration.h"

#include <QImage>
#include <QString>

// One cell of the photograph grid. The picture is shared between copies and freed with the last.
struct C_PictureItem
{
    QString m_strName1;
    QString m_strName2;
    C_Registration m_reg;
    QImage m_pImage;
};
