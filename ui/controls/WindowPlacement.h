#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

class QWidget;

// A free window's position as the 44-byte value kept in "Settings": eleven little-endian 32-bit
// integers: length (44), flags (0), show state (1 normal, 2 minimised, 3 maximised), minimised
// position x, y and maximised position x, y (both -1, -1: not kept), and the normal rectangle
// left, top, right, bottom, of the window's inside (its frame and title bar lie around it).
class WindowPlacement
{
public:
    static constexpr int kSize = 44;
    enum ShowState
    {
        kNormal = 1,
        kMinimized = 2,
        kMaximized = 3
    };

    QByteArray ToBytes() const;
    // False, leaving the placement as it was, for a value of another size or an empty rectangle.
    bool FromBytes(const QByteArray& bytes);

    // A minimised window is kept as a normal one, so that it comes back at the next start.
    static WindowPlacement Of(const QWidget& window);
    // Moves and shows the window as the placement says (a minimised one normally), onto the
    // nearest screen when its title bar would lie off every screen.
    void ApplyTo(QWidget& window) const;

    // The window's inside on the screen.
    static QRect ScreenRect(const QWidget& window);
    // Puts the window's inside at the rectangle, moved onto the nearest screen when its title
    // bar would lie off every screen.
    static void Place(QWidget& window, const QRect& rect);
    // The rectangle, moved (and cut to the screen's size) onto the nearest screen when the strip
    // above it, where the title bar is, is not wholly on one screen.
    static QRect KeepOnScreen(const QRect& rect);

    // Writes the window's placement to "Settings" `key`.
    static bool Save(const QWidget& window, const QString& key);
    // Applies "Settings" `key` and shows the window; false, nothing done, when it holds no valid
    // placement.
    static bool Restore(QWidget& window, const QString& key);

    int m_showState = kNormal;
    QRect m_rectNormal;
};
