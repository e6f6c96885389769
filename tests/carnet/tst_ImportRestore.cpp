/*
 * Tests the two ways of filling an empty database. ImportExecute copies the files of an archive
 * folder over the data files and then asks for the program to end; TRollbackChain deciphers and
 * unpacks a data file, then starts worker processes until no rows are left or it gives up. Dialog
 * answers are queued before the call, and a shell script plays the worker and logs what it was
 * given. The chain goes on after RollbackExecute returns, so tests wait for IsRunning to turn
 * false before they look at files, rows and help line.
 */
#include "carnet/ImportRestore.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "globals/CodedFile.h"
#include "globals/EventWriter.h"
#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "platform/FileLimits.h"
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"

#include "support/CarnetFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <memory>

namespace {

// A file that cannot be opened reads as empty, which lets the log of a worker that never started
// count as a list without rows.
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
    // The order matters: the dialogs are cleared last, so messages shown while loading do not
    // appear in a test's list. Id 1 is what makes the user the administrator here; another test
    // sets 2 to lose that right.
    auto fx = std::make_unique<CarnetFixture>();
    fx->loadAll();
    CurrentUser().id = 1;
    CurrentUser().name = QStringLiteral("Главный");
    fx->dialogs.clear();
    return fx;
}

// A restore data file: a zip whose member 0 is the packet, enciphered with the chamber key.
QString writeRestoreFile(const QString &path, const QByteArray &packet, const QByteArray &key)
{
    // The zip is built beside the target, enciphered as a whole and then removed, so only the
    // finished file stays in the folder. An empty result means failure, and callers check for it
    // before going on.
    const QString zipPath = path + QStringLiteral(".tmp.zip");
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return QString();
    // The last argument 0 leaves the buffer with the caller: libzip does not copy it, so packet
    // must live until zip_close has read it.
    zip_source_t *source = zip_source_buffer(archive, packet.constData(), zip_uint64_t(packet.size()), 0);
    // zip_close does the actual writing, so the archive can be read back only after it has
    // succeeded.
    if (!source || zip_file_add(archive, "DataFromServer", source, ZIP_FL_OVERWRITE) < 0 || zip_close(archive) != 0)
        return QString();
    QByteArray stream = readAll(zipPath);
    QFile::remove(zipPath);
    EncryptCodStream(stream, key);
    return writeAll(path, stream) ? path : QString();
}

// A worker stand-in. It gets the field text as the worker does; "$row" and "$file" are fields 4
// and 5; "import" copies the carnets of source into the working copy, "reply W L" answers.
QString fakeWorker(const QString &folder, const QString &source, const QByteArray &body)
{
    const QString path = folder + QStringLiteral("/fake-worker.sh");
    // The script splits its one argument at commas, so "a,b,c,5,/tmp/p" gives row 5 and file
    // /tmp/p, and a comma in the path would cut it short. It logs the row, and the file with the
    // mode of its folder, before checking the content, so even a refused packet leaves a trace.
    // "insert or ignore" lets repeated runs import the same ids without an error. The script
    // relies on the sqlite3 command and on a stat that knows -c.
    const QByteArray script = "#!/bin/sh\n"
                              "IFS=,; set -- $1; row=$4; file=$5; IFS=' '\n"
                              "echo \"$row\" >> '" + QFile::encodeName(folder) + "/rows'\n"
                              "echo \"$file $(stat -c %a \"$(dirname \"$file\")\")\" >> '" + QFile::encodeName(folder) + "/files'\n"
                              "[ \"$(cat \"$file\")\" = PACKET ] || { echo '1 1025 0 1'; exit 0; }\n"
                              "import() { sqlite3 '" + QFile::encodeName(platform::dataFolder()) + "/temp.sqb' "
                              "\"attach '" + QFile::encodeName(source) + "' as s; insert or ignore into Ccod select * from s.Ccod;\"; }\n"
                              "reply() { echo \"1 1025 $1 $2\"; }\n"
                              + body + "\n";
    if (!writeAll(path, script))
        return QString();
    // The script is started as a program, so it needs the execute bit that a newly written file
    // lacks.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// The carnets the worker imports (ids 1 to count), kept in a database of their own at source;
// the program's database is left without carnets.
bool carnetsAside(CarnetFixture &fx, int count, const QString &source)
{
    // The rows are made through the fixture, so the copy has the program's own table layout, as
    // "select *" in the worker script requires.
    for (int id = 1; id <= count; ++id)
        fx.insertCarnet({{QStringLiteral("id"), id}});
    // List and connection are closed before the copy, so the file on disk is complete and no open
    // query holds it. QFile::copy does not overwrite, so source must not exist yet.
    DM->carnetList.close();
    DM->ASQLite3DBd.close();
    if (!QFile::copy(fx.dataFile(QStringLiteral("Dozazi.sqb")), source))
        return false;
    DM->ASQLite3DBd.open();
    DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
    return true;
}

// Opens the database first, so the count does not depend on whether the code before left it
// connected.
int carnets()
{
    DM->ASQLite3DBd.open();
    return DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Ccod")).toInt();
}

// The peak memory of this process in bytes since the last reset (resetPeak).
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives the value in kilobytes: "VmHWM:  51200 kB" becomes 51200 * 1024 = 52428800.
    // The result is -1 when the line or the file is missing.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeak()
{
    // Writing 5 sets the peak back to the present resident size; without that an earlier, higher
    // peak would hide what the measured call uses.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A zip whose one member is size bytes of zeros, made from a sparse file, so neither the test nor
// the archive holds them: a few kilobytes that unpack to the whole size.
bool zerosArchive(const QString &zipPath, qint64 size)
{
    const QString plain = zipPath + QStringLiteral(".zeros");
    QFile zeros(plain);
    if (!zeros.open(QIODevice::WriteOnly) || !zeros.resize(size))
        return false;
    zeros.close();
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // libzip reads the file only in zip_close; from offset 0, with -1 for everything up to the
    // end. The plain file must therefore stay in place until the archive is closed.
    zip_source_t *source = zip_source_file(archive, QFile::encodeName(plain).constData(), 0, -1);
    const bool added = source && zip_file_add(archive, "DataFromServer", source, ZIP_FL_OVERWRITE) >= 0;
    const bool closed = zip_close(archive) == 0;
    QFile::remove(plain);
    return added && closed;
}

} // namespace

class tst_ImportRestore : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The hook that would end the program only counts
    // here, so a successful import does not stop the test run.
    void init() { terminated_ = 0; ImportTerminate = [this] { ++terminated_; }; }

    // The member goes to its file a piece at a time: an archive of a few kilobytes that unpacks to
    // 64 MB costs the program far less than that, and one past the bound is refused with its size.
    void restoreArchiveUnpackedInPieces()
    {
        QTemporaryDir work;
        const QString zipPath = work.filePath(QStringLiteral("DataFromServer.zip"));
        constexpr qint64 kSize = 64 * 1024 * 1024;
        QVERIFY(zerosArchive(zipPath, kSize));
        QVERIFY(QFileInfo(zipPath).size() < 1024 * 1024);
        const QString packet = work.filePath(QStringLiteral("DataFromServer"));

        // The peak is reset right before the first reading, so the difference shows only what
        // unpacking adds.
        QVERIFY(resetPeak());
        const qint64 before = peakMemory();
        qint64 lastDone = 0, lastTotal = 0;
        UnpackRestoreArchive(zipPath, packet, platform::sizeLimit::kAllCarnets, [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        });
        const qint64 grown = peakMemory() - before;
        // A quarter of the unpacked size: holding the whole member in memory would exceed it,
        // while a buffer for pieces stays far below.
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
        QCOMPARE(QFileInfo(packet).size(), kSize);
        QCOMPARE(lastDone, kSize);
        QCOMPARE(lastTotal, kSize);
        // Removed so that the last check of this test proves the refused call left no file, not
        // even a partial one.
        QVERIFY(QFile::remove(packet));

        try {
            // The member has 64 MB and the bound is 16 MB, the figure the message must name.
            UnpackRestoreArchive(zipPath, packet, 16 * 1024 * 1024);
            QFAIL("the member past the bound was unpacked");
        } catch (const platform::Exception &e) {
            QVERIFY2(platform::errorMessage(e).contains(QStringLiteral("больше допустимого размера (16 МБ)")),
                     qPrintable(platform::errorMessage(e)));
        }
        QVERIFY(!QFile::exists(packet));
    }

    void archiveRestoreRefusedForANonEmptyDatabase()
    {
        auto fx = adminFixture();
        fx->insertCarnet({});
        const QByteArray before = readAll(fx->dataFile(QStringLiteral("Use.cod")));
        QTemporaryDir archive;
        QVERIFY(writeAll(archive.filePath(QStringLiteral("Use.cod")), "restored"));
        // The answer is queued before the call, as the folder dialog takes it while ImportExecute
        // runs.
        fx->dialogs.answerPath(archive.path());
        ImportExecute(DM->Services());
        QCOMPARE(fx->dialogs.messageTexts(),
                 QStringList{QStringLiteral("В базе есть Карнеты. Импорт возможен только в пустую базу.")});
        QCOMPARE(fx->dialogs.messages().at(0).kind, platform::MsgKind::Error);
        QCOMPARE(readAll(fx->dataFile(QStringLiteral("Use.cod"))), before);
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(terminated_, 0);
    }

    void archiveRestoreCancelledOrNotAdministrator()
    {
        auto fx = adminFixture();
        const QByteArray before = readAll(fx->dataFile(QStringLiteral("k.cod")));
        // Without a queued path the dialog counts as cancelled.
        ImportExecute(DM->Services()); // the folder dialog answers nothing
        // From here on the user is not the administrator. A folder is offered this time, so only
        // the missing right can stop the import, and it does so without a message.
        CurrentUser().id = 2;
        QTemporaryDir archive;
        QVERIFY(writeAll(archive.filePath(QStringLiteral("k.cod")), "restored"));
        fx->dialogs.answerPath(archive.path());
        ImportExecute(DM->Services());
        QVERIFY(fx->dialogs.messageTexts().isEmpty());
        QCOMPARE(readAll(fx->dataFile(QStringLiteral("k.cod"))), before);
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(terminated_, 0);
    }

    void archiveRestoreCopiesTheFiles_data()
    {
        QTest::addColumn<QStringList>("archiveNames"); // names as the archive folder holds them
        QTest::addColumn<QString>("missing");          // the data file the archive lacks, if any
        QTest::newRow("complete") << QStringList{"C.cod", "Dozazi.sqb", "Use.cod", "k.cod"} << QString();
        QTest::newRow("other letter case") << QStringList{"c.cod", "DOZAZI.SQB", "use.cod", "K.cod"} << QString();
        // A missing file must not stop the others from being restored; the data file it would have
        // replaced stays as it was.
        QTest::newRow("phrases missing") << QStringList{"C.cod", "Dozazi.sqb", "k.cod"} << QStringLiteral("Use.cod");
    }
    void archiveRestoreCopiesTheFiles()
    {
        QFETCH(QStringList, archiveNames);
        QFETCH(QString, missing);
        auto fx = adminFixture();
        // Read before the import, to compare with the same file afterwards.
        const QByteArray missingBefore = missing.isEmpty() ? QByteArray() : readAll(fx->dataFile(missing));
        QTemporaryDir archive;
        // The content follows the name in lower case, so DOZAZI.SQB holds "restored dozazi.sqb",
        // just what is expected later in Dozazi.sqb.
        for (const QString &name : archiveNames)
            QVERIFY(writeAll(archive.filePath(name), "restored " + name.toLower().toUtf8()));
        fx->events.clear();
        fx->dialogs.answerPath(archive.path());
        ImportExecute(DM->Services());

        QVERIFY(Session().NeedTerminate);
        QCOMPARE(terminated_, 1);
        QCOMPARE(fx->dialogs.messageTexts(), QStringList{QStringLiteral("Программу нужно перезагрузить!")});
        // The file under the connection has been replaced, so the import must leave the database
        // closed.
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
        // Tells something only for the row whose archive holds c.cod: on a file system that
        // respects case, a copy under that name would lie beside C.cod and go unread.
        QVERIFY(!QFile::exists(fx->dataFile(QStringLiteral("c.cod"))) || archiveNames.contains("C.cod"));
        // An event of type 1 naming the file is expected exactly when the archive lacks one.
        bool failureLogged = false;
        for (const platform::Event &event : fx->events.events())
            failureLogged = failureLogged || (event.type == 1 && event.strings.join(' ').contains(missing));
        QCOMPARE(failureLogged, !missing.isEmpty());
        // The data module's end writes nothing over the restored files.
        delete std::exchange(DM, nullptr);
        if (missing != QStringLiteral("k.cod"))
            QCOMPARE(readAll(fx->dataFile(QStringLiteral("k.cod"))), QByteArray("restored k.cod"));
    }

    void rollbackRefusedForANonEmptyDatabase()
    {
        auto fx = adminFixture();
        fx->insertCarnet({});
        // The refusal comes within the call itself: the chain never starts, and the one carnet
        // stays.
        TRollbackChain chain(DM->Services());
        chain.RollbackExecute();
        QCOMPARE(fx->dialogs.messageTexts(), QStringList{QStringLiteral("У вас есть накопленная информация.\n"
                                                                        " Для восстановления база должна быть пустой")});
        QCOMPARE(fx->dialogs.messages().at(0).kind, platform::MsgKind::Error);
        QVERIFY(!chain.IsRunning());
        QCOMPARE(carnets(), 1);
    }

    void rollbackChain_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("workerExists");
        QTest::addColumn<QString>("helpLine");
        QTest::addColumn<QStringList>("rows");   // start rows of the workers, in order
        QTest::addColumn<int>("carnetsAfter");
        const QString finished = QStringLiteral("Загрузка завершена. Перезапустите программу!");
        const QString failed = QStringLiteral("Ошиблись с загрузкой: ");
        // A reply of -1 means that no row is left, so one worker started at row 0 is enough.
        QTest::newRow("imported at once") << QByteArray("import; reply -1 2") << true << finished << QStringList{"0"} << 3;
        // The first worker gets row 0 and stops at 5; the second is started with 5, imports and
        // replies -1. The log therefore reads 0, 5.
        QTest::newRow("goes on from the stopping row")
            << QByteArray("if [ $row = 0 ]; then reply 5 2; else import; reply -1 2; fi") << true << finished
            << QStringList{"0", "5"} << 3;
        // The first start reaches row 5, then four more starts at 5 bring no progress and the
        // chain gives up: five workers in all. The carnets imported by then are kept.
        QTest::newRow("a row that never passes")
            << QByteArray("import; reply 5 2") << true << failed + QStringLiteral("строка 5 данных не загружается")
            << QStringList{"0", "5", "5", "5", "5"} << 3;
        QTest::newRow("worker failed, rows kept")
            << QByteArray("import; reply 0 1") << true << failed + QStringLiteral("обмен завершился с ошибкой")
            << QStringList{"0"} << 3;
        // A worker that ends in silence counts as failed, with the same text as an error reply,
        // and its rows are kept as well.
        QTest::newRow("worker ends without a reply")
            << QByteArray("import") << true << failed + QStringLiteral("обмен завершился с ошибкой") << QStringList{"0"} << 3;
        // The start itself fails with system error 2, file not found; no worker logs a row and the
        // database stays empty.
        QTest::newRow("worker missing") << QByteArray() << false << failed + SystemErrorText(2) << QStringList() << 0;
    }
    void rollbackChain()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, workerExists);
        QFETCH(QString, helpLine);
        QFETCH(QStringList, rows);
        QFETCH(int, carnetsAfter);
        auto fx = adminFixture();
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source.sqb"));
        // The carnets have to be moved aside first, since the chain refuses a database that holds
        // any.
        QVERIFY(carnetsAside(*fx, 3, source));
        QCOMPARE(carnets(), 0);

        const QString downLoad = platform::programFolder() + QStringLiteral("/DownLoad");
        QVERIFY(QDir().mkpath(downLoad));
        // Enciphered with the workstation's own key, so the chain can decipher it and hand PACKET
        // to the worker.
        const QString codFile = writeRestoreFile(downLoad + QStringLiteral("/DataFromServer.cod"), "PACKET", DM->workstation.GetKey());
        QVERIFY(!codFile.isEmpty());
        TRollbackChain chain(DM->Services());
        // The exchange object is shared and keeps this path after the test, so a test that may
        // reach a worker sets it anew.
        TExchange::Instance().WorkerProgram =
            workerExists ? fakeWorker(work.path(), source, body) : work.filePath(QStringLiteral("none"));
        fx->dialogs.answerPath(codFile);
        chain.RollbackExecute();
        // Still running right after the call, even when the worker is missing: that failure too is
        // reported later.
        QVERIFY(chain.IsRunning());
        // qWaitFor keeps the event loop turning, which the chain needs to hear of a worker's end;
        // a plain sleep would block it until the time ran out.
        QVERIFY(QTest::qWaitFor([&chain] { return !chain.IsRunning(); }, 20000));

        QCOMPARE(HelpLineText(), helpLine);
        QCOMPARE(StatusText(), QString());
        QCOMPARE(QString::fromUtf8(readAll(work.filePath(QStringLiteral("rows")))).split('\n', Qt::SkipEmptyParts), rows);
        QCOMPARE(carnets(), carnetsAfter);
        // The list of carnets must be open again however the chain ended, or the program would go
        // on without its data.
        QVERIFY(DM->carnetList.carnets().isActive());
        // Neither the working copy nor the deciphered and unpacked packet may stay behind, after a
        // failure as after a success; the user's own data file must.
        QVERIFY(!QFile::exists(fx->dataFile(QStringLiteral("temp.sqb"))));
        QVERIFY(!QFile::exists(downLoad + QStringLiteral("/DataFromServer")));
        QVERIFY(!QFile::exists(downLoad + QStringLiteral("/DataFromServer.zip")));
        QVERIFY(QFile::exists(codFile));
        // Only the text of success begins with this word; after a failure the user is not asked to
        // restart.
        QCOMPARE(fx->dialogs.messageTexts().contains(QStringLiteral("Перезагрузите программу!")), helpLine.startsWith("Загрузка"));
        // The worker read the packet from a private folder, gone now.
        for (const QString &line : QString::fromUtf8(readAll(work.filePath(QStringLiteral("files")))).split('\n', Qt::SkipEmptyParts)) {
            // The path ends at the last space, so "/tmp/a b/p 700" splits into "/tmp/a b/p" and
            // "700", and spaces inside the path do no harm.
            const QString file = line.section(QLatin1Char(' '), 0, -2);
            QCOMPARE(line.section(QLatin1Char(' '), -1), QStringLiteral("700"));
            QVERIFY(!file.startsWith(downLoad));
            QVERIFY(!QFileInfo::exists(QFileInfo(file).path()));
        }
    }

    // The user's files that bear the names the old import used stay as they are; a comma in the
    // chosen path does not matter, since that path never reaches the worker.
    void rollbackLeavesTheUsersFolderAlone()
    {
        auto fx = adminFixture();
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source.sqb"));
        QVERIFY(carnetsAside(*fx, 1, source));

        QTemporaryDir user;
        const QString codFile = writeRestoreFile(user.filePath(QStringLiteral("Data,FromServer.cod")), "PACKET", DM->workstation.GetKey());
        QVERIFY(!codFile.isEmpty());
        // These are the chosen file's name without .cod and with .zip in its place, the names that
        // unpacking next to it would overwrite.
        QVERIFY(writeAll(user.filePath(QStringLiteral("Data,FromServer")), "my notes"));
        QVERIFY(writeAll(user.filePath(QStringLiteral("Data,FromServer.zip")), "my archive"));
        TRollbackChain chain(DM->Services());
        TExchange::Instance().WorkerProgram = fakeWorker(work.path(), source, "import; reply -1 2");
        fx->dialogs.answerPath(codFile);
        chain.RollbackExecute();
        QVERIFY(chain.IsRunning());
        // Until the chain ends the actions that read or write the carnets wait.
        QVERIFY(platform::BackgroundWork::isRunning());
        // Taken while the chain runs, when the folder exists, and kept to check at the end that it
        // is gone.
        const QString privateFolder = QFileInfo(chain.DataFilePath).path();
        QVERIFY(!privateFolder.startsWith(user.path()));
        // Qt reports the owner's rights a second time as those of the current user, so mode 700
        // shows up as both groups of flags.
        QCOMPARE(QFile::permissions(privateFolder),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
        QVERIFY(QTest::qWaitFor([&chain] { return !chain.IsRunning(); }, 20000));
        QVERIFY(!platform::BackgroundWork::isRunning());
        QCOMPARE(HelpLineText(), QStringLiteral("Загрузка завершена. Перезапустите программу!"));
        QCOMPARE(carnets(), 1);
        QCOMPARE(readAll(user.filePath(QStringLiteral("Data,FromServer"))), QByteArray("my notes"));
        QCOMPARE(readAll(user.filePath(QStringLiteral("Data,FromServer.zip"))), QByteArray("my archive"));
        // The chosen file and the two of the user: nothing was added beside them.
        QCOMPARE(QDir(user.path()).entryList(QDir::Files).size(), 3);
        QVERIFY(!QFileInfo::exists(privateFolder));
    }

    // The import's folder lies in the process's own private folder, which the next start of any
    // of the programs removes once the process is gone (killed in the middle of an import).
    void privateFolderLiesInTheProcessFolder()
    {
        auto fx = adminFixture();
        QTemporaryDir work;
        // The key is not the workstation's, so deciphering fails and no worker is needed to see
        // where the folder was made.
        const QString codFile = writeRestoreFile(work.filePath(QStringLiteral("DataFromServer.cod")), "PACKET",
                                                 QByteArray("00000000000000000000000000000000"));
        TRollbackChain chain(DM->Services());
        TExchange::Instance().WorkerProgram = work.filePath(QStringLiteral("none"));
        fx->dialogs.answerPath(codFile);
        chain.RollbackExecute(); // fails to decipher; the chain's folder is gone again
        QVERIFY(!chain.IsRunning());
        // The path can still be read after the chain has ended, though the folder itself is gone.
        const QString folder = QFileInfo(chain.DataFilePath).path();
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(QFileInfo(folder).path(), platform::PrivateTempDir());
    }

    void rollbackOfAFileThatDoesNotDecipher_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("other key") << QByteArray("00000000000000000000000000000000") << QStringLiteral("DataFromServer.cod");
        QTest::newRow("other key, comma in the path") << QByteArray("00000000000000000000000000000000")
                                                      << QStringLiteral("Data,FromServer.cod");
    }
    void rollbackOfAFileThatDoesNotDecipher()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, fileName);
        auto fx = adminFixture();
        // Kept whole, to show byte for byte that a failed attempt leaves the database alone.
        const QByteArray before = readAll(fx->dataFile(QStringLiteral("Dozazi.sqb")));
        QTemporaryDir work;
        const QString codFile = writeRestoreFile(work.filePath(fileName), "PACKET", key.isEmpty() ? DM->workstation.GetKey() : key);
        QVERIFY(!codFile.isEmpty());
        TRollbackChain chain(DM->Services());
        TExchange::Instance().WorkerProgram = work.filePath(QStringLiteral("none"));
        fx->dialogs.answerPath(codFile);
        chain.RollbackExecute();
        // A file that does not decipher fails within the call, so there is nothing to wait for.
        QVERIFY(!chain.IsRunning());
        QCOMPARE(HelpLineText(), QStringLiteral("произошла ошибка"));
        QCOMPARE(StatusText(), QString());
        // The list must be usable again at once, as the user goes on working with the old data.
        QVERIFY(DM->carnetList.carnets().isActive());
        QCOMPARE(readAll(fx->dataFile(QStringLiteral("Dozazi.sqb"))), before);
        QVERIFY(!QFile::exists(fx->dataFile(QStringLiteral("temp.sqb"))));
        // Only the chosen file is left: writeRestoreFile has removed its own zip, and the chain
        // must not leave a half-deciphered one.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{fileName});
    }

private:
    // How often the import asked for the program to end; init sets it back to 0.
    int terminated_ = 0;
};

// Supplies the application object whose event loop the waiting tests turn.
QTEST_MAIN(tst_ImportRestore)
#include "tst_ImportRestore.moc"
