#include "platform/OfficeConverter.h"

#include "platform/FileLimits.h"
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

// True while a process of the group is alive (zombies waiting for their parent do not count).
bool groupAlive(pid_t group)
{
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        QFile stat(processes.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.at(0) != "Z")
            return true;
    }
    return false;
}

// Ends every process of the converter's group: the office suite's launcher leaves its real
// program running when only the launcher is killed.
void endGroup(pid_t group)
{
    if (group <= 1)
        return;
    ::kill(-group, SIGKILL);
    for (int i = 0; i < 100 && groupAlive(group); ++i) {
        ::usleep(50000);
        ::kill(-group, SIGKILL);
    }
}

QString &overridden()
{
    static QString program;
    return program;
}

} // namespace

QString officeConverterProgram()
{
    if (!overridden().isEmpty())
        return overridden();
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

void setOfficeConverterProgram(const QString &program)
{
    overridden() = program;
}

QByteArray convertOfficeFile(const QString &path, const QString &extension, int timeoutMs)
{
    const QString program = officeConverterProgram();
    if (program.isEmpty())
        throw EOfficeConvertError(
            QStringLiteral("Файлы старого формата Office (.doc, .xls) читаются через LibreOffice, а он не "
                           "установлен. Установите пакеты libreoffice-writer-nogui и libreoffice-calc-nogui "
                           "или сохраните файл в формате .docx / .xlsx."));
    // The source is copied under a plain name, so no part of the user's file name reaches the
    // converter's command line; the folder is in the user's private one, so a killed conversion
    // leaves no copy of the user's file in the shared temporary folder.
    QTemporaryDir work(PrivateTempDir() + QStringLiteral("/convert-XXXXXX"));
    if (!work.isValid())
        throw EOfficeConvertError(QStringLiteral("Не удалось создать временную папку: %1").arg(work.errorString()));
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString source = work.filePath(QStringLiteral("source.") + (suffix.isEmpty() ? QStringLiteral("bin") : suffix));
    if (!QFile::copy(path, source))
        throw EOfficeConvertError(QStringLiteral("Не удалось прочитать файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                          QStringLiteral("--convert-to"), extension, QStringLiteral("--outdir"), out, source});
    process.setWorkingDirectory(work.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Its own session and process group, so that all it starts can be ended together.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(30000))
        throw EOfficeConvertError(QStringLiteral("LibreOffice не запускается: %1").arg(process.errorString()));
    const pid_t group = pid_t(process.processId());
    // Whatever happens below, nothing of the group outlives the call, and the private folder is
    // removed (by work's destructor, declared before) only after the group has ended.
    struct GroupEnd
    {
        pid_t group;
        ~GroupEnd() { endGroup(group); }
    } groupEnd{group};
    // The imports call this off the window's thread (BackgroundWork): waiting here blocks no window.
    const bool timedOut = process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs);
    if (timedOut || process.state() != QProcess::NotRunning) {
        endGroup(group);
        process.waitForFinished(5000);
        throw EOfficeConvertError(QStringLiteral("LibreOffice не успел преобразовать файл \"%1\"")
                                      .arg(QDir::toNativeSeparators(path)));
    }
    endGroup(group);
    QFile converted(out + QStringLiteral("/source.") + extension);
    if (!converted.open(QIODevice::ReadOnly))
        throw EOfficeConvertError(QStringLiteral("LibreOffice не смог преобразовать файл \"%1\"")
                                      .arg(QDir::toNativeSeparators(path)));
    if (converted.size() > sizeLimit::kWordDocument)
        throw EOfficeConvertError(sizeLimit::tooLargeText(
            QStringLiteral("Преобразованный файл \"%1\"").arg(QDir::toNativeSeparators(path)), sizeLimit::kWordDocument));
    return converted.readAll();
}

} // namespace platform
