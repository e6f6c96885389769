/*
 * Measures a worker that imports a generated packet against the sqlite3 shell inserting the same
 * rows, and checks that both end with the same data. The two sides start from copies of one empty
 * database, so only the rows they add can differ. The worker is started again and again, each time
 * from the position its last reply named, until it names -1. The result is true only when the time
 * goal, the memory limit and the row comparison all hold.
 */
#include "BenchData.h"
#include "Benchmarks.h"

#include "support/CarnetFixture.h"

#include <QFile>

namespace bench {

bool importBenchmark(const QString &tamblor, int count, int goods)
{
    CarnetFixture fx;
    fx.loadAll(); // the program's own empty database
    delete std::exchange(DM, nullptr);
    const QString data = fx.data();
    const QString empty = data + QStringLiteral("/empty.sqb");
    copyFile(data + QStringLiteral("/Dozazi.sqb"), empty);
    const QString packet = data + QStringLiteral("/DataFromServer");
    const QString sql = data + QStringLiteral("/import.sql");
    writePacket(packet, count, goods, QString::fromLatin1(CarnetFixture::kXoqn));
    writeInsertSql(sql, count, goods, QString::fromLatin1(CarnetFixture::kXoqn));
    note(QStringLiteral("packet %1 MB").arg(double(QFile(packet).size()) / 1e6, 0, 'f', 1));

    // The worker beside its data folder, started again from the position it names.
    const QString worker = fx.folder.path() + QStringLiteral("/Tamblor");
    copyFile(tamblor, worker);
    copyFile(empty, data + QStringLiteral("/temp.sqb"));
    double ours = 0;
    long rss = 0;
    int position = 0;
    int runs = 0;
    bool finished = false;
    // Five starts are the limit: a worker that has not named -1 by then leaves finished false,
    // which also makes the row check below fail.
    while (runs < 5) {
        ++runs;
        const RunResult r = run(worker, {QStringLiteral("1,1,1025,%1,%2").arg(position).arg(packet)}, QString(), false,
                                {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        // Each start is a process of its own, so the seconds add up while the memory figure is the
        // highest of them.
        ours += r.seconds;
        rss = qMax(rss, r.maxRssKb);
        const QStringList reply = QString::fromLatin1(r.out).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A good reply has at least four words, the fourth being 2; the third is the next
        // position. With 3000 there, the next start gets "1,1,1025,3000," and the packet's path.
        if (reply.size() < 4 || reply.at(3).trimmed() != QLatin1String("2")) {
            note(QStringLiteral("the worker failed: %1").arg(QString::fromLatin1(r.out).trimmed()));
            break;
        }
        position = reply.at(2).toInt();
        if (position == -1) {
            finished = true;
            break;
        }
    }

    const QString base = data + QStringLiteral("/base.sqb");
    copyFile(empty, base);
    const RunResult b = sqlite(base, sql);

    // The two databases must hold the same rows.
    const RunResult diff = run(
        QStringLiteral("sqlite3"),
        {data + QStringLiteral("/temp.sqb"),
         QStringLiteral("ATTACH '%1' AS b; SELECT (SELECT count(*) FROM Ccod), (SELECT count(*) FROM Gcod), "
                        "(SELECT count(*) FROM (SELECT * FROM Ccod EXCEPT SELECT * FROM b.Ccod)), "
                        "(SELECT count(*) FROM (SELECT * FROM Gcod EXCEPT SELECT * FROM b.Gcod));")
             .arg(base)});
    const QStringList counts = QString::fromLatin1(diff.out).trimmed().split(QLatin1Char('|'));
    // The shell prints the four figures on one line parted by '|': for 1000 carnets of 5 goods it
    // must be 1000|5000|0|0. The last two count the worker's rows that the bare insert lacks.
    const bool same = finished && counts.size() == 4 && counts.at(0).toInt() == count
                      && counts.at(1).toInt() == count * goods && counts.at(2) == QLatin1String("0")
                      && counts.at(3) == QLatin1String("0");
    const double mb = double(rss) / 1024.0;
    const bool ok = report(QStringLiteral("import %1 carnets x %2 goods").arg(count).arg(goods), ours, b.seconds, 3.0,
                           QStringLiteral("worker runs %1, peak memory %2 MB (goal < 150 MB: %3), sqlite3 %4 MB")
                               .arg(runs)
                               .arg(mb, 0, 'f', 1)
                               .arg(mb < 150 ? QStringLiteral("met") : QStringLiteral("NOT met"))
                               .arg(double(b.maxRssKb) / 1024.0, 0, 'f', 1));
    if (!same) {
        note(QStringLiteral("ROWS DIFFER from the bare insert: %1").arg(QString::fromLatin1(diff.out).trimmed()));
        // The first carnet both ways, column by column.
        const RunResult rows = run(QStringLiteral("sqlite3"),
                                   {QStringLiteral("-line"), data + QStringLiteral("/temp.sqb"),
                                    QStringLiteral("ATTACH '%1' AS b; SELECT * FROM Ccod WHERE id = 2; "
                                                   "SELECT * FROM b.Ccod WHERE id = 2;")
                                        .arg(base)});
        note(QString::fromUtf8(rows.out));
    }
    // The report is given only the time goal, so the rows and the memory limit are joined to its
    // answer here.
    return ok && same && mb < 150;
}

} // namespace bench
