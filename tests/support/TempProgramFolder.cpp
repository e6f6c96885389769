/*
 * Gives tests folders of their own. A file-level object redirects the home variables once for the
 * process, and each TempProgramFolder then makes a program folder and registers it as the current
 * one. That registration is shared by the whole process and cleared by the destructor, so the
 * lifetimes of two such objects must not overlap.
 */
#include "support/TempProgramFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class TemporaryUserFolders
{
public:
    TemporaryUserFolders()
    {
        // Ends the program, as going on would leave the variables on the user's real folders.
        if (!home_.isValid())
            qFatal("TempProgramFolder: no temporary folder for the user's folders");
        const QByteArray home = QFile::encodeName(home_.path());
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
    }

private:
    QTemporaryDir home_;
};

// Set up while the program starts, before any test can read or change the variables.
const TemporaryUserFolders userFolders;

} // namespace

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
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    QFile::copy(fixturePath(fixture), target);
    // The copy takes over the permissions of its source, which may be read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString fixturePath(const QString &name)
{
    return qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + name;
}
