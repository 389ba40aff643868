/*
 * Asks a yes or no question before a time is sent, and leaves the sending to the caller, who reads
 * the dialog's result.
 */
#include "ui/pages/CD_SendDateTime.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CD_SendDateTime::CD_SendDateTime(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Send PC date and time"));
    m_staticText.setObjectName(QStringLiteral("1004"));
    // A member with a parent: it is destroyed before the QDialog base, which removes it from the
    // child list, so it is not deleted twice.
    m_staticText.setParent(this);

    m_no = new QPushButton(tr("NO"), this);
    m_no->setObjectName(QStringLiteral("2"));
    m_no->setDefault(true);
    auto* yes = new QPushButton(tr("YES"), this);
    yes->setObjectName(QStringLiteral("1"));
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_no);
    buttons->addWidget(yes);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(&m_staticText, 1);
    layout->addLayout(buttons);
}

void CD_SendDateTime::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A focused push button takes over as the default in a QDialog, so focus on NO at each showing
    // keeps Enter on NO.
    m_no->setFocus();
}
