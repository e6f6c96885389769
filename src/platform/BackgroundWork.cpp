/*
 * Both ways to start work first refuse a second run and then share runWork, which spins a local
 * event loop beside the new thread and takes over the outcome once it has ended. The busy flags
 * sit in the single instance and are changed on the caller's side; the worker shares with it the
 * progress counters and the stored exception.
 */
#include "platform/BackgroundWork.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>

namespace platform {

BackgroundWork &BackgroundWork::instance()
{
    static BackgroundWork work;
    return work;
}

QString BackgroundWork::busyText()
{
    return QStringLiteral("Дождитесь окончания текущей операции!");
}

void BackgroundWork::run(const Work &work, const OnProgress &onProgress)
{
    if (isRunning())
        throw Exception(busyText());
    runWork(work, onProgress);
}

BackgroundWork::Hold::Hold()
{
    BackgroundWork &self = instance();
    if (self.isRunning())
        throw Exception(busyText());
    self.held_ = true;
    emit self.runningChanged(true);
}

BackgroundWork::Hold::~Hold()
{
    BackgroundWork &self = instance();
    self.held_ = false;
    emit self.runningChanged(false);
}

void BackgroundWork::Hold::run(const Work &work, const OnProgress &onProgress)
{
    // Tests running_ alone: held_ stays true for the life of the Hold, so isRunning() would refuse
    // every run here.
    if (isWorking())
        throw Exception(busyText());
    runWork(work, onProgress);
}

void BackgroundWork::runWork(const Work &work, const OnProgress &onProgress)
{
    BackgroundWork &self = instance();
    // Inside a Hold the signal is left to the Hold, so listeners see no false between two runs.
    const bool held = self.held_;
    self.running_ = true;
    if (!held)
        emit self.runningChanged(true);
    // Clears the flag on every way out, the rethrow included.
    struct Ended
    {
        BackgroundWork &self;
        bool held;
        ~Ended()
        {
            self.running_ = false;
            if (!held)
                emit self.runningChanged(false);
        }
    } ended{self, held};

    BackgroundProgress progress;
    std::exception_ptr failure;
    // Nothing is shown before the work reports.
    qint64 shownDone = 0, shownTotal = 0;
    auto show = [&] {
        const qint64 done = progress.done(), total = progress.total();
        if (!onProgress || (done == shownDone && total == shownTotal))
            return;
        shownDone = done;
        shownTotal = total;
        onProgress(done, total);
    };

    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(kProgressEveryMs);
    QObject::connect(&ticks, &QTimer::timeout, &loop, show);
    std::unique_ptr<QThread> thread(QThread::create([&work, &progress, &failure] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // Queued, so a thread that finishes before exec() leaves its quit waiting in the event queue;
    // a direct call would be lost and the loop would not end.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    ticks.start();
    // Returns early only when the program is told to quit: the work still ends before we go on.
    loop.exec();
    ticks.stop();
    // From here the worker can no longer write failure, so it is read without a lock.
    thread->wait();
    // Reports counts that changed after the last tick; an exception from here is kept only when
    // the work raised none.
    try {
        show();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::unique_ptr<SqlConnection> BackgroundWork::openConnection(const QString &databaseFile)
{
    // Atomic because each worker may open its own connection; the first is named
    // "pelmaro-background-1".
    static std::atomic<int> serial{0};
    auto connection = std::make_unique<SqlConnection>(QStringLiteral("pelmaro-background-%1").arg(++serial));
    connection->setDatabaseFile(databaseFile);
    connection->open();
    return connection;
}

} // namespace platform
