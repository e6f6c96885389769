#include "carnet/ImportRestore.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "globals/bqDCPcrypt.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include "support/CarnetFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <memory>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fixture with its database loaded and the administrator logged in.
std::unique_ptr<CarnetFixture> adminFixture()
{
    auto fx = std::make_unique<CarnetFixture>();
    fx->loadAll();
    CurrentUserId = 1;
    CurrentUserName = QStringLiteral("Главный");
    fx->dialogs.clear();
    return fx;
}

int carnets()
{
    DM->ASQLite3DBd.open();
    return DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Ccod")).toInt();
}

} // namespace

class tst_ImportRestore : public QObject
{
    Q_OBJECT
private slots:
    void init() { terminated_ = 0; ImportTerminate = [this] { ++terminated_; }; }

    void archiveRestoreRefusedForANonEmptyDatabase()
    {
        auto fx = adminFixture();
        fx->insertCarnet({});
        const QByteArray before = readAll(fx->dataFile(QStringLiteral("Use.cod")));
        QTemporaryDir archive;
        QVERIFY(writeAll(archive.filePath(QStringLiteral("Use.cod")), "restored"));
        fx->dialogs.answerPath(archive.path());
        ImportExecute();
        QCOMPARE(fx->dialogs.messageTexts(),
                 QStringList{QStringLiteral("В базе есть Карнеты. Импорт возможен только в пустую базу.")});
        QCOMPARE(fx->dialogs.messages().at(0).kind, platform::MsgKind::Error);
        QCOMPARE(readAll(fx->dataFile(QStringLiteral("Use.cod"))), before);
        QVERIFY(!NeedTerminate);
        QCOMPARE(terminated_, 0);
    }

    void archiveRestoreCancelledOrNotAdministrator()
    {
        auto fx = adminFixture();
        const QByteArray before = readAll(fx->dataFile(QStringLiteral("k.cod")));
        ImportExecute(); // the folder dialog answers nothing
        CurrentUserId = 2;
        QTemporaryDir archive;
        QVERIFY(writeAll(archive.filePath(QStringLiteral("k.cod")), "restored"));
        fx->dialogs.answerPath(archive.path());
        ImportExecute();
        QVERIFY(fx->dialogs.messageTexts().isEmpty());
        QCOMPARE(readAll(fx->dataFile(QStringLiteral("k.cod"))), before);
        QVERIFY(!NeedTerminate);
        QCOMPARE(terminated_, 0);
    }

    void archiveRestoreCopiesTheFiles_data()
    {
        QTest::addColumn<QStringList>("archiveNames"); // names as the archive folder holds them
        QTest::addColumn<QString>("missing");          // the data file the archive lacks, if any
        QTest::newRow("complete") << QStringList{"C.cod", "Dozazi.sqb", "Use.cod", "k.cod"} << QString();
        QTest::newRow("other letter case") << QStringList{"c.cod", "DOZAZI.SQB", "use.cod", "K.cod"} << QString();
        QTest::newRow("phrases missing") << QStringList{"C.cod", "Dozazi.sqb", "k.cod"} << QStringLiteral("Use.cod");
    }
    void archiveRestoreCopiesTheFiles()
    {
        QFETCH(QStringList, archiveNames);
        QFETCH(QString, missing);
        auto fx = adminFixture();
        const QByteArray missingBefore = missing.isEmpty() ? QByteArray() : readAll(fx->dataFile(missing));
        QTemporaryDir archive;
        for (const QString &name : archiveNames)
            QVERIFY(writeAll(archive.filePath(name), "restored " + name.toLower().toUtf8()));
        fx->events.clear();
        fx->dialogs.answerPath(archive.path());
        ImportExecute();

        QVERIFY(NeedTerminate);
        QCOMPARE(terminated_, 1);
        QCOMPARE(fx->dialogs.messageTexts(), QStringList{QStringLiteral("Программу нужно перезагрузить!")});
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        for (const char *name : {"C.cod", "Dozazi.sqb", "Use.cod", "k.cod"}) {
            const QString file = QLatin1String(name);
            if (file == missing)
                QCOMPARE(readAll(fx->dataFile(file)), missingBefore);
            else
                QCOMPARE(readAll(fx->dataFile(file)), "restored " + file.toLower().toUtf8());
        }
        // Names differing only in case land on the data module's own files.
        QCOMPARE(QDir(fx->data()).entryList({QStringLiteral("*.cod"), QStringLiteral("*.sqb")}, QDir::Files).size(),
                 QDir(fx->data()).entryList({QStringLiteral("*.cod"), QStringLiteral("*.sqb")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase).size());
        QVERIFY(!QFile::exists(fx->dataFile(QStringLiteral("c.cod"))) || archiveNames.contains("C.cod"));
        bool failureLogged = false;
        for (const platform::Event &event : fx->events.events())
            failureLogged = failureLogged || (event.type == 1 && event.strings.join(' ').contains(missing));
        QCOMPARE(failureLogged, !missing.isEmpty());
        // The data module's end writes nothing over the restored files.
        delete DM;
        DM = nullptr;
        if (missing != QStringLiteral("k.cod"))
            QCOMPARE(readAll(fx->dataFile(QStringLiteral("k.cod"))), QByteArray("restored k.cod"));
    }

private:
    int terminated_ = 0;
};

QTEST_MAIN(tst_ImportRestore)
#include "tst_ImportRestore.moc"
