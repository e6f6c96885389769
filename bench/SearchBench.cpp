#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "carnet/SearchForm.h"
#include "globals/DayNumbers.h"
#include "store/CarnetList.h"
#include "support/CarnetFixture.h"

#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QSqlRecord>


namespace bench {

namespace {

QString day(const QDate &date)
{
    return QString::number(qint64(DateToDayNumber(date)));
}

// The marks of the criteria as one statement (the dialog's default criteria, optionally a holder
// text, which the bare statement looks for in the stored RTF).
QString bareSearch(const TSearchCriteria &c, const QString &holderInRtf)
{
    QString where = QStringLiteral("GEndDate >= %1 AND GEndDate <= %2 AND IStartDate >= %3 AND IStartDate <= %4 "
                                   "AND upper(substr(rFullNum, 1, 2)) = 'RU' AND xoqn = '%5'")
                        .arg(day(c.validFrom), day(c.validTo), day(c.issuedFrom), day(c.issuedTo), c.chamber);
    if (!holderInRtf.isEmpty())
        where += QStringLiteral(" AND instr(lower(CAST(rcMasterHolder AS TEXT)), '%1') > 0").arg(holderInRtf);
    return QStringLiteral("UPDATE Ccod SET pFilter = 'FALSE' WHERE NOT (") + where + QStringLiteral(");");
}

int count(const QString &database, const QString &sql)
{
    return QString::fromLatin1(run(QStringLiteral("sqlite3"), {database, sql}).out).trimmed().toInt();
}

} // namespace

bool searchBenchmark(int carnets)
{
    CarnetFixture fx;
    fx.loadAll();
    // Goods play no part in the search; at a million carnets one each keeps the set-up short.
    fillDatabase(DM->ASQLite3DBd, carnets, carnets > 200000 ? 1 : 5, QString::fromLatin1(CarnetFixture::kXoqn));
    const QString base = fx.data() + QStringLiteral("/base.sqb");
    copyFile(fx.data() + QStringLiteral("/Dozazi.sqb"), base);
    bool ok = true;

    // The register's first page as the register reads it (its list opened on the first carnet,
    // that carnet's goods with it), and the same statement reading the same rows (the list model
    // reads 256 rows ahead, every column) on the same connection in the same process.
    store::CarnetList &list = DM->carnetList;
    {
        const int runs = 5;
        QList<double> oursTimes, bareTimes;
        for (int i = 0; i < runs; ++i) {
            list.close();
            double t0 = now();
            list.open();
            oursTimes << now() - t0;

            t0 = now();
            QSqlQuery page(DM->ASQLite3DBd.database());
            page.setForwardOnly(true);
            page.exec(QStringLiteral("select * from Ccod order by LastDate desc limit 256"));
            const int columns = page.record().count();
            int rows = 0;
            while (page.next()) {
                for (int c = 0; c < columns; ++c)
                    page.value(c);
                ++rows;
            }
            bareTimes << now() - t0;
            if (rows == 0)
                note(QStringLiteral("THE FIRST PAGE IS EMPTY"));
        }
        ok = report(QStringLiteral("register first page, %1 carnets").arg(carnets), median(oursTimes),
                    median(bareTimes), 2.0,
                    QStringLiteral("baseline: the same SELECT ... LIMIT 256 on the same connection; medians of %1").arg(runs))
             && ok;
    }

    struct Scenario
    {
        QString name;
        QString holder;       // typed into the holder memo
        QString holderInRtf;  // what the bare statement looks for
    };
    const QList<Scenario> scenarios{{QStringLiteral("search (default dates), %1 carnets"), QString(), QString()},
                                    {QStringLiteral("search (dates + holder), %1 carnets"), QStringLiteral("acme"),
                                     QStringLiteral("acme")}};
    // The administrator searches every carnet (nobody else may leave the expert out).
    CurrentUser().id = 1;
    CurrentUser().name = QStringLiteral("Главный");
    TfSearch dialog(DM->Services());
    for (const Scenario &s : scenarios) {
        dialog.MemoHolderMaster->setPlainText(s.holder);
        const TSearchCriteria criteria = dialog.Criteria();
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set pFilter = 'TRUE'"));
        const double t0 = now();
        dialog.aOkExecute();
        const double ours = now() - t0;

        sqliteText(base, QStringLiteral("UPDATE Ccod SET pFilter = 'TRUE';"));
        const RunResult b = sqliteText(base, bareSearch(criteria, s.holderInRtf));
        const int oursFound = DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Ccod where pFilter = 'TRUE'")).toInt();
        const int baseFound = count(base, QStringLiteral("select count(*) from Ccod where pFilter = 'TRUE';"));
        ok = report(s.name.arg(carnets), ours, b.seconds, 3.0,
                    QStringLiteral("found %1, bare %2").arg(oursFound).arg(baseFound))
             && ok;
        if (oursFound != baseFound)
            note(QStringLiteral("THE MARKS DIFFER"));
        ok = ok && oursFound == baseFound;
    }
    return ok;
}

} // namespace bench
