#pragma once

#include <QEvent>
#include <QString>

// A process-wide event type per name: the same name always gives the same type.
// Returns QEvent::None when no more types can be registered.
QEvent::Type RegisteredMessage(const QString& name);
