#pragma once

#include <QObject>

// Dialogs are answered or closed, never minimised or maximised: while it lives, every dialog of the
// process that leaves its title bar to the defaults asks the window manager for only its close
// button there.
class DialogTitleButtons : public QObject
{
    Q_OBJECT

public:
    explicit DialogTitleButtons(QObject* application);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The flags a dialog with these is shown with.
    static Qt::WindowFlags For(Qt::WindowFlags flags);
};
