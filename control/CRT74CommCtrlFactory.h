#pragma once

#include "control/RT74Comm2Interface.h"

#include <QObject>

// The library's plugin object: the class factory of the control. Its metadata carries the
// control's identity (RT74Comm2.json).
class CRT74CommCtrlFactory : public QObject, public IRT74ClassFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IRT74ClassFactory_iid FILE "RT74Comm2.json")
    Q_INTERFACES(IRT74ClassFactory)

public:
    QString ClassId() const override;
    QWidget* CreateInstance(QWidget* parent) override;
};

// The class factory of the property page.
class CRT74CommPropPageFactory : public IRT74ClassFactory
{
public:
    QString ClassId() const override;
    QWidget* CreateInstance(QWidget* parent) override;
};
