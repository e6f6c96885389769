// Applying the server's changes document (one transaction per change, each with its lastChange)
// beside sqlite3 running the same statements, one transaction per change.
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/DataModuleChanges.h"
#include "platform/WideBytes.h"
#include "store/ChangesDocument.h"
#include "support/CarnetFixture.h"
#include "sync/SyncChanges.h"

#include <QDate>
#include <QFile>
#include <QSysInfo>


namespace bench {

namespace {

// User name, parameter name and value are all given as blobs of wide bytes. In SQLite a blob never
// equals a text, so a plain text literal in the WHERE clause would not find such rows.
QString hexBlob(const QString &text)
{
    return QStringLiteral("X'") + QString::fromLatin1(platform::toWideBytes(text).toHex()) + QLatin1Char('\'');
}

// Both the XML and the SQL are built from this list, so the two sides get the same changes. The id
// is also the value stored as lastChange; serial is the last part of number.
struct Change
{
    int id;
    QString guid;
    int status;
    QString number;
    int g;
    int serial;
    int language;
};

} // namespace

// Fills a database, copies it, applies the changes to the original through the program and to the
// copy through sqlite3, then compares the two. Both arguments are used as divisors and must be
// above 0.
bool changesBenchmark(int carnets, int changes)
{
    CarnetFixture fx;
    fx.loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 1, QString::fromLatin1(CarnetFixture::kXoqn));
    const qint64 today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    QList<Change> list;
    // Spreads the changes over the table: 10000 carnets and 100 changes touch every hundredth one.
    // With more changes than carnets the step is 1 and the index wraps, so some carnets are
    // changed more than once.
    const int every = qMax(1, carnets / changes);
    for (int i = 0; i < changes; ++i) {
        const int n = (i * every) % carnets;
        // Made again with the arguments fillDatabase used, which gives the guid of the stored row
        // without asking the database.
        const Carnet c = makeCarnet(n, n + 1, today, QString::fromLatin1(CarnetFixture::kXoqn));
        // The new serials run from 5000 to 8999 and then repeat.
        const int serial = 5000 + i % 4000;
        list.append({i + 1, c.guid, i % 3 ? 9 : 10,
                     QStringLiteral("RU/%1/%2/%3").arg(c.xoqn).arg(c.g, 2, 10, QLatin1Char('0')).arg(serial, 4, 10, QLatin1Char('0')),
                     c.g, serial, i % 2 ? 1036 : 1033});
    }
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><changes>";
    QString sql;
    const QString user = hexBlob(QStringLiteral("COMMON_USER"));
    const QString param = hexBlob(QStringLiteral("lastChange"));
    for (const Change &c : list) {
        xml += QStringLiteral("<certificate-change id=\"%1\" newStatus=\"%2\" newReferenceNo=\"%3\" newLanguage=\"%4\" guid=\"%5\"/>")
                   .arg(c.id)
                   .arg(c.status)
                   .arg(c.number)
                   .arg(c.language)
                   .arg(c.guid)
                   .toUtf8();
        // Numbered places are filled in order, the two names first. The row is found by its guid,
        // which the changes leave alone.
        sql += QStringLiteral("SELECT Value FROM Options2 WHERE (UserName = %1) AND (ParamName = %2);\n"
                              "BEGIN;\nUPDATE Ccod SET  STATUS = %3, rFullNum = '%4', GNumber = %5, G = %6, Language = %7, "
                              "gLanguage = '%8' WHERE (guid = '%9');\n")
                   .arg(user, param)
                   .arg(c.status)
                   .arg(c.number)
                   .arg(c.serial)
                   .arg(c.g)
                   .arg(c.language)
                   .arg(LanguageNameOf(DM->dictionaries, c.language), c.guid);
        // Deleting and inserting replaces the stored lastChange. Both happen before COMMIT, so the
        // changed carnet and its change number are saved together.
        sql += QStringLiteral("DELETE FROM Options2 WHERE (UserName = %1) AND (ParamName = %2);\n"
                              "INSERT INTO Options2 (UserName,ParamName,Value) VALUES (%1,%2,%3);\nCOMMIT;\n")
                   .arg(user, param, hexBlob(QString::number(c.id)));
    }
    xml += "</changes></root>";
    // The lists are read again after the changes.
    sql += QStringLiteral("SELECT * FROM Ccod ORDER BY LastDate DESC LIMIT 256;\n");

    const QString base = fx.dataFile(QStringLiteral("base.sqb"));
    // The copy has to be made after the filling and before the changes are applied: only then do
    // both sides start from the same rows.
    copyFile(fx.dataFile(QStringLiteral("Dozazi.sqb")), base);
    const QString sqlFile = fx.dataFile(QStringLiteral("changes.sql"));
    {
        // The block closes the file at its end, so sqlite3 later reads the whole text.
        QFile file(sqlFile);
        file.open(QIODevice::WriteOnly);
        file.write(sql.toUtf8());
    }

    // Comes after the texts are built, so that a peak reached while making them does not count.
    resetPeakMemory();
    // Only the call is timed here, with the document already in memory; the time of sqlite3
    // includes starting its process.
    const double t0 = now();
    ApplyChangeDocument(DM->Services(), xml, 0);
    const double ours = now() - t0;
    const double oursMb = peakMemoryMb();
    const RunResult b = sqlite(base, sqlFile);

    // The same rows both ways.
    const RunResult diff = run(
        QStringLiteral("sqlite3"),
        {fx.dataFile(QStringLiteral("Dozazi.sqb")),
         QStringLiteral("ATTACH '%1' AS b; SELECT (SELECT count(*) FROM (SELECT * FROM Ccod EXCEPT SELECT * FROM b.Ccod)), "
                        "(SELECT count(*) FROM (SELECT * FROM Options2 EXCEPT SELECT * FROM b.Options2));")
             .arg(base)});
    // The tool prints the two counts with a bar between them: rows of Ccod and of Options2 that
    // the program's database has and the copy lacks. A query that failed prints no counts and so
    // is not taken for equal.
    const bool same = QString::fromLatin1(diff.out).trimmed() == QLatin1String("0|0");
    const bool ok = report(QStringLiteral("changes, %1 of %2 carnets").arg(changes).arg(carnets), ours, b.seconds, 1.5,
                           QStringLiteral("peak memory %1 MB (the bench process while the changes ran), sqlite3 %2 MB; "
                                          "same rows: %3")
                               .arg(oursMb, 0, 'f', 1)
                               .arg(double(b.maxRssKb) / 1024.0, 0, 'f', 1)
                               .arg(same ? QStringLiteral("yes") : QStringLiteral("NO")));
    // Rows that differ fail the benchmark however good the time was.
    return ok && same;
}

} // namespace bench
