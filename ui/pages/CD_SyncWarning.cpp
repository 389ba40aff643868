/*
 * Shows a fixed warning about synchronising the controllers' clock with the PC's, with one button
 * to acknowledge it. The constructor does all the work: it builds an icon and heading row, the
 * text and the button row, and stacks them. The button accepts the dialog, while Esc rejects it as
 * in any QDialog, so a caller can tell the two apart.
 */
#include "ui/pages/CD_SyncWarning.h"

#include "ui/controls/FontUnits.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CD_SyncWarning::CD_SyncWarning(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Warning"));
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("1135"));
    // Icon size and picture both come from the widget's style, so they match the message boxes of
    // the platform.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
    auto* heading = new QLabel(tr("WARNING!!!"), this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_text = new QLabel(tr("If you choose to periodically synchronise your controller's "
                           "clock with your PC's, be absolutely sure that your PC's "
                           "clock works correctly. Otherwise, you can easily cause many "
                           "problems for your fellow employees."),
                        this);
    m_text->setObjectName(QStringLiteral("1136"));
    m_text->setWordWrap(true);
    auto* understand = new QPushButton(tr("I understand"), this);
    understand->setObjectName(QStringLiteral("1"));
    understand->setDefault(true);
    connect(understand, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    auto* headingColumn = new QVBoxLayout;
    headingColumn->addWidget(heading);
    headingColumn->addWidget(line);
    // The stretch gives the spare width to the heading and its line, and the icon keeps its own
    // size.
    top->addLayout(headingColumn, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(understand);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text);
    layout->addLayout(bottom);
    // The text wraps, so this minimum sets how wide the dialog starts, and a longer translation
    // makes it taller.
    setMinimumWidth(FontUnits::DialogX(this, 186));
    understand->setFocus();
}
