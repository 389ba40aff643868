#include "ui/controls/RepaintPacer.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int FrameMs(const QWidget& widget)
{
    const QScreen* screen = widget.screen();
    const qreal rate = screen ? screen->refreshRate() : 0;
    return rate > 0 ? std::clamp(int(std::lround(1000.0 / rate)), 5, 100) : 16;
}

} // namespace

RepaintPacer::RepaintPacer(QWidget* widget) : QObject(widget), m_widget(widget)
{
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &RepaintPacer::EndFrame);
}

void RepaintPacer::Hold()
{
    if (ShowNow() || m_bHeld)
        return;
    // Updates asked for until the frame ends are dropped; enabling them again repaints the
    // whole widget once.
    m_bHeld = true;
    m_widget->setUpdatesEnabled(false);
}

bool RepaintPacer::ShowNow()
{
    // A frame whose time is up while the thread was busy is over, though its timer has not been
    // seen yet.
    if (m_frame.isActive() && m_frame.remainingTime() == 0) {
        m_frame.stop();
        EndFrame();
    }
    if (m_frame.isActive()) {
        m_bPending = true;
        return false;
    }
    m_frame.start(FrameMs(*m_widget));
    return true;
}

void RepaintPacer::EndFrame()
{
    if (!m_bPending)
        return;
    m_bPending = false;
    // What is painted now opens the next frame.
    m_frame.start(FrameMs(*m_widget));
    if (m_bHeld) {
        m_bHeld = false;
        m_widget->setUpdatesEnabled(true);
    }
    emit Released();
}
