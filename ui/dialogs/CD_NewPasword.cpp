/*
 * Takes a password typed twice and hands it over only when both texts match. OnOK copies the
 * fields, compares them, and either sets the result and accepts or clears everything for another
 * try. The caller should read m_strResult, which is empty unless a pair has matched.
 */
#include "ui/dialogs/CD_NewPasword.h"

#include "platform/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CD_NewPasword::CD_NewPasword(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Set Password"));
    m_new = new QLineEdit(this);
    m_new->setObjectName(QStringLiteral("1007"));
    m_confirm = new QLineEdit(this);
    m_confirm->setObjectName(QStringLiteral("1008"));
    for (QLineEdit* edit : {m_new, m_confirm}) {
        // Both fields share one length limit, so a long password is cut alike in each and still
        // matches.
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kMaxLength);
    }
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(ok, &QPushButton::clicked, this, &CD_NewPasword::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("New password"), this));
    layout->addWidget(m_new);
    layout->addWidget(new QLabel(tr("Confirm password"), this));
    layout->addWidget(m_confirm);
    layout->addLayout(buttons);
}

void CD_NewPasword::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_new->setFocus();
}

void CD_NewPasword::OnOK()
{
    m_strNew = m_new->text();
    m_strConfirm = m_confirm->text();
    if (m_strNew == m_strConfirm) {
        // Set before accept(), so that the result is ready when exec() returns.
        m_strResult = m_strNew;
        accept();
        return;
    }
    // The mismatched texts are dropped before the message, which may stay open for long.
    m_strNew.clear();
    m_strConfirm.clear();
    MessageBox::Show(tr("Sifre su razlicite !"));
    m_new->clear();
    m_confirm->clear();
    m_new->setFocus();
}
