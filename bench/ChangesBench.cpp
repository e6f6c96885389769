// The server's changes applied as a synchronisation run applies them: a slice at a time, each
// change committed with its lastChange. What the window feels is the longest slice.
#include "BenchData.h"
#include "Benchmarks.h"

#include "support/CarnetFixture.h"
#include "sync/SyncChanges.h"

#include <QSqlQuery>

#include <algorithm>

namespace bench {

bool changesBenchmark(int carnets, int changes)
{
    CarnetFixture fx;
    fx.loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 5, QString::fromLatin1(CarnetFixture::kXoqn));
    const QString base = fx.data() + QStringLiteral("/base.sqb");
    copyFile(fx.data() + QStringLiteral("/Dozazi.sqb"), base);

    QStringList guids;
    QSqlQuery rows = DM->ASQLite3DBd.exec(QStringLiteral("select guid from Ccod order by id limit %1").arg(changes));
    while (rows.next())
        guids << rows.value(0).toString();
    QByteArray xml = "<changes><changes>";
    QString sql = QStringLiteral("PRAGMA synchronous=FULL;\n");
    for (int i = 0; i < guids.size(); ++i) {
        const QByteArray guid = guids.at(i).toUtf8();
        xml += "<certificate-change id=\"" + QByteArray::number(i + 1)
               + "\" newStatus=\"9\" newReferenceNo=\"RU/123/24/0001\" newLanguage=\"1033\" guid=\"" + guid + "\"/>";
        sql += QStringLiteral("BEGIN; UPDATE Ccod SET STATUS = 9, rFullNum = 'RU/123/24/0001', GNumber = 1, G = 24, "
                              "Language = 1033, gLanguage = 'English' WHERE guid = '%1'; "
                              "DELETE FROM Options2 WHERE ParamName = X'6C00'; "
                              "INSERT INTO Options2 (UserName, ParamName, Value) VALUES (X'43', X'6C00', X'%2'); COMMIT;\n")
                   .arg(guids.at(i), QString::number(i + 1).toLatin1().toHex());
    }
    xml += "</changes></changes>";

    const double t0 = now();
    TChangeApplier applier(xml, 0);
    double longest = 0;
    for (bool done = false; !done;) {
        const double s0 = now();
        done = applier.Step(100);
        longest = std::max(longest, now() - s0);
    }
    const double ours = now() - t0;
    const RunResult b = sqliteText(base, sql);
    return report(QStringLiteral("%1 server changes applied").arg(guids.size()), ours, b.seconds, 0,
                  QStringLiteral("longest slice holding the window %1 ms").arg(longest * 1000, 0, 'f', 0));
}

} // namespace bench
