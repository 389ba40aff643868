#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT handed to the event loop: `terminationRequested` is emitted on the thread
// that made this object, outside the signal handler.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};
