/*
 * Hands out one Qt event type per name from a mutex-guarded table. A failed registration is not
 * stored, so a later call tries again.
 */
#include "platform/RegisteredMessage.h"

#include <QHash>
#include <QMutex>

QEvent::Type RegisteredMessage(const QString& name)
{
    static QMutex lock;
    static QHash<QString, QEvent::Type> types;
    QMutexLocker locker(&lock);
    auto it = types.constFind(name);
    if (it != types.constEnd())
        return *it;
    const int type = QEvent::registerEventType();
    if (type < 0)
        return QEvent::None;
    types.insert(name, QEvent::Type(type));
    return QEvent::Type(type);
}
