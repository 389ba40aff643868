#include "ui/controls/WindowPlacement.h"

#include "platform/Profile.h"

#include <QWidget>
#include <QtEndian>

#include <array>

namespace {

constexpr int kFields = WindowPlacement::kSize / 4;

} // namespace

QByteArray WindowPlacement::ToBytes() const
{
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
    placement.m_showState = window.isMaximized()   ? kMaximized
                            : window.isMinimized() ? kMinimized
                                                   : kNormal;
    placement.m_rectNormal =
        window.isMaximized() || window.isMinimized() ? window.normalGeometry() : window.geometry();
    return placement;
}

void WindowPlacement::ApplyTo(QWidget& window) const
{
    window.setGeometry(m_rectNormal);
    if (m_showState == kMaximized)
        window.showMaximized();
    else if (m_showState == kMinimized)
        window.showMinimized();
    else
        window.showNormal();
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
