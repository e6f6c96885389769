#include "support/TempProgramFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>

TempProgramFolder::TempProgramFolder()
{
    QDir root(dir_.path());
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("DownLoad"));
    root.mkpath(QStringLiteral("send"));
    platform::setProgramFolder(dir_.path());
}

TempProgramFolder::~TempProgramFolder()
{
    platform::setProgramFolder(QString());
}

QString TempProgramFolder::addFixture(const QString &fixture, const QString &subFolder)
{
    const QString target = dir_.path() + QLatin1Char('/') + subFolder + QLatin1Char('/')
                           + fixture.section(QLatin1Char('/'), -1);
    QFile::remove(target);
    QFile::copy(fixturePath(fixture), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString fixturePath(const QString &name)
{
    return qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + name;
}
