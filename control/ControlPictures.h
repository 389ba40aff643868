#pragma once

#include <QIcon>
#include <QImage>

// The control's pictures: a computer and a terminal joined by a cable above a folder. The cable
// is crossed out while the port is closed, the folder while the registrations file is.
namespace ControlPictures {

// Drawing states: bit 1 the port is open, bit 0 the registrations file is open.
enum State : short
{
    Nothing = 0,
    FileOnly = 1,
    PortOnly = 2,
    PortAndFile = 3
};

// The picture's resource number: 205, 203, 204 or 202.
int BitmapId(int state);
// 48 x 48 in 16 colours.
QImage Picture(int state);
QIcon Icon();

} // namespace ControlPictures
