#pragma once

#include <QString>

// The widget, named by its resource number so that tests and the layout checks can find it.
template <typename T>
T* Named(T* widget, const char* id)
{
    widget->setObjectName(QString::fromLatin1(id));
    return widget;
}
