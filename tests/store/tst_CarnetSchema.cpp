/*
 * Exercises the handling of carnet database files on throwaway files in a temporary directory. It
 * covers telling a carnet database from other files, creating one without leftovers, using a
 * one-time stamp to learn whether a file is unchanged since its clean close, and copying Ccod in
 * batches of ids with retries. The helpers prepare a file from raw bytes or SQL statements and let
 * go of it before the code under test opens it. Tests and data rows reuse file names, so the
 * directory is emptied after each.
 */
#include "store/CarnetConversion.h"
#include "store/CarnetSchema.h"
#include "store/DatabaseStamp.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Counts on through the whole run (schema-test-1, schema-test-2 and so on), so no two connections
// of the test share a name.
QString nextConnectionName()
{
    static int serial = 0;
    return QStringLiteral("schema-test-%1").arg(++serial);
}

// Replaces the content of an existing file. A failed QVERIFY returns from this helper only, and
// the calling test goes on. The file is flushed and closed when the QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Works through a connection of its own and closes it, so the test then meets the file as another
// program would have left it.
void runStatements(const QString &path, const QStringList &statements)
{
    platform::SqlConnection db(nextConnectionName());
    db.setDatabaseFile(path);
    db.open();
    for (const QString &sql : statements)
        db.exec(sql);
    db.close();
}

} // namespace

class TestCarnetSchema : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

private slots:
    // Runs after every data row as well. It removes files only; a test that makes a directory has
    // to remove it itself.
    void cleanup()
    {
        for (const QString &name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(path(name));
    }

    // What the open learns of a file before it writes anything into it.
    void probeTellsACarnetDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why"); // "raises": the probe itself fails
        QTest::newRow("carnet database") << "carnet" << "";
        // The expected text lists every missing table, here both; the next row has Ccod and so
        // lists Gcod alone.
        QTest::newRow("another SQLite file") << "notes" << "это не база данных карнетов: в ней нет таблиц Ccod, Gcod";
        QTest::newRow("carnets without goods") << "ccod" << "это не база данных карнетов: в ней нет таблиц Gcod";
        QTest::newRow("not SQLite") << "text" << "raises";
    }
    void probeTellsACarnetDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QString file = path(QStringLiteral("probe.sqb"));
        if (kind == QLatin1String("carnet"))
            store::CreateCarnetDatabase(file, nextConnectionName());
        else if (kind == QLatin1String("notes"))
            runStatements(file, {QStringLiteral("CREATE TABLE notes (id INTEGER)")});
        else if (kind == QLatin1String("ccod"))
            runStatements(file, {store::kCreateCcodSql});
        else
            writeFile(file, QByteArray(5000, 'x'));

        platform::SqlConnection db(nextConnectionName());
        db.setDatabaseFile(file);
        // Opening succeeds even for the file that is not SQLite, because SQLite does not read the
        // header until the first statement. That is why the failure is expected from the probe and
        // not here.
        db.open();
        if (why == QLatin1String("raises")) {
            QVERIFY_THROWS_EXCEPTION(std::exception, store::ProbeDatabase(db));
            return;
        }
        store::ProbeDatabase(db);
        // An empty text means the file is a carnet database; otherwise the text is the reason it
        // is not.
        QCOMPARE(store::NotCarnetDatabase(db, true), why);
        db.close();
    }

    // A database that cannot be put in place leaves no half-made file behind.
    void failedCreationLeavesNothing()
    {
        // A directory already sits at the target path, so the finished database cannot be put
        // there and the creation has to fail at that step.
        const QString target = path(QStringLiteral("taken"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, store::CreateCarnetDatabase(target, nextConnectionName()));
        QVERIFY(!QFile::exists(target + QStringLiteral(".new")));
        // cleanup lists files only and would leave this directory behind.
        QDir().rmdir(target);
    }

    // Whatever happens to the file after the clean close, the next open reads it all; the stamp
    // is used up by that open either way.
    void stampHoldsUntilTheFileChanges_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("clean");
        QTest::newRow("untouched") << "nothing" << true;
        // Same size and file: only the time tells.
        QTest::newRow("rewritten in place at once") << "rewrite" << false;
        // Bytes changed and the old time put back, as failing storage does: only the change time tells.
        QTest::newRow("rewritten with the time restored") << "rewrite, time restored" << false;
        // Same bytes, size and time, but another file.
        QTest::newRow("replaced by a copy") << "replace" << false;
        QTest::newRow("no stamp") << "unstamp" << false;
        QTest::newRow("database gone") << "remove" << false;
    }
    void stampHoldsUntilTheFileChanges()
    {
        QFETCH(QString, after);
        QFETCH(bool, clean);
        const QString file = path(QStringLiteral("Dozazi.sqb"));
        // The stamp concerns the file and not its content, so plain bytes will do instead of a
        // real database.
        writeFile(file, QByteArray(8192, 'd'));
        store::StampClosed(file);
        QVERIFY(QFile::exists(store::ClosedStampPath(file)));

        if (after.startsWith(QLatin1String("rewrite"))) {
            // The times are read before the write, since the write itself moves the modification
            // time.
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Changes one byte in the middle; ReadWrite does not truncate, so the size stays 8192
            // and cannot give the change away.
            QVERIFY(f.seek(100));
            f.write("e");
            // Closing flushes the buffered byte. If that happened after the times were restored,
            // the modification time would move again.
            f.close();
            if (after.endsWith(QLatin1String("time restored"))) {
                // utimensat expects the access time first and the modification time second. The
                // change time cannot be set this way; the call itself moves it on.
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
            }
        } else if (after == QLatin1String("replace")) {
            // The copy is made while the original still exists, so the two must have different
            // inodes. If the original were removed first, the file system could hand its inode to
            // the new file.
            const QString copy = path(QStringLiteral("copy"));
            QVERIFY(QFile::copy(file, copy));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            // Gives the copy the original's modification time, so that the time does not reveal
            // the replacement.
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
            // QFile::rename does not overwrite an existing file, so the original has to go first.
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::rename(copy, file));
        } else if (after == QLatin1String("unstamp")) {
            QVERIFY(QFile::remove(store::ClosedStampPath(file)));
        } else if (after == QLatin1String("remove")) {
            QVERIFY(QFile::remove(file));
        }

        // This first call both answers and removes the stamp. The second call below is therefore
        // false even for the untouched file.
        QCOMPARE(store::ClosedCleanly(file), clean);
        QVERIFY(!QFile::exists(store::ClosedStampPath(file)));
        QVERIFY(!store::ClosedCleanly(file));
    }

    // Stamping a path without a file does nothing: it neither fails nor leaves a stamp that a
    // later file of that name could meet.
    void missingDatabaseIsNotStamped()
    {
        const QString file = path(QStringLiteral("none.sqb"));
        store::StampClosed(file);
        QVERIFY(!QFile::exists(store::ClosedStampPath(file)));
    }

    // Ids far apart span batches with no rows; a batch that fails once is rolled back whole and
    // copied again, so no row arrives twice.
    void copyGoesBatchByBatchAndRetries()
    {
        const QString file = path(QStringLiteral("old.sqb"));
        // With batches of 200 ids starting at -3, the first holds -3, 1 and 2, the second 250 and
        // the last 1000; the three between them are empty.
        const QList<int> ids = {-3, 1, 2, 250, 1000};
        // The UNIQUE id in copied turns a row left over from a failed try into an error when the
        // batch is repeated.
        QStringList statements = {QStringLiteral("CREATE TABLE Ccod (id INTEGER, name TEXT)"),
                                  QStringLiteral("CREATE TABLE copied (id INTEGER UNIQUE, name TEXT)")};
        for (int id : ids)
            statements << QStringLiteral("INSERT INTO Ccod VALUES (%1, 'n%1')").arg(id);
        runStatements(file, statements);

        platform::SqlConnection db(nextConnectionName());
        db.setDatabaseFile(file);
        db.open();
        platform::Params params;
        params.add(QStringLiteral("id"), platform::ParamType::Integer);
        params.add(QStringLiteral("name"), platform::ParamType::Text);
        QList<qint32> positions;
        QStringList failures;
        int pauses = 0;
        bool failedOnce = false;
        store::CarnetCopy copy;
        copy.insertSql = QStringLiteral("INSERT INTO copied (id, name) VALUES (:id, :name)");
        copy.params = &params;
        // Throws once, at id 2. In table order -3 and 1 have been inserted by then, so the retry
        // succeeds only if the rollback removed them.
        copy.fill = [&](platform::Params &p, const QSqlRecord &row) {
            if (row.value(0).toInt() == 2 && !failedOnce) {
                failedOnce = true;
                throw platform::Exception(QStringLiteral("once"));
            }
            p.paramByName(QStringLiteral("id")).setValue(row.value(0));
            p.paramByName(QStringLiteral("name")).setValue(row.value(1));
        };
        copy.progress = [&](qint32 position) { positions << position; };
        copy.failed = [&](const QString &error) { failures << error; };
        copy.retryPause = [&] { ++pauses; };

        const store::CarnetIdRange range = store::CarnetIds(db);
        QCOMPARE(range.min, -3);
        QCOMPARE(range.max, 1000);
        QVERIFY(store::CopyCarnets(db, range, copy));
        // The text of the exception thrown in fill reaches the failed callback, and only once,
        // because the second try works.
        QCOMPARE(failures, QStringList{QStringLiteral("once")});
        QCOMPARE(pauses, 1);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from copied")).toInt(), ids.size());
        // Empty batches report progress too, while the failed try adds no report; otherwise there
        // would be 3 or 7 positions.
        QCOMPARE(positions.size(), 6); // lower bounds -3, 197, ..., 997
        QVERIFY(std::is_sorted(positions.begin(), positions.end()));
        // The last report reaches range.max, so progress measured against the range ends complete.
        QVERIFY(positions.last() >= 1000);
        db.close();
    }

    void copyGivesUpAfterThreeTries()
    {
        const QString file = path(QStringLiteral("old.sqb"));
        runStatements(file, {QStringLiteral("CREATE TABLE Ccod (id INTEGER)"), QStringLiteral("INSERT INTO Ccod VALUES (5)")});
        platform::SqlConnection db(nextConnectionName());
        db.setDatabaseFile(file);
        db.open();
        platform::Params params;
        int failures = 0;
        store::CarnetCopy copy;
        // There is no table of this name, so every try fails, unlike the single failure in the
        // test above.
        copy.insertSql = QStringLiteral("INSERT INTO missing VALUES (1)");
        // The statement has no placeholders, so the empty parameter list and a fill that does
        // nothing are enough. The progress and retryPause callbacks stay unset, which CopyCarnets
        // has to accept.
        copy.params = &params;
        copy.fill = [](platform::Params &, const QSqlRecord &) {};
        copy.failed = [&](const QString &) { ++failures; };
        QVERIFY(!store::CopyCarnets(db, store::CarnetIds(db), copy));
        QCOMPARE(failures, store::kCopyBatchAttempts);
        // Giving up also closes the connection, so a caller has to open it again before using it.
        QVERIFY(!db.isConnected());
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCarnetSchema)
#include "tst_CarnetSchema.moc"
