#include "ui/view/RegistrationTable.h"

#include <QHeaderView>
#include <QScrollBar>

#include <array>
#include <utility>

// A scroll bar that can be held while the list changes. A registration's row and the oldest row
// it pushes out move it there and back in one turn of the events: it is repainted once that turn
// is through, and only when it no longer looks as it was painted.
class RegistrationTable::ScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    // Until the events run again.
    void Hold()
    {
        if (std::exchange(m_bHeld, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bHeld = false;
                if (State() != m_painted)
                    QScrollBar::sliderChange(SliderRangeChange);
            },
            Qt::QueuedConnection);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (!m_bHeld)
            QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        m_painted = State();
        QScrollBar::paintEvent(event);
    }

private:
    std::array<int, 4> State() const { return {minimum(), maximum(), value(), pageStep()}; }

    bool m_bHeld = false;
    std::array<int, 4> m_painted{};
};

RegistrationTable::RegistrationTable(QWidget* parent)
    : QTableView(parent), m_pScrollBar(new ScrollBar(Qt::Vertical, this))
{
    setVerticalScrollBar(m_pScrollBar);
}

void RegistrationTable::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // Connected after the view's own handlers: they have seen the change when these run.
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex& parent, int first, int) {
                if (!parent.isValid())
                    RowsAboutToChange(first, true);
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int) {
                if (!parent.isValid())
                    RowsAboutToChange(first, false);
            });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsChanged(first, last, true); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { RowsChanged(first, last, false); });
}

void RegistrationTable::RowsAboutToChange(int first, bool inserted)
{
    if (m_bMoving || !isVisible() || !viewport()->updatesEnabled())
        return;
    // Only rows coming at the end or going at the start leave the others as they are.
    if (inserted ? first != model()->rowCount() : first != 0)
        return;
    // A layout still pending is done first, as the view does it.
    executeDelayedItemsLayout();
    const int top = rowAt(0);
    if (top < 0)
        return;
    m_anchor = model()->index(top, 0);
    m_nAnchorY = rowViewportPosition(top);
    m_bMoving = true;
    m_pScrollBar->Hold();
    m_bRepaint = false;
}

void RegistrationTable::RowsChanged(int first, int last, bool inserted)
{
    if (!m_bMoving)
        return;
    executeDelayedItemsLayout();
    m_bMoving = false;
    QWidget* port = viewport();
    if (!port->updatesEnabled())
        return;
    if (m_bRepaint || !m_anchor.isValid()) {
        port->update();
        return;
    }
    port->scroll(0, rowViewportPosition(m_anchor.row()) - m_nAnchorY);
    if (inserted) {
        const int top = rowViewportPosition(first);
        const int bottom = rowViewportPosition(last) + rowHeight(last);
        port->update(0, top, port->width(), bottom - top);
    }
    m_anchor = QPersistentModelIndex();
}

void RegistrationTable::doItemsLayout()
{
    if (!m_bMoving) {
        QTableView::doItemsLayout();
        return;
    }
    // The view's layout without its repaint of every row.
    updateGeometries();
    if (!verticalHeader()->updatesEnabled())
        verticalHeader()->setUpdatesEnabled(true);
}

void RegistrationTable::scrollContentsBy(int dx, int dy)
{
    if (!m_bMoving || dx != 0) {
        m_bRepaint = m_bMoving;
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    FollowScrollBar();
}

void RegistrationTable::FollowScrollBar()
{
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() == ScrollPerPixel)
        verticalHeader()->setOffset(bar->value());
    else if (bar->maximum() > 0 && bar->value() == bar->maximum())
        verticalHeader()->setOffsetToLastSection();
    else
        verticalHeader()->setOffsetToSectionPosition(bar->value());
}
