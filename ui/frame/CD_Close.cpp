/*
 * Builds a frameless 18-point label and shows it without an event loop of its own, so the caller
 * carries on while the notice stays up.
 */
#include "ui/frame/CD_Close.h"

#include <QLabel>
#include <QVBoxLayout>

CD_Close::CD_Close(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    auto* text = new QLabel(tr("Tallyx is closing !"), this);
    QFont font = text->font();
    font.setPointSize(18);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    text->setMargin(8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    show();
    raise();
}
