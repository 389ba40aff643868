#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

// One page of the options sheet. A page reads its settings when it is built; its OnInitDialog
// runs the first time it is shown, and only a page that was shown writes its settings on OK.
class COptionsPage : public QWidget
{
    Q_OBJECT

public:
    explicit COptionsPage(const QString& caption, QWidget* parent = nullptr);

    const QString& Caption() const { return m_caption; }
    bool WasShown() const { return m_bShown; }
    // Checks the fields when the page is left or the sheet confirmed; reports the first one out
    // of range and selects it.
    virtual bool Validate() { return true; }
    // Writes the page's settings; false when one of them could not be written.
    virtual bool OnOK() = 0;

protected:
    virtual void OnInitDialog() {}
    // Each time the page is shown.
    virtual void OnShowWindow() {}
    void showEvent(QShowEvent* event) override;

    // The number in `edit` when it lies within [low, high]; otherwise the range is reported, the
    // field selected, and false returned.
    static bool CheckRange(QLineEdit* edit, qint64 low, qint64 high);

private:
    QString m_caption;
    bool m_bShown = false;
};
