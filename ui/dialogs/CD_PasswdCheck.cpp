/*
 * Compares the typed password with the stored one in m_strPassword and holds further tries back
 * while the shared throttle has time left. OnOK asks the throttle first, then PasswordStore, and
 * reports the outcome back to the throttle. WaitIfThrottled turns the remaining time into button
 * state and text, and a single-shot timer calls it again until nothing remains. The wait belongs
 * to the throttle, so reopening the prompt does not shorten it.
 */
#include "ui/dialogs/CD_PasswdCheck.h"

#include "core/passwords/PasswordStore.h"
#include "core/passwords/PasswordThrottle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

CD_PasswdCheck::CD_PasswdCheck(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Enter password"));
    m_entered = new QLineEdit(this);
    m_entered->setObjectName(QStringLiteral("1007"));
    m_entered->setEchoMode(QLineEdit::Password);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(m_ok, &QPushButton::clicked, this, &CD_PasswdCheck::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    m_waitText = new QLabel(this);
    m_waitText->setObjectName(QStringLiteral("wait"));
    // Room for the longest wait from the start: the prompt neither cuts the text nor jumps.
    m_waitText->setMinimumWidth(
        m_waitText->fontMetrics().horizontalAdvance(WaitText(true, kLongestWait)));
    QSizePolicy keep = m_waitText->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_waitText->setSizePolicy(keep);
    m_waitText->hide();
    connect(&m_wait, &QTimer::timeout, this, &CD_PasswdCheck::WaitIfThrottled);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_entered);
    layout->addWidget(m_waitText);
    layout->addLayout(buttons);
    setMinimumWidth(240);
    // A wait left by an earlier prompt must disable OK before this one is first shown.
    WaitIfThrottled();
}

void CD_PasswdCheck::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_entered->setFocus();
}

void CD_PasswdCheck::OnOK()
{
    PasswordThrottle& throttle = PasswordThrottle::Instance();
    // Asked again instead of relying on the disabled button, as the wait is not this dialog's own.
    // A try refused here is neither compared nor counted as a failure.
    if (throttle.Remaining().count() > 0) {
        WaitIfThrottled();
        return;
    }
    m_strEntered = m_entered->text();
    const bool accepted = PasswordStore::Accepts(m_strPassword, m_strEntered);
    // Emptied on both outcomes: the caller learns the result from exec() and finds no typed text
    // in the public member.
    m_strEntered.clear();
    if (accepted) {
        throttle.RecordSuccess();
        accept();
        return;
    }
    // Recorded before WaitIfThrottled, which reads the new remaining time; m_bMissed is set before
    // it too, as it picks the wording.
    throttle.RecordFailure();
    m_bMissed = true;
    m_entered->clear();
    m_entered->setFocus();
    WaitIfThrottled();
}

QString CD_PasswdCheck::WaitText(bool missed, qint64 seconds)
{
    // A prompt opened during the wait of an earlier one has had nothing typed yet.
    return missed ? tr("Wrong password. Please wait %1 s before the next try.").arg(seconds)
                  : tr("Please wait %1 s before the next try.").arg(seconds);
}

void CD_PasswdCheck::WaitIfThrottled()
{
    using std::chrono::milliseconds;
    const milliseconds left = PasswordThrottle::Instance().Remaining();
    if (left.count() <= 0) {
        m_waitText->hide();
        m_ok->setEnabled(true);
        return;
    }
    // The field stays open for typing; only the check waits, and the prompt says how long.
    const qint64 seconds = (left.count() + 999) / 1000;
    // Rounded up, so the text never shows 0 while OK is disabled: 2500 ms left shows 3 s, and the
    // timer fires after 2500 - 2000 = 500 ms, when 2 s is due.
    m_waitText->setText(WaitText(m_bMissed, seconds));
    m_waitText->show();
    m_ok->setEnabled(false);
    // Again when the shown number of seconds drops.
    m_wait.start(left - milliseconds((seconds - 1) * 1000));
}
