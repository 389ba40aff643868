#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment of a run of the program that keeps its settings, data and runtime files under
// `home`.
inline QProcessEnvironment
ProgramEnvironment(const QString& home,
                   QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    return env;
}
