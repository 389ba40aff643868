/*
 * Shows the start-up splash and its status line while the start-up keeps the interface thread
 * busy. The constructor shows the window itself, SetText paints each step at once, and Finish arms
 * the close that also deletes the object.
 */
#include "ui/frame/CD_Start.h"

#include "ui/controls/FixedPictures.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

CD_Start::CD_Start(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName("193");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(443, 260);
    setStyleSheet("CD_Start { background: #1f3a5f; }");

    auto* title = new QLabel(QStringLiteral("Tallyx"), this);
    title->setStyleSheet("color: white; font-size: 28pt; font-weight: bold;");
    title->setAlignment(Qt::AlignCenter);

    m_status = new QLabel(this);
    m_status->setObjectName("1118");
    m_status->setStyleSheet("background: rgb(255, 255, 204); color: black; padding: 1px 4px;");

    // A language library may bring the background picture, which then carries the title.
    const QImage splash = FixedPictures::Bitmap(FixedPictures::kSplash);
    if (!splash.isNull()) {
        auto* background = new QLabel(this);
        background->setObjectName("197");
        // Stretched to the fixed 443 x 260 set above, without keeping the picture's proportions.
        // Being created last, the label would cover the status line if it were not lowered.
        background->setPixmap(QPixmap::fromImage(splash).scaled(size()));
        background->setGeometry(rect());
        background->lower();
        title->hide();
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 12);
    layout->addWidget(title, 1);
    layout->addWidget(m_status);

    show();
    raise();
}

void CD_Start::SetText(const QString& text)
{
    if (m_status) {
        m_status->setText(text);
        // Painted here because the event loop may not run until the start-up is over. User input
        // is held back, so a click cannot start a command halfway through.
        m_status->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Blocks the interface thread, so ten steps add a second to the start-up. It touches no
    // member, as the splash may be gone by now.
    QThread::msleep(100);
}

void CD_Start::Finish()
{
    // A close armed by an earlier Finish (a second start-up reuses the splash) may delete the
    // splash inside SetText's event processing.
    const QPointer<CD_Start> self(this);
    SetText(tr("Starting finished !"));
    if (self)
        QTimer::singleShot(500, this, &QWidget::close);
}
