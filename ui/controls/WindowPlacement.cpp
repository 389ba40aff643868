/*
 * Turns a window's show state and normal rectangle into a fixed block of bytes and back, and puts
 * windows where their title bar can be reached. Save takes the placement from the window and hands
 * its bytes to the profile. Restore parses the stored bytes first and touches the window only when
 * they are valid. Every move goes through Place and so through KeepOnScreen, which copes with a
 * screen that has gone or shrunk since the save.
 */
#include "ui/controls/WindowPlacement.h"

#include "platform/Profile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

#include <array>

namespace {

constexpr int kFields = WindowPlacement::kSize / 4;
// The part of a frame's top strip that must lie on a screen for its title bar to be grabbed.
constexpr int kTitleHeight = 24;
constexpr int kTitleGrip = 60;

// Zero for a point inside the area, otherwise the squared gap to its nearest edge or corner. The
// squares are 64-bit so that far-off coordinates do not overflow.
qint64 DistanceSquared(const QRect& area, const QPoint& p)
{
    const qint64 dx = p.x() < area.left() ? area.left() - p.x() : qMax(0, p.x() - area.right());
    const qint64 dy = p.y() < area.top() ? area.top() - p.y() : qMax(0, p.y() - area.bottom());
    return dx * dx + dy * dy;
}

} // namespace

QByteArray WindowPlacement::ToBytes() const
{
    // Right and bottom are stored one past the last pixel, unlike QRect::right() and bottom():
    // left 100 with width 800 gives 900.
    const std::array<qint32, kFields> fields{kSize,
                                             0,
                                             m_showState,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             m_rectNormal.left(),
                                             m_rectNormal.top(),
                                             m_rectNormal.left() + m_rectNormal.width(),
                                             m_rectNormal.top() + m_rectNormal.height()};
    QByteArray bytes(kSize, '\0');
    for (int i = 0; i < kFields; ++i)
        qToLittleEndian<qint32>(fields[i], bytes.data() + 4 * i);
    return bytes;
}

bool WindowPlacement::FromBytes(const QByteArray& bytes)
{
    if (bytes.size() != kSize)
        return false;
    std::array<qint32, kFields> fields{};
    for (int i = 0; i < kFields; ++i)
        fields[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    // Undoes the exclusive edges: a stored right of 900 becomes 899, which with left 100 is again
    // 800 wide.
    const QRect rect(QPoint(fields[7], fields[8]), QPoint(fields[9] - 1, fields[10] - 1));
    if (fields[0] != kSize || rect.isEmpty())
        return false;
    m_showState = fields[2];
    m_rectNormal = rect;
    return true;
}

WindowPlacement WindowPlacement::Of(const QWidget& window)
{
    WindowPlacement placement;
    placement.m_showState = window.isMaximized() ? kMaximized : kNormal;
    // A minimised window keeps its own geometry; a maximised one only its normal one.
    if (window.isMaximized()) {
        placement.m_rectNormal = window.normalGeometry();
    } else {
        placement.m_rectNormal = ScreenRect(window);
    }
    return placement;
}

void WindowPlacement::ApplyTo(QWidget& window) const
{
    // The geometry is set before the state, so that a maximised window has this rectangle to go
    // back to.
    Place(window, m_rectNormal);
    if (m_showState == kMaximized)
        window.showMaximized();
    else
        window.showNormal();
}

QRect WindowPlacement::ScreenRect(const QWidget& window)
{
    return window.geometry();
}

void WindowPlacement::Place(QWidget& window, const QRect& rect)
{
    window.setGeometry(KeepOnScreen(rect));
}

QRect WindowPlacement::KeepOnScreen(const QRect& rect)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || rect.isEmpty())
        return rect;
    // The title bar lies above the window's inside.
    const QRect title(rect.left(), rect.top() - kTitleHeight, rect.width(), kTitleHeight);
    // A window narrower than the grip needs its whole width on the screen.
    const int grip = qMin(kTitleGrip, rect.width());
    for (const QScreen* screen : screens) {
        const QRect shown = screen->availableGeometry().intersected(title);
        if (shown.height() == kTitleHeight && shown.width() >= grip)
            return rect;
    }
    const QScreen* nearest = screens.front();
    for (const QScreen* screen : screens)
        if (DistanceSquared(screen->availableGeometry(), rect.center()) <
            DistanceSquared(nearest->availableGeometry(), rect.center()))
            nearest = screen;
    const QRect area = nearest->availableGeometry();
    // The height is cut to leave room for the title strip, which also keeps the lower bound of
    // each qBound below from passing its upper one. On an area of 1920 x 1040 at 0, 0, a window of
    // 800 x 600 at 2000, -50 moves to 1120, 24.
    QRect moved(rect.topLeft(), rect.size().boundedTo(area.size() - QSize(0, kTitleHeight)));
    moved.moveLeft(qBound(area.left(), moved.left(), area.left() + area.width() - moved.width()));
    moved.moveTop(qBound(area.top() + kTitleHeight, moved.top(),
                         area.top() + area.height() - moved.height()));
    return moved;
}

bool WindowPlacement::Save(const QWidget& window, const QString& key)
{
    return Profile::WriteBinary(QStringLiteral("Settings"), key, Of(window).ToBytes());
}

bool WindowPlacement::Restore(QWidget& window, const QString& key)
{
    WindowPlacement placement;
    if (!placement.FromBytes(Profile::GetBinary(QStringLiteral("Settings"), key)))
        return false;
    placement.ApplyTo(window);
    return true;
}
