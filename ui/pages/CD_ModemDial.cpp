/*
 * Runs the dialling dialog, whose single visible button both starts and cancels a call through the
 * page. OnDial chooses between the two by m_bDialling. Each call into the page may delete the
 * dialog before it returns, so a QPointer is checked before members are touched again.
 */
#include "ui/pages/CD_ModemDial.h"

#include "ui/pages/ModemDialPage.h"

#include "resources/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// With this default level the debug lines stay silent until logging rules enable the category.
Q_LOGGING_CATEGORY(lcTrace, "tallyx.trace", QtWarningMsg)

} // namespace

CD_ModemDial::CD_ModemDial(ModemDialPage* page, QWidget* parent) : QDialog(parent), m_page(page)
{
    setWindowTitle(tr("Dialing"));
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("1107"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("1106"));
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(3 * m_status->fontMetrics().height());
    m_dial = new QPushButton(tr("Dial"), this);
    m_dial->setObjectName(QStringLiteral("1108"));
    m_dial->setDefault(true);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("2"));
    close->hide();
    connect(m_dial, &QPushButton::clicked, this, &CD_ModemDial::OnDial);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_dial);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_number);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    setMinimumWidth(280);

    show();
    m_number->setFocus();
}

void CD_ModemDial::ShowData()
{
    m_number->setText(m_strNumber);
    m_status->setText(m_strStatus);
}

void CD_ModemDial::TakeData()
{
    m_strNumber = m_number->text();
    m_strStatus = m_status->text();
}

void CD_ModemDial::OnDial()
{
    TakeData();
    if (!m_bDialling) {
        // Flag, caption and status are set before Dial, because the page may answer within the
        // call and work on the same members.
        m_bDialling = true;
        m_dial->setText(LoadString(148));
        m_number->setEnabled(false);
        m_strStatus = LoadString(150).replace(QStringLiteral("%s"), m_strNumber);
        // The page may answer at once and remove the dialog.
        const QPointer<CD_ModemDial> alive(this);
        m_page->Dial(m_strNumber);
        // Shows the status set above, or a newer one that the page wrote during the call.
        if (alive)
            ShowData();
        return;
    }
    m_bDialling = false;
    m_dial->setText(LoadString(149));
    m_number->setEnabled(true);
    m_strStatus.clear();
    // CancelDial may remove the dialog as well, and then the rest of the clean-up must not run.
    const QPointer<CD_ModemDial> alive(this);
    m_page->CancelDial();
    if (!alive)
        return;
    m_page->DialDialogClosed();
    qCDebug(lcTrace) << "Unisten Dial dijalog klikom na Cancel";
    // Nothing may reach the dialog any more: the page has dropped it, and a second press finds
    // the button gone.
    m_dial->setEnabled(false);
    hide();
    // Deletion waits for the event loop, since this code still runs inside the click signal of a
    // child button.
    deleteLater();
}
