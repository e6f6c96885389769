// Kept apart: it measures the worker's upload packet only through its public function.
#include "BenchData.h"
#include "Benchmarks.h"

#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"
#include "store/UploadPacket.h"
#include "support/CarnetFixture.h"

#include <QDate>
#include <QFile>

#include <cstdio>

namespace bench {

namespace {

const char kVersion[] = "1.3.3.5";
constexpr double kGoalRatio = 2.0;
constexpr double kGoalMegabytes = 64.0;
constexpr int kRuns = 5;

QString packetDate()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

int writeUploadPacketFile(const QString &database, qint32 day, const QString &out)
{
    // Timed from the database's opening to the file written: the writer, not the loading of this
    // large program (the whole process's time is printed beside it).
    const double t0 = now();
    platform::SqlConnection db(QStringLiteral("bench-upload"));
    db.setDatabaseFile(database);
    db.open();
    TArmInfo arm;
    arm.lastKnownChange = QStringLiteral("0");
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    WriteUploadPacket(file, db, day, QString::fromLatin1(kVersion), QString::fromLatin1(CarnetFixture::kXoqn), 1, arm);
    if (!file.flush())
        return 1;
    std::printf("%.6f\n", now() - t0);
    return 0;
}

bool uploadBenchmark(const QString &self, const QString &baseline, int carnets, int perDay)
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

    // Both write the packet of the day to a file from a process of their own.
    const QString ours = fx.data() + QStringLiteral("/ours.xml");
    const QString bare = fx.data() + QStringLiteral("/bare.xml");
    const QString emptyRtf = QString::fromLatin1(platform::plainTextToRtf(QString(), QStringLiteral("Arial"), 9));
    // Interleaved runs, medians: the machine's other work only ever adds time.
    QList<double> oursTimes, oursProcessTimes, bareTimes;
    RunResult o, b;
    for (int i = 0; i < kRuns; ++i) {
        o = run(self, {QStringLiteral("upload-packet"), base, QString::number(day), ours}, QString(), false,
                {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        b = run(baseline, {QStringLiteral("upload"), base, QString::number(day), bare, QString::fromLatin1(kVersion),
                           QString::fromLatin1(CarnetFixture::kXoqn), QStringLiteral("1"), packetDate(), emptyRtf});
        oursTimes << QString::fromLatin1(o.out).trimmed().toDouble();
        oursProcessTimes << o.seconds;
        bareTimes << b.seconds;
    }
    o.seconds = median(oursTimes);
    b.seconds = median(bareTimes);
    QFile oursFile(ours), bareFile(bare);
    const bool opened = oursFile.open(QIODevice::ReadOnly) && bareFile.open(QIODevice::ReadOnly);
    bool same = opened && o.exitCode == 0 && b.exitCode == 0 && oursFile.size() == bareFile.size();
    while (same && !oursFile.atEnd())
        same = oursFile.read(1 << 20) == bareFile.read(1 << 20);

    const double ratio = b.seconds > 0 ? o.seconds / b.seconds : 0;
    const double mb = double(o.maxRssKb) / 1024.0;
    const bool fast = ratio <= kGoalRatio;
    const bool small = mb < kGoalMegabytes;
    std::printf("%s\n",
                QStringLiteral("upload packet of one day, %1 carnets x 5 goods: %2 s, plain C writer %3 s, ratio %4 "
                               "(goal <= %5: %6); peak memory %7 MB (goal < %8 MB: %9), plain C %10 MB; packet %11 MB, "
                               "same bytes: %12; our whole process %13 s")
                    .arg(carnets / every)
                    .arg(o.seconds, 0, 'f', 3)
                    .arg(b.seconds, 0, 'f', 3)
                    .arg(ratio, 0, 'f', 2)
                    .arg(kGoalRatio, 0, 'f', 1)
                    .arg(fast ? QStringLiteral("met") : QStringLiteral("NOT met"))
                    .arg(mb, 0, 'f', 1)
                    .arg(kGoalMegabytes, 0, 'f', 0)
                    .arg(small ? QStringLiteral("met") : QStringLiteral("NOT met"))
                    .arg(double(b.maxRssKb) / 1024.0, 0, 'f', 1)
                    .arg(double(oursFile.size()) / 1e6, 0, 'f', 1)
                    .arg(same ? QStringLiteral("yes") : QStringLiteral("NO"))
                    .arg(median(oursProcessTimes), 0, 'f', 3)
                    .toUtf8()
                    .constData());
    note(QStringLiteral("medians of %1 interleaved runs (ours: the writer, timed inside its process from the "
                        "database's opening to the file written); the baseline is a plain C program, timed as a whole "
                        "process, reading the day's carnets through the SQLite C library and writing the same packet "
                        "to a file").arg(kRuns));
    std::fflush(stdout);
    if (!same)
        note(QStringLiteral("PACKETS DIFFER (exit codes %1 and %2): %3 and %4")
                 .arg(o.exitCode)
                 .arg(b.exitCode)
                 .arg(ours, bare));
    return same && fast && small;
}

} // namespace bench
