#pragma once

#include <QSize>
#include <QWidget>

class QLabel;

// A label whose text changes often (with every registration). Its layout sees this holder,
// which asks for what the label asks for; a new text that asks for the same size runs no
// layout of the window, and only the label is repainted.
class SteadyLabel : public QWidget
{
    Q_OBJECT

public:
    explicit SteadyLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void SetText(const QString& text);
    QLabel* Label() const { return m_label; }

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimum; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tells the layout when the label asks for another size.
    void Refit();

    QLabel* m_label;
    QSize m_hint;
    QSize m_minimum;
};
