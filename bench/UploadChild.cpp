// bench_upload_child DATABASE DAY OUT XOQN: the upload benchmark's child, a program of its own as
// the worker is: the worker's packet of the day in the database written to OUT. Prints the
// writer's own seconds (from the database's opening to the file written); the benchmark compares
// the whole process.
#include "platform/SqlConnection.h"
#include "store/UploadPacket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_upload_child DATABASE DAY OUT XOQN\n");
        return 2;
    }
    QCoreApplication core(argc, argv);
    try {
        QElapsedTimer timer;
        timer.start();
        platform::SqlConnection db(QStringLiteral("bench-upload"));
        db.setDatabaseFile(QString::fromLocal8Bit(argv[1]));
        db.open();
        TArmInfo arm;
        arm.lastKnownChange = QStringLiteral("0");
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        WriteUploadPacket(file, db, QByteArray(argv[2]).toInt(), QStringLiteral("1.3.3.5"),
                          QString::fromLocal8Bit(argv[4]), 1, arm);
        if (!file.flush())
            return 1;
        std::printf("%.6f\n", double(timer.nsecsElapsed()) / 1e9);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_upload_child: %s\n", e.what());
        return 1;
    }
}
