#pragma once

#include <QBrush>
#include <QColor>
#include <QLineEdit>

// A status field whose text colour the program sets (a target's field turns red while the
// target is offline) on a fixed button-face background, showing the arrow cursor.
class CEditEx : public QLineEdit
{
    Q_OBJECT

public:
    explicit CEditEx(QWidget* parent = nullptr);

    // Returns the previous text colour; the field repaints in the new one.
    QColor SetTextColour(const QColor& colour);
    QColor BackgroundColour() const { return m_crBackground; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyColours();

    QBrush m_brBackground;
    QColor m_crBackground;
    QColor m_crText;
};
