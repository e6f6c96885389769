#pragma once
// The program folder: where the executables live, with data/, DownLoad/ and send/ beside them.
#include <QString>

namespace platform {

// The folder of the running executable, unless overridden (tests point it at a temporary folder).
QString programFolder();
void setProgramFolder(const QString &path);
// programFolder() + "/data"
QString dataFolder();

} // namespace platform
