/*
 * Starts xdg-open for a file and learns of failure in two stages: a failed start through the
 * return value, a bad exit through the callback.
 */
#include "platform/DesktopOpen.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

bool openLocalFile(const QString &path, const std::function<void()> &failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // No parent: a viewer still open when the program ends is left running, not killed with it.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failed](int exitCode, QProcess::ExitStatus status) {
        // With no parent, the process object must delete itself here; deleteLater is needed
        // because it is still emitting the signal.
        process->deleteLater();
        if ((status != QProcess::NormalExit || exitCode != 0) && failed)
            failed();
    });
    process->start();
    // This blocks the caller for up to 5 seconds, but only until the opener has started.
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

} // namespace platform
