/*
 * Asks for confirmation before the time is sent to all controllers, while a timer keeps the
 * displayed clock current. The constructor builds the controls, fills the clock once and starts
 * the timer, whose ticks then run ShowClock. The dialog sends nothing itself: it only ends as
 * accepted or rejected.
 */
#include "ui/pages/CD_SetTimeAll.h"

#include "core/terminals/ClockText.h"

#include "platform/Clock.h"
#include "resources/StringTable.h"
#include "ui/controls/FontUnits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

CD_SetTimeAll::CD_SetTimeAll(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Set time"));
    m_clock = new QLabel(this);
    m_clock->setObjectName(QStringLiteral("1156"));
    auto* question = new QLabel(tr("Are you sure you wish to send current time to all "
                                   "controllers connected through COM port?"),
                                this);
    question->setWordWrap(true);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* clockRow = new QHBoxLayout;
    clockRow->addWidget(new QLabel(tr("Current time:"), this));
    clockRow->addWidget(m_clock, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The width of the original dialog at this font; the question wraps within it.
    setMinimumWidth(FontUnits::DialogX(this, 172));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(clockRow);
    layout->addWidget(question);
    layout->addLayout(buttons);

    // Fills the label at once; otherwise it would stay empty until the first tick, a second later.
    ShowClock();
    // A member: it stops when the dialog goes.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CD_SetTimeAll::ShowClock);
    m_timer.start();
    ok->setFocus();
}

void CD_SetTimeAll::ShowClock()
{
    // Reads the clock afresh on each tick instead of adding a second, so late or dropped ticks do
    // not add up to an error. m_strClock keeps the text last shown.
    m_strClock = FormatClockText(Clock::Now(), LoadString(166));
    m_clock->setText(m_strClock);
}
