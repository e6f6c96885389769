#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Startup.h"
#include "globals/ZrDateTime.h"
#include "globals/bqDCPcrypt.h"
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
    DM->LoadWorkstationFile();
    DM->cdsUsers->append();
    DM->cdsUsers->setValue(QStringLiteral("UserName"), kAdmin);
    DM->cdsUsers->setValue(QStringLiteral("Password"), PasswordDigest(kPassword).toLatin1());
    DM->cdsUsers->post();
    DM->cdsK.post();
    if (database.isEmpty())
        DM->LoadAll();
    delete DM; // writes k.cod
    DM = nullptr;
    if (!database.isEmpty())
        copyFile(database, fx->dataFile(QStringLiteral("Dozazi.sqb")));
    resetRunState();
    return fx;
}

// Seconds from the start to the shown main window (the event loop reached), best of `runs`.
double timeStart(const QString &database, int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<CarnetFixture> fx = startFolder(database);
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
        const double t0 = now();
        RunDozazi(0, nullptr, hooks);
        if (shown == 0)
            qFatal("bench: the start did not reach the main window");
        best = qMin(best, shown - t0);
        resetRunState();
    }
    return best;
}

} // namespace

bool startBenchmark(int carnets)
{
    // The full database, made once and copied for every start (the overdue pass changes it).
    QString pristine;
    std::unique_ptr<CarnetFixture> maker = std::make_unique<CarnetFixture>();
    maker->loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 5, QString::fromLatin1(CarnetFixture::kXoqn));
    delete DM;
    DM = nullptr;
    pristine = maker->dataFile(QStringLiteral("pristine.sqb"));
    copyFile(maker->dataFile(QStringLiteral("Dozazi.sqb")), pristine);
    resetRunState();

    const int runs = 3;
    const double empty = timeStart(QString(), runs);
    const double full = timeStart(pristine, runs);

    const qint64 today = DateToDayNumber(QDate::currentDate());
    double bare = 1e9;
    for (int i = 0; i < runs; ++i) {
        const QString base = maker->dataFile(QStringLiteral("base.sqb"));
        copyFile(pristine, base);
        const RunResult b = sqliteText(base, QStringLiteral("UPDATE Ccod SET STATUS = 8 WHERE STATUS = 7 AND GEndDate < %1;"
                                                            "SELECT * FROM Ccod ORDER BY LastDate DESC LIMIT 256;")
                                                 .arg(today));
        bare = qMin(bare, b.seconds);
    }
    note(QStringLiteral("empty start %1 s, bare overdue pass and first page %2 s").arg(empty, 0, 'f', 3).arg(bare, 0, 'f', 3));
    return report(QStringLiteral("start, %1 carnets").arg(carnets), full, empty + bare, 1.5);
}

} // namespace bench
