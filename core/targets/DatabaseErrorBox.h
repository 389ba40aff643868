#pragma once

#include "platform/DbError.h"

#include <QString>
#include <QStringList>

// The database error box, string 1001, filled with where the error met us, its source, its
// description and the meaning of its code.
namespace DatabaseErrorBox {

QString Text(const QString& where, const DbError& error);

// Modal on the interface thread; from any other thread it is posted to the interface thread and
// this call does not wait. While a Deferral lives on the calling thread the box is held back.
void Show(const QString& where, const DbError& error);

// Holds the boxes of this thread back until it ends, so that no box runs its event loop while a
// lock is held (a writer's lock: the box's loop could otherwise call into the same writer).
class Deferral
{
public:
    Deferral();
    ~Deferral();
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;

private:
    friend void Show(const QString&, const DbError&);
    QStringList m_texts;
    Deferral* m_outer;
};

} // namespace DatabaseErrorBox
