#pragma once

#include <QIcon>
#include <QImage>

// The program's fixed bitmaps and icons by their resource id, drawn in code or shipped as files;
// the current language library may carry its own copy of any of them.
namespace FixedPictures {

constexpr int kTerminal = 216;     // 150 x 135: shown for action code 15
constexpr int kSilhouette = 217;   // 188 x 235: the employee has no photograph
constexpr int kQuestion = 211;     // 48 x 48: the lookup failed
constexpr int kNotifierSkin = 204; // 100 x 70, white around its rounded shape
constexpr int kIdleDots = 223;     // 26 x 13: green dot, red dot on grey (192, 192, 192)
constexpr int kLampBusy = 153;     // 13 x 13: green lamp, a network request is served
constexpr int kLampIdle = 154;     // 13 x 13: grey lamp
constexpr int kTrayIcon = 193;     // 16 x 16: the notification-area icon
constexpr int kFrameIcon = 128;    // 32 x 32: the program's windows
constexpr int kSplash = 197;       // the start-up dialog's background; none built in

// The language library's picture of that id, else the built-in one; a null image for an id
// that has none.
QImage Bitmap(int id);
// An icon (kTrayIcon, kFrameIcon): the language library's picture, else the program's icon in
// every size it ships.
QIcon Icon(int id);

} // namespace FixedPictures
