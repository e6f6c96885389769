#pragma once
// Holds a database file through a connection of its own from the moment background work starts,
// so the work's reading waits, runs a probe on the window's thread meanwhile, then lets go.
#include "platform/BackgroundWork.h"
#include "platform/SqlConnection.h"

#include <QTimer>

#include <functional>

class FileHeldDuringWork
{
public:
    FileHeldDuringWork(const QString &connectionName, const QString &databaseFile, QObject *context,
                       std::function<void()> probe)
        : other_(connectionName), probe_(std::move(probe))
    {
        other_.setDatabaseFile(databaseFile);
        other_.open();
        started_ = QObject::connect(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged,
                                    context, [this, context](bool running) {
                                        if (!running)
                                            return;
                                        other_.exec(QStringLiteral("begin exclusive"));
                                        QTimer::singleShot(0, context, [this] {
                                            probe_();
                                            other_.exec(QStringLiteral("rollback"));
                                        });
                                    });
    }
    ~FileHeldDuringWork() { QObject::disconnect(started_); }
    FileHeldDuringWork(const FileHeldDuringWork &) = delete;
    FileHeldDuringWork &operator=(const FileHeldDuringWork &) = delete;

    // No more holds for later work.
    void release() { QObject::disconnect(started_); }

private:
    platform::SqlConnection other_;
    std::function<void()> probe_;
    QMetaObject::Connection started_;
};
