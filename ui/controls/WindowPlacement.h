#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

class QWidget;

// A free window's position as the 44-byte value kept in "Settings": eleven little-endian 32-bit
// integers: length (44), flags (0), show state (1 normal, 2 minimised, 3 maximised), minimised
// position x, y and maximised position x, y (both -1, -1: not kept), and the normal rectangle
// left, top, right, bottom.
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

    static WindowPlacement Of(const QWidget& window);
    // Moves and shows the window as the placement says.
    void ApplyTo(QWidget& window) const;

    // Writes the window's placement to "Settings" `key`.
    static bool Save(const QWidget& window, const QString& key);
    // Applies "Settings" `key` and shows the window; false, nothing done, when it holds no valid
    // placement.
    static bool Restore(QWidget& window, const QString& key);

    int m_showState = kNormal;
    QRect m_rectNormal;
};
