#pragma once

#include <QImage>

// The program's fixed bitmaps by their resource id, drawn once in code.
namespace FixedPictures {

constexpr int kTerminal = 216;     // 150 x 135: shown for action code 15
constexpr int kSilhouette = 217;   // 188 x 235: the employee has no photograph
constexpr int kQuestion = 211;     // 48 x 48: the lookup failed
constexpr int kNotifierSkin = 204; // 100 x 70, white around its rounded shape
constexpr int kIdleDots = 223;     // 26 x 13: green dot, red dot on grey (192, 192, 192)

// A null image for any other id.
QImage Bitmap(int id);

} // namespace FixedPictures
