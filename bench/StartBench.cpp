#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Startup.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "support/CarnetFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QLineEdit>

#include <memory>


namespace bench {

namespace {

const QString kAdmin = QStringLiteral("Главный");
const QString kPassword = QStringLiteral("пароль");

// A program folder with the administrator (id 1) in k.cod and the database given (or an empty one
// made by the program itself).
std::unique_ptr<CarnetFixture> startFolder(const QString &database)
{
    auto fx = std::make_unique<CarnetFixture>();
    fx->createDM();
    DM->workstation.LoadWorkstationFile();
    DM->workstation.cdsUsers->append();
    DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), kAdmin);
    DM->workstation.cdsUsers->setValue(QStringLiteral("Password"), PasswordDigest(kPassword).toLatin1());
    DM->workstation.cdsUsers->post();
    DM->workstation.cdsK.post();
    if (database.isEmpty())
        DM->LoadAll();
    delete std::exchange(DM, nullptr); // writes k.cod
    if (!database.isEmpty())
        copyFile(database, fx->dataFile(QStringLiteral("Dozazi.sqb")));
    fx->freshSession();
    return fx;
}

// Seconds from the start to the shown main window (the event loop reached), one start. The
// database the start left is copied to keep when given. afterClose: the data module has opened
// and closed the file before, as on a workstation where the program ran the day before (a copied
// file is checked page by page at its first open). peakMb: the bench process's peak memory while
// the start ran, when given.
double timeStart(const QString &database, const QString &keep = QString(), bool afterClose = false,
                 double *peakMb = nullptr)
{
    std::unique_ptr<CarnetFixture> fx = startFolder(database);
    if (afterClose) {
        // The data module opens the file and closes it at its end, as the day before.
        fx->loadAll();
        delete std::exchange(DM, nullptr);
        fx->freshSession();
    }
    fx->dialogs.answerDialog([](QDialog *dialog) {
        dialog->findChild<QComboBox *>(QStringLiteral("cbUserName"))->setEditText(kAdmin);
        dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(kPassword);
        return int(QDialog::Accepted);
    });
    double shown = 0;
    StartupHooks hooks;
    hooks.RunEventLoop = [&shown] {
        QCoreApplication::processEvents();
        shown = now();
        return 0;
    };
    resetPeakMemory();
    const double t0 = now();
    RunDozazi(0, nullptr, hooks);
    if (peakMb)
        *peakMb = peakMemoryMb();
    if (shown == 0)
        qFatal("bench: the start did not reach the main window: %s",
               qPrintable(fx->dialogs.messageTexts().join(QLatin1Char('|'))));
    fx->freshSession();
    if (!keep.isEmpty())
        copyFile(fx->dataFile(QStringLiteral("Dozazi.sqb")), keep);
    return shown - t0;
}

} // namespace

bool startBenchmark(int carnets)
{
    // The full database, made once and copied for every start (the overdue pass changes it).
    // Goods play no part in the start; at a million carnets one each keeps the set-up short.
    std::unique_ptr<CarnetFixture> maker = std::make_unique<CarnetFixture>();
    maker->loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, carnets > 200000 ? 1 : 5, QString::fromLatin1(CarnetFixture::kXoqn));
    delete std::exchange(DM, nullptr);
    const QString pristine = maker->dataFile(QStringLiteral("pristine.sqb"));
    copyFile(maker->dataFile(QStringLiteral("Dozazi.sqb")), pristine);
    maker->freshSession();
    const qint64 today = DateToDayNumber(QDate::currentDate());

    // A daily start: the carnets past their end turned at an earlier start, one in a thousand of
    // them turning now. The generated data as it is (one carnet in ten turning) is a first start.
    const QString steady = maker->dataFile(QStringLiteral("steady.sqb"));
    copyFile(pristine, steady);
    sqliteText(steady, QStringLiteral("UPDATE Ccod SET STATUS = 8 WHERE STATUS = 7 AND GEndDate < %1 AND id % 1000 <> 0;")
                           .arg(today));
    // The same without the start's indexes: the statements as they ran before them.
    const QString unindexed = maker->dataFile(QStringLiteral("unindexed.sqb"));
    copyFile(steady, unindexed);
    sqliteText(unindexed, QStringLiteral("DROP INDEX CStatusEnd; DROP INDEX CSearchMarked;"));

    // The start's statements: the overdue pass, the search marks, the two counts of the warnings
    // view, the first page.
    const QString statements =
        QStringLiteral("UPDATE Ccod SET STATUS = 8 WHERE STATUS = 7 AND GEndDate < %1;"
                       "UPDATE Ccod SET pFilter = 'TRUE' WHERE pFilter IS NOT 'TRUE';"
                       "SELECT count(*) FROM Ccod WHERE STATUS = 7 OR STATUS = 8;"
                       "SELECT count(*) FROM Ccod WHERE STATUS = 8;"
                       "SELECT * FROM Ccod ORDER BY LastDate DESC LIMIT 256;")
            .arg(today);
    auto bare = [&](const QString &database) {
        const QString base = maker->dataFile(QStringLiteral("base.sqb"));
        copyFile(database, base);
        return sqliteText(base, statements).seconds;
    };
    // Medians of interleaved runs: the machine's other work falls on every figure alike.
    const int runs = 5;
    QList<double> empties, dailies, baresIndexed, baresUnindexed, firsts;
    double peakMb = 0;
    const QString ours = maker->dataFile(QStringLiteral("ours.sqb"));
    for (int i = 0; i < runs; ++i) {
        empties << timeStart(QString());
        double runPeak = 0;
        dailies << timeStart(steady, QString(), true, &runPeak);
        peakMb = qMax(peakMb, runPeak);
        baresIndexed << bare(steady);
        baresUnindexed << bare(unindexed);
        if (i < 3) // a note only: three first starts
            firsts << timeStart(pristine, i == 0 ? ours : QString());
    }
    const double empty = median(empties);
    const double daily = median(dailies);
    const double first = median(firsts);
    const double bareIndexed = median(baresIndexed);
    const double bareUnindexed = median(baresUnindexed);

    // Both ways the same carnets turn overdue.
    const QString overdueSql = QStringLiteral("SELECT count(*), total(id) FROM Ccod WHERE STATUS = 8;");
    const QString oursOverdue = QString::fromLatin1(run(QStringLiteral("sqlite3"), {ours, overdueSql}).out).trimmed();
    const QString base = maker->dataFile(QStringLiteral("base.sqb"));
    copyFile(pristine, base);
    sqliteText(base, statements);
    const QString bareOverdue = QString::fromLatin1(run(QStringLiteral("sqlite3"), {base, overdueSql}).out).trimmed();
    const bool same = !oursOverdue.isEmpty() && oursOverdue == bareOverdue;

    note(QStringLiteral("empty start %1 s; bare SQL of the start %2 s (without the start's indexes %3 s)")
             .arg(empty, 0, 'f', 3)
             .arg(bareIndexed, 0, 'f', 3)
             .arg(bareUnindexed, 0, 'f', 3));
    note(QStringLiteral("first start, one carnet in ten turning overdue: %1 s; overdue after it: %2, bare %3 (%4)")
             .arg(first, 0, 'f', 3)
             .arg(oursOverdue, bareOverdue, same ? QStringLiteral("the same") : QStringLiteral("THEY DIFFER")));
    const bool withinSecond = daily <= 1.0;
    const bool ok = report(QStringLiteral("start, %1 carnets").arg(carnets), daily, empty + bareIndexed, 1.5,
                           QStringLiteral("few turning overdue, medians of %1 interleaved runs; goal <= 1 s: %2; peak "
                                          "memory %3 MB (the bench process while the start ran)")
                               .arg(runs)
                               .arg(withinSecond ? QStringLiteral("met") : QStringLiteral("NOT met"))
                               .arg(peakMb, 0, 'f', 1));
    return ok && withinSecond && same;
}

} // namespace bench
