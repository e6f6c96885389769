#pragma once
// Long work off the window's thread. BackgroundWork::run() starts the work on a thread of its own
// and returns when it has ended; meanwhile the calling thread goes on handling all its events, so
// the window answers clicks, repaints and moves. The work tells how far it is through the
// BackgroundProgress it is given; the caller sees that on its own thread, a few times a second.
//
// One run at a time in the program: the actions that would start a second run, or write what the
// work reads, ask isRunning() and follow runningChanged(). The work touches no widget and not the
// window's database connection: it opens its own on the same file (openConnection).
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class SqlConnection;

// Written by the work, read by the window's thread; no lock needed for two counters.
class BackgroundProgress
{
public:
    void report(qint64 done, qint64 total)
    {
        total_.store(total, std::memory_order_relaxed);
        done_.store(done, std::memory_order_release);
    }
    qint64 done() const { return done_.load(std::memory_order_acquire); }
    qint64 total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
};

class BackgroundWork : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<void(BackgroundProgress &progress)>;
    using OnProgress = std::function<void(qint64 done, qint64 total)>;

    static constexpr int kProgressEveryMs = 50;

    static BackgroundWork &instance();
    // Work runs, or a Hold keeps the program busy between its runs.
    static bool isRunning() { return instance().running_ || instance().held_; }
    // Work runs on its thread now (the program cannot end before it does).
    static bool isWorking() { return instance().running_; }
    // "Дождитесь окончания текущей операции!"
    static QString busyText();

    // Runs work on a thread of its own, handling the calling thread's events until it ends;
    // onProgress runs on the calling thread when the reported progress changed (and once at the
    // end). Raises again what the work raised; raises platform::Exception with busyText() when
    // another run is under way.
    static void run(const Work &work, const OnProgress &onProgress = {});

    // The calling thread's own connection on the database file, opened; closed and removed when
    // the object goes, which must happen on the same thread. Raises EDatabaseError.
    static std::unique_ptr<SqlConnection> openConnection(const QString &databaseFile);

    // Keeps the program busy for a chain of steps that runs work more than once and waits between
    // the runs (for the worker's replies): isRunning() stays true from its making to its end, so
    // what follows runningChanged stays disabled throughout, and only its own run() starts work.
    class Hold
    {
    public:
        // Raises platform::Exception with busyText() when work is under way.
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void run(const Work &work, const OnProgress &onProgress = {});
    };

signals:
    void runningChanged(bool running);

private:
    BackgroundWork() = default;
    static void runWork(const Work &work, const OnProgress &onProgress);
    bool running_ = false;
    bool held_ = false;
};

} // namespace platform
