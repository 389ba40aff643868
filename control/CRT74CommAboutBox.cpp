/*
 * Assembles the dialog entirely in its constructor; the widgets are children of the dialog, so Qt
 * deletes them with it.
 */
#include "control/CRT74CommAboutBox.h"

#include "control/ControlPictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CRT74CommAboutBox::CRT74CommAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("1"));
    setWindowTitle(QStringLiteral("About RT74Comm Control"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(ControlPictures::Icon().pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("RT74Comm Control, Version 1.0"), this);
    text->setObjectName(QStringLiteral("text"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch 1 gives the text the spare width, while the button's 0 keeps it from growing.
    row->addWidget(text, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    // Constructed on the dialog, this layout is installed at once and takes ownership of the
    // parentless row.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
}
