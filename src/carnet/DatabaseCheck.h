#pragma once
// The full page check of the database file, run in the session when the start skipped it: on a
// connection of its own, read-only, off the window's thread. Its verdict comes back as a queued
// call on the receiver's thread. It gives way to every write of the program: a write begun while
// it reads interrupts it (its read lock would hold the write's commit up), and it has to be run
// again later.
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;

class TDatabaseCheck
{
public:
    enum class Verdict { Sound, Damaged, Unfinished, GaveWay };
    // done(verdict, why) runs on the receiver's thread once the check ended, unless the check was
    // stopped first or the receiver is gone; why names the damage (or the error that stopped it).
    TDatabaseCheck(const QString &path, QObject *receiver, std::function<void(Verdict, QString)> done);
    // Stops a check still running (SQLite interrupts its statement) and waits for its thread.
    ~TDatabaseCheck();
    TDatabaseCheck(const TDatabaseCheck &) = delete;
    TDatabaseCheck &operator=(const TDatabaseCheck &) = delete;

    // What the check's thread and the owner share (its connection, whether it was stopped).
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThread> thread_;
};
