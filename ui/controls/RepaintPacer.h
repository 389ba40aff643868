#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Paints a widget at most once a frame of its screen: the first change of a frame is painted as
// usual, later ones in the same frame are painted together when it ends, however many
// registrations made them.
class RepaintPacer : public QObject
{
    Q_OBJECT

public:
    explicit RepaintPacer(QWidget* widget);

    // The widget changed. Past the frame's first change its painting is held until the frame
    // ends.
    void Hold();
    // For a widget that moves its data into its controls itself: true when it may do so now;
    // otherwise Released asks for it when the frame ends.
    bool ShowNow();
    // Painting is held until the frame ends.
    bool Held() const { return m_bHeld; }

signals:
    // The frame ended with changes held back; the widget paints again.
    void Released();

private:
    void EndFrame();

    QWidget* m_widget;
    QTimer m_frame;
    bool m_bPending = false;
    bool m_bHeld = false;
};
