#pragma once

#include <QString>
#include <QWidget>

// The logo in the status bar: its text drawn embossed on the button face.
class KpnLogoPane : public QWidget
{
    Q_OBJECT

public:
    KpnLogoPane(const QString& text, QWidget* parent = nullptr);

    void SetLogoFont(const QString& face, int pixelHeight, bool bold, bool italic, bool underline);
    const QString& Text() const { return m_strText; }

    // At least the pane width of the original, and as wide as the text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strText;
};
