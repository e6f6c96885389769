#pragma once
// The program folder: where the executables live, with data/, DownLoad/ and send/ beside them.
#include <QString>

namespace platform {

// The folder of the running executable, unless overridden (tests point it at a temporary folder).
QString programFolder();
void setProgramFolder(const QString &path);
// programFolder() + "/data"
QString dataFolder();
// A file of the data folder: dataFolder() + "/" + name
QString dataPath(const QString &name);

// Names the running program after the system's maker and product ("Brosquel", "Pelmaro"), so that
// all three programs share one user data folder (QStandardPaths::AppDataLocation): the main
// program's files, the certificate stores the worker reads and the updater's files.
void useSharedUserFolder();

} // namespace platform
