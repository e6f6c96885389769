/*
 * Runs the page check of a database on its own thread and connection, and queues the verdict to a
 * receiver. The owner and the thread meet in one Shared block, whose mutex covers the connection
 * handle and the stopped flag. The thread opens the database, publishes its handle, reads, and
 * withdraws the handle before the connection closes. Two things cut the reading short: the owner's
 * destructor, and a write begun anywhere in the program, which a progress callback notices.
 */
#include "carnet/DatabaseCheck.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "store/CarnetSchema.h"

#include <QAtomicInteger>
#include <QObject>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <mutex>

struct TDatabaseCheck::Shared
{
    std::mutex guard;
    sqlite3 *handle = nullptr; // while the check's connection is open
    bool stopped = false;
    quint64 writesAtStart = 0;
    std::atomic<bool> gaveWay{false};

    // Works at whatever stage the check has reached: before the handle is published the flag alone
    // makes the check return, and afterwards the running statement is interrupted as well.
    void stop()
    {
        const std::lock_guard<std::mutex> lock(guard);
        stopped = true;
        if (handle)
            sqlite3_interrupt(handle);
    }
};

namespace {

// Gives each check a connection name of its own, so a new check does not collide with an earlier
// one.
QAtomicInteger<quint32> serial;
// SQLite's progress callback: reading goes on while nobody began a write since the check began.
int giveWayToWriters(void *data)
{
    auto *shared = static_cast<TDatabaseCheck::Shared *>(data);
    if (platform::SqlConnection::writesBegun() == shared->writesAtStart)
        return 0;
    // Set before the interrupt so that the catch branch in check can tell giving way from other
    // errors. The nonzero return makes SQLite abort the statement.
    shared->gaveWay = true;
    return 1;
}

TDatabaseCheck::Verdict check(const QString &path, TDatabaseCheck::Shared &shared, QString &why)
{
    platform::SqlConnection db(QStringLiteral("database-check-%1").arg(serial.fetchAndAddRelaxed(1)));
    db.setReadOnly(true);
    db.setDatabaseFile(path);
    TDatabaseCheck::Verdict verdict = TDatabaseCheck::Verdict::Unfinished;
    try {
        db.open();
        {
            const std::lock_guard<std::mutex> lock(shared.guard);
            // Stopped while the database was being opened: the handle was not published yet, and
            // the verdict stays Unfinished.
            if (shared.stopped)
                return verdict;
            shared.handle = static_cast<sqlite3 *>(db.sqliteHandle());
            // The write count is taken before the callback is installed, since the callback
            // compares against it from its first call.
            shared.writesAtStart = platform::SqlConnection::writesBegun();
            // SQLite calls back about every 1000 steps of its virtual machine, which bounds how
            // long a writer waits to be noticed.
            sqlite3_progress_handler(shared.handle, 1000, &giveWayToWriters, &shared);
        }
        why = store::NotCarnetDatabase(db, true);
        verdict = why.isEmpty() ? TDatabaseCheck::Verdict::Sound : TDatabaseCheck::Verdict::Damaged;
    } catch (const std::exception &e) {
        // Interrupted, busy or unreadable: no verdict. A damaged page met by the statement itself
        // is reported through SQLite's damage log all the same.
        why = platform::errorMessage(e);
        if (shared.gaveWay)
            verdict = TDatabaseCheck::Verdict::GaveWay;
    }
    // The handle is withdrawn under the lock while db is still open; db closes after this return.
    // Otherwise stop() could interrupt a connection that no longer exists.
    const std::lock_guard<std::mutex> lock(shared.guard);
    shared.handle = nullptr;
    return verdict;
}

} // namespace

TDatabaseCheck::TDatabaseCheck(const QString &path, QObject *receiver, std::function<void(Verdict, QString)> done)
    : shared_(std::make_shared<Shared>())
{
    thread_.reset(QThread::create([path, receiver, done = std::move(done), shared = shared_] {
        QString why;
        const Verdict verdict = check(path, *shared, why);
        // The flag is tested and the call queued under one lock, so once stop() has returned no
        // new call is queued.
        const std::lock_guard<std::mutex> lock(shared->guard);
        if (!shared->stopped)
            QMetaObject::invokeMethod(receiver, [done, verdict, why] { done(verdict, why); }, Qt::QueuedConnection);
    }));
    thread_->start(QThread::LowPriority);
}

TDatabaseCheck::~TDatabaseCheck()
{
    // Stopping has to come before waiting, or the destructor would block until the whole file was
    // read.
    shared_->stop();
    thread_->wait();
}
