#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

// The list of the latest registrations. Rows come at its end and go at its start; instead of
// repainting every row on screen for each, the rows already painted are moved as far as they
// moved in the list, and only what is new is painted.
class RegistrationTable : public QTableView
{
    Q_OBJECT

public:
    explicit RegistrationTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
    class ScrollBar;

    void RowsAboutToChange(int first, bool inserted);
    void RowsChanged(int first, int last, bool inserted);
    // The header's offset for the scroll bar's value, as the view sets it when it scrolls.
    void FollowScrollBar();

    // A change at an end of the list is under way: nothing on screen moves until it is through.
    bool m_bMoving = false;
    // Moved sideways meanwhile: everything is painted again.
    bool m_bRepaint = false;
    // The top row on screen before the change, and where it was.
    QPersistentModelIndex m_anchor;
    int m_nAnchorY = 0;
    ScrollBar* m_pScrollBar;
};
