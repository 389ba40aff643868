/*
 * Turns Qt's show event into a first-show hook and an every-show hook for derived pages, and gives
 * them a shared range check for number fields.
 */
#include "ui/options/COptionsPage.h"

#include "platform/MessageBox.h"

#include <QLineEdit>

COptionsPage::COptionsPage(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption)
{
}

void COptionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set before the call, so OnInitDialog runs once and ahead of the first OnShowWindow.
    if (!m_bShown) {
        m_bShown = true;
        OnInitDialog();
    }
    OnShowWindow();
}

bool COptionsPage::CheckRange(QLineEdit* edit, qint64 low, qint64 high)
{
    bool ok = false;
    // Empty or non-numeric text leaves ok false and is reported like a number out of range.
    const qint64 value = edit->text().trimmed().toLongLong(&ok);
    if (ok && value >= low && value <= high)
        return true;
    MessageBox::Show(tr("Please enter an integer between %1 and %2.").arg(low).arg(high),
                     MessageBox::Icon::Warning);
    edit->setFocus();
    edit->selectAll();
    return false;
}
