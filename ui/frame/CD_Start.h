#pragma once

#include <QDialog>

class QLabel;

// The start-up splash. Shows the step the start-up is at; deletes itself half a second after
// Finish, so holders keep it in a QPointer.
class CD_Start : public QDialog
{
    Q_OBJECT
public:
    explicit CD_Start(QWidget* parent = nullptr);

    // Shows the text as the status line, then waits 100 ms so that it can be read.
    void SetText(const QString& text);
    // "Starting finished !", then the splash goes.
    void Finish();

private:
    QLabel* m_status = nullptr;
};
