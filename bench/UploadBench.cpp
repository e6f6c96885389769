// Kept apart: it measures the worker's upload packet only through its public function.
#include "BenchData.h"
#include "Benchmarks.h"

#include "support/CarnetFixture.h"
#include "globals/UploadPacket.h"

namespace bench {

bool uploadBenchmark(int carnets, int perDay)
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

    TArmInfo arm;
    arm.lastKnownChange = QStringLiteral("0");
    const double t0 = now();
    const QByteArray packet =
        BuildUploadPacket(DM->ASQLite3DBd, qint32(day), QStringLiteral("1.3.3.5"), QString::fromLatin1(CarnetFixture::kXoqn), 1, arm);
    const double ours = now() - t0;
    const RunResult b = sqliteText(
        base, QStringLiteral("SELECT * FROM Ccod WHERE STATUS <> 6 AND LastDate = %1 ORDER BY LastDate DESC;"
                             "SELECT g.* FROM Ccod c JOIN Gcod g ON g.idC = c.id WHERE c.STATUS <> 6 AND c.LastDate = %1;")
                  .arg(day));
    return report(QStringLiteral("upload packet of one day, %1 carnets").arg(carnets / every), ours, b.seconds, 0,
                  QStringLiteral("packet %1 kB").arg(packet.size() / 1024));
}

} // namespace bench
