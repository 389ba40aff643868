#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// Keeps a second start of the program from running beside the first. The instance lock is taken
// at the very start; the activation channel is opened once the main window is shown.
class CInstanceChecker : public QObject
{
    Q_OBJECT
public:
    explicit CInstanceChecker(const QString& applicationName, QObject* parent = nullptr);
    ~CInstanceChecker() override;

    // "CInstanceChecker_MMF_" + the application name.
    QString MappingName() const;

    // Takes the instance lock; true when another live instance holds it.
    bool FindRunningInstance();
    // Asks the running instance to come to the front; true when it answered within `waitMs`.
    bool ActivateRunningInstance(int waitMs = 5000);
    // Starts answering activation requests; true when this process holds the instance lock.
    bool RegisterRunningInstance();

signals:
    // A second instance asked this one to come to the front.
    void activationRequested();

private:
    QString RuntimeFolder() const;
    QString ServerPath() const;

    QString m_applicationName;
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
    QLocalServer m_server;
};
