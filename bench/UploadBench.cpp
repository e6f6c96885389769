// The worker's upload packet of one day written by a program of its own (bench_upload_child)
// beside a plain C program writing the same bytes, both timed as whole processes.
#include "BenchData.h"
#include "Benchmarks.h"

#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"
#include "support/CarnetFixture.h"

#include <QDate>
#include <QFile>


namespace bench {

namespace {

const char kVersion[] = "1.3.3.5";
constexpr double kGoalMegabytes = 64.0;
constexpr int kRuns = 5;

QString packetDate()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

bool uploadBenchmark(const QString &child, const QString &baseline, int carnets, int perDay, double goalRatio)
{
    CarnetFixture fx;
    fx.loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 5, QString::fromLatin1(CarnetFixture::kXoqn));
    // One day with perDay carnets that are not projects.
    const qint64 day = 40000;
    const int every = qMax(1, carnets / perDay);
    DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set LastDate = %1, STATUS = 9 where id % %2 = 0").arg(day).arg(every));
    const QString base = fx.data() + QStringLiteral("/base.sqb");
    copyFile(fx.data() + QStringLiteral("/Dozazi.sqb"), base);
    if (!qEnvironmentVariableIsEmpty("PELMARO_BENCH_KEEP"))
        copyFile(base, qEnvironmentVariable("PELMARO_BENCH_KEEP") + QStringLiteral("/upload-%1.sqb").arg(carnets));

    // Both write the packet of the day to a file, each as a whole process of its own.
    const QString ours = fx.data() + QStringLiteral("/ours.xml");
    const QString bare = fx.data() + QStringLiteral("/bare.xml");
    const QString emptyRtf = QString::fromLatin1(platform::plainTextToRtf(QString(), QStringLiteral("Arial"), 9));
    const PairedRuns runs = runPaired(
        kRuns,
        [&] {
            // Each writes a new file, as the worker does: a file cut to nothing and written again
            // makes the file system write it out at its close.
            QFile::remove(ours);
            return run(child, {base, QString::number(day), ours, QString::fromLatin1(CarnetFixture::kXoqn)});
        },
        [&] {
            QFile::remove(bare);
            return run(baseline, {QStringLiteral("upload"), base, QString::number(day), bare, QString::fromLatin1(kVersion),
                                  QString::fromLatin1(CarnetFixture::kXoqn), QStringLiteral("1"), packetDate(), emptyRtf});
        });
    QFile oursFile(ours), bareFile(bare);
    const bool opened = oursFile.open(QIODevice::ReadOnly) && bareFile.open(QIODevice::ReadOnly);
    bool same = opened && runs.ok() && oursFile.size() == bareFile.size();
    while (same && !oursFile.atEnd())
        same = oursFile.read(1 << 20) == bareFile.read(1 << 20);

    bool small = false;
    const QString memory = pairedMemory(runs, kGoalMegabytes, small);
    const bool fast = report(QStringLiteral("upload packet of one day, %1 carnets x 5 goods").arg(carnets / every),
                             runs.oursSeconds, runs.baselineSeconds, goalRatio,
                             QStringLiteral("%1; packet %2 MB, same bytes: %3; our writer inside its process %4 s")
                                 .arg(memory)
                                 .arg(double(oursFile.size()) / 1e6, 0, 'f', 1)
                                 .arg(same ? QStringLiteral("yes") : QStringLiteral("NO"))
                                 .arg(runs.oursPrinted, 0, 'f', 3),
                             QStringLiteral("plain C writer"));
    note(QStringLiteral("whole processes, medians of %1 interleaved runs: ours the worker's packet writer in a child "
                        "process of its own (its start, the database's opening, the packet written to a file); the "
                        "baseline a plain C program reading the day's carnets through the SQLite C library and writing "
                        "the same packet to a file").arg(kRuns));
    if (!same)
        note(QStringLiteral("PACKETS DIFFER (exit codes %1 and %2): %3 and %4")
                 .arg(runs.ours.exitCode)
                 .arg(runs.baseline.exitCode)
                 .arg(ours, bare));
    return same && fast && small;
}

} // namespace bench
