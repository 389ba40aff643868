#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

// A small borderless popup that slides out of the screen edge where the taskbar lies, shows one
// short text over its skin for a while and slides back. The window takes the skin's outline; the
// text switches font and colour while the mouse is over it. Interface thread only.
class CTaskbarNotifier : public QWidget
{
    Q_OBJECT

public:
    enum State
    {
        kIdle = 0,
        kAppearing = 1,
        kWaiting = 2,
        kDisappearing = 3
    };
    enum Edge
    {
        kNone = 0,
        kTop = 1,
        kLeft = 2,
        kRight = 3,
        kBottom = 4
    };
    // Style bits of SetFonts.
    enum Style
    {
        kBold = 1,
        kItalic = 2,
        kUnderline = 4
    };
    // The work area (the screen without the taskbar) and the whole screen.
    using ScreenAreas = std::function<void(QRect& work, QRect& screen)>;

    explicit CTaskbarNotifier(QWidget* parent = nullptr);
    ~CTaskbarNotifier() override;

    // Remembers the owner; the window stays hidden with size zero until the first text.
    bool CreatePopup(QWidget* owner);
    // `size` in tenths of a point.
    void SetFonts(const QString& face, int size, int normalStyle, int hoverStyle);
    void SetColors(const QColor& normal, const QColor& hover);
    void SetCaptionRect(const QRect& rect);
    // The fixed bitmap `id` becomes the skin; the pixels of (red, green, blue) are cut out of the
    // window unless one of them is -1. False, the previous skin gone, when the bitmap is unknown.
    bool LoadSkin(int id, int red = -1, int green = -1, int blue = -1);
    bool LoadSkin(const QImage& skin, int red = -1, int green = -1, int blue = -1);
    // Times in milliseconds.
    void ShowMessage(const QString& text, unsigned show, unsigned stay, unsigned hide);
    void HideNotifier();

    // One tick of animation timer 1, 2 or 3.
    void OnTimer(int id);
    // Where the screen areas come from (tests); the primary screen by default.
    void SetScreenAreas(ScreenAreas areas) { m_areas = std::move(areas); }

    State AnimState() const { return m_nAnimStatus; }
    Edge TaskbarEdge() const { return m_nTaskbarPlacement; }
    QString Text() const { return m_strCaption; }
    QRect CaptionRect() const { return m_rcText; }
    const QFont& NormalFont() const { return m_myNormalFont; }
    QColor NormalColor() const { return m_crNormalTextColor; }
    // The running animation timer of `id`, for its interval.
    const QTimer& Timer(int id) const { return m_timers[std::size_t(id)]; }

signals:
    // A click on the notifier, for the owner.
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void StartTimer(int id, unsigned ms);
    void StopTimer(int id);
    void Place();
    void Repaint();

    QPointer<QWidget> m_pWndParent;
    QFont m_myNormalFont;
    QFont m_myHoverFont;
    QColor m_crNormalTextColor{133, 146, 181};
    QColor m_crHoverTextColor{10, 36, 106};
    QImage m_biSkinBackground;
    QRect m_rcText;
    int m_nSkinWidth = 0;
    int m_nSkinHeight = 0;
    QString m_strCaption;
    bool m_bMouseIsOver = false;
    State m_nAnimStatus = kIdle;
    unsigned m_dwTimeToShow = 0;
    unsigned m_dwTimeToStay = 0;
    unsigned m_dwTimeToHide = 0;
    unsigned m_dwShowEvents = 0;
    unsigned m_dwHideEvents = 0;
    int m_nStartPosX = 0;
    int m_nStartPosY = 0;
    int m_nCurrentPosX = 0;
    int m_nCurrentPosY = 0;
    Edge m_nTaskbarPlacement = kNone;
    int m_nIncrement = 2;
    // Index 1..3 are the animation timers; 0 is unused.
    std::array<QTimer, 4> m_timers;
    ScreenAreas m_areas;
};
