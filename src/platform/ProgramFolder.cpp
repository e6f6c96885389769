/*
 * Works out where the executables live and builds data paths from that, with a mutex-guarded
 * override taking precedence.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace platform {

namespace {
QMutex mutex;
QString overridden;
} // namespace

QString programFolder()
{
    {
        QMutexLocker lock(&mutex);
        if (!overridden.isEmpty())
            return overridden;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object applicationDirPath() cannot answer, so the link to the running
    // executable is resolved and its last part cut: /opt/app/main gives /opt/app.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

void setProgramFolder(const QString &path)
{
    QMutexLocker lock(&mutex);
    // An empty path ends the override.
    overridden = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString dataFolder()
{
    return programFolder() + QStringLiteral("/data");
}

QString dataPath(const QString &name)
{
    return dataFolder() + QLatin1Char('/') + name;
}

void useSharedUserFolder()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
}

} // namespace platform
