#pragma once
#include <QDir>
#include <QProcessEnvironment>
#include <QString>

// Fresh home, data, config and temporary folders under `root` for one run of the application.
inline QProcessEnvironment freshAppEnvironment(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"home", "data", "config", "tmp"})
        QDir().mkpath(root + "/" + folder);
    environment.insert("HOME", root + "/home");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("TMPDIR", root + "/tmp");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}
