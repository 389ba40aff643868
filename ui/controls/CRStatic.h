#pragma once

#include <QString>
#include <QWidget>

#include <array>

// Four large lines of text, centred: the first two blue (the terminal's clock), the last two red
// (the PC's).
class CRStatic : public QWidget
{
    Q_OBJECT

public:
    explicit CRStatic(QWidget* parent = nullptr);

    void SetLine(int index, const QString& text);
    QString Line(int index) const;

    // As wide as the widest line and as tall as the four.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, 4> m_strLines;
};
