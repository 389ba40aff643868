/*
 * Shows a count that its owner drives: the owner sets m_strCount, then calls UpdateCount, since
 * the dialog has no timer of its own.
 */
#include "ui/frame/CD_DelayStart.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CD_DelayStart::CD_DelayStart(QWidget* parent) : QDialog(parent)
{
    setObjectName("218");
    setWindowTitle(tr("TallyX - Delayed Start"));
    m_count = new QLabel(QStringLiteral("0"), this);
    m_count->setObjectName("1144");
    m_count->setAlignment(Qt::AlignCenter);
    auto* startNow = new QPushButton(tr("Start now"), this);
    startNow->setObjectName("2");
    startNow->setDefault(true);
    connect(startNow, &QPushButton::clicked, this, &CD_DelayStart::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_count);
    layout->addWidget(startNow, 0, Qt::AlignHCenter);
    setFixedWidth(280);
}

void CD_DelayStart::UpdateCount()
{
    m_count->setText(m_strCount);
}

// The flag is set before the base call hides the dialog, so code that reacts to the close already
// finds it at 1.
void CD_DelayStart::reject()
{
    m_bCancelled = 1;
    QDialog::reject();
}
