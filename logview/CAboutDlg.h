/*
 * A dialog without state, built whole in its constructor.
 */
#pragma once

#include <QDialog>

// Help > About TqxLogView.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
