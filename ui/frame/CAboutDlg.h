#pragma once

#include <QDialog>

// "About Tallyx": the program's version.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
