/*
 * Slides a skinned message window in from the taskbar's edge, keeps it there and slides it out
 * again. A skin must be loaded before ShowMessage, because its size sets the start position, the
 * distance and the number of steps. ShowMessage starts timer 1, which moves the window in; timer 2
 * measures the stay; timer 3 moves it out and ends in HideNotifier. m_nAnimStatus records the
 * phase, and a message that arrives in mid-cycle uses it to join the running animation instead of
 * starting another.
 */
#include "ui/frame/CTaskbarNotifier.h"

#include "ui/controls/FixedPictures.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <climits>

CTaskbarNotifier::CTaskbarNotifier(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("CTaskbarNotifier"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    for (int id = 1; id <= 3; ++id)
        connect(&m_timers[std::size_t(id)], &QTimer::timeout, this, [this, id] { OnTimer(id); });
    // ShowMessage calls this anew for each message, so a moved taskbar is noticed. Without a
    // primary screen both rectangles are empty, which counts as a taskbar at the bottom.
    m_areas = [](QRect& work, QRect& screen) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        work = primary ? primary->availableGeometry() : QRect();
        screen = primary ? primary->geometry() : QRect();
    };
}

CTaskbarNotifier::~CTaskbarNotifier() = default;

bool CTaskbarNotifier::CreatePopup(QWidget* owner)
{
    m_pWndParent = owner;
    setGeometry(0, 0, 0, 0);
    hide();
    return true;
}

void CTaskbarNotifier::SetFonts(const QString& face, int size, int normalStyle, int hoverStyle)
{
    const auto styled = [&](int style) {
        QFont font(face);
        // Sizes come in tenths of a point: 95 gives 9.5 points.
        font.setPointSizeF(size / 10.0);
        font.setWeight((style & kBold) ? QFont::Bold : QFont::Normal);
        font.setItalic(style & kItalic);
        font.setUnderline(style & kUnderline);
        return font;
    };
    m_myNormalFont = styled(normalStyle);
    m_myHoverFont = styled(hoverStyle);
}

void CTaskbarNotifier::SetColors(const QColor& normal, const QColor& hover)
{
    m_crNormalTextColor = normal;
    m_crHoverTextColor = hover;
    Repaint();
}

void CTaskbarNotifier::SetCaptionRect(const QRect& rect)
{
    m_rcText = rect;
}

bool CTaskbarNotifier::LoadSkin(int id, int red, int green, int blue)
{
    return LoadSkin(FixedPictures::Bitmap(id), red, green, blue);
}

bool CTaskbarNotifier::LoadSkin(const QImage& skin, int red, int green, int blue)
{
    // The old picture goes first, so after a failed load nothing but the text is painted; the size
    // fields keep their former values.
    m_biSkinBackground = QImage();
    if (skin.isNull())
        return false;
    m_biSkinBackground = skin.convertToFormat(QImage::Format_RGB32);
    m_nSkinWidth = skin.width();
    m_nSkinHeight = skin.height();
    m_rcText = QRect(0, 0, m_nSkinWidth, m_nSkinHeight);
    // A -1 in any component means no colour key. The key from rgb() has alpha 255, as have the
    // pixels of Format_RGB32, so whole pixel values can be compared when the window's shape is
    // cut.
    if (red != -1 && green != -1 && blue != -1) {
        // Built once here, not at every show.
        const QImage mask =
            m_biSkinBackground.createMaskFromColor(QColor(red, green, blue).rgb(), Qt::MaskInColor);
        setMask(QRegion(QBitmap::fromImage(mask)));
    }
    return true;
}

void CTaskbarNotifier::ShowMessage(const QString& text, unsigned show, unsigned stay, unsigned hide)
{
    m_strCaption = text;
    m_dwTimeToShow = show;
    m_dwTimeToStay = stay;
    m_dwTimeToHide = hide;

    QRect work;
    QRect screen;
    m_areas(work, screen);
    // The taskbar's side follows from what the work area lacks. On a 1920x1080 screen at 0,0, a
    // work area 1860 wide means right if it starts at 0 and left if it starts at 60. A height of
    // 1040 means top if it starts at 40, otherwise bottom; equal areas also give bottom.
    if (work.width() < screen.width())
        m_nTaskbarPlacement = work.left() == screen.left() ? kRight : kLeft;
    else if (work.height() < screen.height() && work.top() != screen.top())
        m_nTaskbarPlacement = kTop;
    else
        m_nTaskbarPlacement = kBottom;
    // Summed because QRect::right() and bottom() lie one pixel inside the edge.
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();

    // Texts and times above apply in every phase, but the step intervals are worked out from idle
    // alone, so a running slide keeps its speed.
    switch (m_nAnimStatus) {
    case kIdle: {
        const bool sideways = m_nTaskbarPlacement == kLeft || m_nTaskbarPlacement == kRight;
        // A skin narrower than one step still slides in one step.
        const unsigned steps = unsigned(
            std::max(1, (sideways ? m_nSkinWidth : m_nSkinHeight) / std::max(1, m_nIncrement)));
        // Time per step: a skin 100 high moved by 5 takes 20 steps, so 500 ms gives a tick every
        // 25 ms. A total below the number of steps gives 0, and the timer then fires as fast as
        // the event loop allows.
        m_dwShowEvents = m_dwTimeToShow / steps;
        m_dwHideEvents = m_dwTimeToHide / steps;
        switch (m_nTaskbarPlacement) {
        case kRight:
            m_nStartPosX = workRight;
            m_nStartPosY = workBottom - m_nSkinHeight;
            break;
        case kLeft:
            m_nStartPosX = work.x() - m_nSkinWidth;
            m_nStartPosY = workBottom - m_nSkinHeight;
            break;
        case kTop:
            m_nStartPosX = workRight - m_nSkinWidth;
            m_nStartPosY = work.y() - m_nSkinHeight;
            break;
        default:
            m_nStartPosX = workRight - m_nSkinWidth;
            m_nStartPosY = workBottom;
            break;
        }
        // Placed just outside the work area before it is shown, so it does not flash up at its
        // last position.
        m_nCurrentPosX = m_nStartPosX;
        m_nCurrentPosY = m_nStartPosY;
        Place();
        QWidget::show();
        m_nAnimStatus = kAppearing;
        StartTimer(1, m_dwShowEvents);
        break;
    }
    case kAppearing:
        Repaint();
        break;
    // Restarting the timer gives the new text its full stay, whatever was left of the old one.
    case kWaiting:
        Repaint();
        StartTimer(2, m_dwTimeToStay);
        break;
    // A window on its way out jumps back to its full position and waits again. Only the coordinate
    // that slides is reset, as the other has not changed.
    case kDisappearing:
        StopTimer(3);
        StartTimer(2, m_dwTimeToStay);
        m_nAnimStatus = kWaiting;
        switch (m_nTaskbarPlacement) {
        case kRight:
            m_nCurrentPosX = workRight - m_nSkinWidth;
            break;
        case kLeft:
            m_nCurrentPosX = work.x();
            break;
        case kTop:
            m_nCurrentPosY = work.y();
            break;
        default:
            m_nCurrentPosY = workBottom - m_nSkinHeight;
            break;
        }
        Place();
        Repaint();
        break;
    }
}

void CTaskbarNotifier::HideNotifier()
{
    StopTimer(1);
    StopTimer(2);
    StopTimer(3);
    setGeometry(0, 0, 0, 0);
    hide();
    m_nAnimStatus = kIdle;
}

void CTaskbarNotifier::OnTimer(int id)
{
    switch (id) {
    case 1: {
        m_nAnimStatus = kAppearing;
        bool moving = true;
        switch (m_nTaskbarPlacement) {
        // The test comes before the step: with height 100 and increment 5, twenty ticks move the
        // window and the next finds it at the end and starts the stay.
        case kBottom:
            moving = m_nCurrentPosY > m_nStartPosY - m_nSkinHeight;
            if (moving)
                m_nCurrentPosY -= m_nIncrement;
            break;
        case kTop:
            moving = m_nCurrentPosY - m_nStartPosY < m_nSkinHeight;
            if (moving)
                m_nCurrentPosY += m_nIncrement;
            break;
        case kRight:
            moving = m_nCurrentPosX > m_nStartPosX - m_nSkinWidth;
            if (moving)
                m_nCurrentPosX -= m_nIncrement;
            break;
        default:
            moving = m_nCurrentPosX - m_nStartPosX < m_nSkinWidth;
            if (moving)
                m_nCurrentPosX += m_nIncrement;
            break;
        }
        if (!moving) {
            StopTimer(1);
            StartTimer(2, m_dwTimeToStay);
            m_nAnimStatus = kWaiting;
        }
        Place();
        break;
    }
    case 2:
        // The timers repeat, so this one is stopped by hand to fire once per stay.
        StopTimer(2);
        StartTimer(3, m_dwHideEvents);
        break;
    case 3: {
        m_nAnimStatus = kDisappearing;
        bool moving = true;
        switch (m_nTaskbarPlacement) {
        case kBottom:
            moving = m_nCurrentPosY < m_nStartPosY;
            if (moving)
                m_nCurrentPosY += m_nIncrement;
            break;
        case kTop:
            moving = m_nCurrentPosY > m_nStartPosY;
            if (moving)
                m_nCurrentPosY -= m_nIncrement;
            break;
        case kRight:
            moving = m_nCurrentPosX < m_nStartPosX;
            if (moving)
                m_nCurrentPosX += m_nIncrement;
            break;
        default:
            moving = m_nCurrentPosX > m_nStartPosX;
            if (moving)
                m_nCurrentPosX -= m_nIncrement;
            break;
        }
        if (moving) {
            Place();
        } else {
            // Out of sight: hidden with size zero.
            HideNotifier();
        }
        break;
    }
    default:
        break;
    }
}

void CTaskbarNotifier::StartTimer(int id, unsigned ms)
{
    // QTimer takes an int; a larger unsigned value would turn negative without the cap.
    m_timers[std::size_t(id)].start(int(std::min<unsigned>(ms, unsigned(INT_MAX))));
}

void CTaskbarNotifier::StopTimer(int id)
{
    m_timers[std::size_t(id)].stop();
}

void CTaskbarNotifier::Place()
{
    setGeometry(m_nCurrentPosX, m_nCurrentPosY, m_nSkinWidth, m_nSkinHeight);
}

void CTaskbarNotifier::Repaint()
{
    // A hidden window needs no painting now: showing it later paints the current text and colours.
    if (isVisible())
        repaint();
}

void CTaskbarNotifier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_biSkinBackground.isNull())
        painter.drawImage(0, 0, m_biSkinBackground);
    // Font and colour both follow the hover flag, which enterEvent and leaveEvent flip before they
    // ask for a repaint.
    painter.setFont(m_bMouseIsOver ? m_myHoverFont : m_myNormalFont);
    painter.setPen(m_bMouseIsOver ? m_crHoverTextColor : m_crNormalTextColor);
    painter.drawText(m_rcText, Qt::AlignCenter | Qt::TextWordWrap, m_strCaption);
}

void CTaskbarNotifier::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_bMouseIsOver) {
        m_bMouseIsOver = true;
        Repaint();
    }
}

void CTaskbarNotifier::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_bMouseIsOver) {
        m_bMouseIsOver = false;
        Repaint();
    }
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event)
{
    // The event is still used after the signal, so a connected slot must not delete the notifier
    // directly; hiding it is fine.
    if (event->button() == Qt::LeftButton)
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}
