/*
 * Checks the helpers for paths, folders, files, version strings, day numbers and raw buffers
 * against fixed expected results. A slot ending in _data fills a table, and Qt Test then runs the
 * slot of the same name once per row, where QFETCH picks the values by column name. Tests that
 * touch the disk build their own temporary folder as a local variable, so no file passes from one
 * test or row to the next. Where a helper reports failure by exception, the tests catch the
 * platform type, and several also check that the message names the file concerned.
 */
#include "globals/DayNumbers.h"
#include "globals/FileHelpers.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestFileHelpers : public QObject
{
    Q_OBJECT
private slots:
    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::newRow("file in folder") << QStringLiteral("/opt/Prog/Dozazi") << QStringLiteral("/opt/Prog");
        // A name without a slash has an empty folder, not ".". This pairs with the "no dir" row of
        // joinPath_data, where an empty folder adds no leading slash.
        QTest::newRow("bare name") << QStringLiteral("Dozazi") << QString();
        // What follows the last slash is dropped together with that slash. Here nothing follows
        // it, so the result is "/opt/Prog" and not the parent "/opt".
        QTest::newRow("trailing slash") << QStringLiteral("/opt/Prog/") << QStringLiteral("/opt/Prog");
        QTest::newRow("empty") << QString() << QString();
    }
    void paths()
    {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QCOMPARE(ExtractDirW(path), dir);
    }

    void joinPath_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::newRow("plain") << QStringLiteral("/opt/Prog") << QStringLiteral("x.htm") << QStringLiteral("/opt/Prog/x.htm");
        // A slash already at the end of the folder must not be doubled.
        QTest::newRow("slash") << QStringLiteral("/opt/Prog/") << QStringLiteral("x.htm") << QStringLiteral("/opt/Prog/x.htm");
        QTest::newRow("no dir") << QString() << QStringLiteral("x.htm") << QStringLiteral("x.htm");
    }
    void joinPath()
    {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, joined);
        QCOMPARE(JoinPathW(dir, name), joined);
    }

    void folders()
    {
        // Has to exist before the first SpecialFolderPath call, whose expected result lies in this
        // temporary folder.
        TempProgramFolder program;
        QCOMPARE(SpecialFolderPath(35), program.data());
        // For this number the answer is an empty string, not an exception, so a caller has to test
        // for it.
        QCOMPARE(SpecialFolderPath(26), QString());
        // The temporary path carries its final slash, and DirectoryExistsW must accept a path
        // written that way.
        QVERIFY(TempPathW().endsWith(QLatin1Char('/')));
        QVERIFY(DirectoryExistsW(TempPathW()));

        // A Cyrillic name shows that the path survives conversion to the file system's encoding.
        const QString sub = JoinPathW(program.path(), QStringLiteral("новая"));
        QVERIFY(!DirectoryExistsW(sub));
        // True means that this call made the folder. The same call returns false once the folder
        // exists, so false alone does not tell a caller that the folder is absent.
        QVERIFY(CreateDirW(sub));
        QVERIFY(DirectoryExistsW(sub));
        QVERIFY(!CreateDirW(sub)); // exists already
        QVERIFY(!CreateDirW(JoinPathW(program.path(), QStringLiteral("a/b")))); // one level only
        QVERIFY(!DirectoryExistsW(QString()));
    }

    void fileExists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("plain file") << QStringLiteral("k.cod") << true;
        // fileExists() does create this file, yet the helper must report it as absent because it
        // is hidden.
        QTest::newRow("hidden file") << QStringLiteral(".k.cod") << false;
        QTest::newRow("folder") << QStringLiteral("data") << false;
        QTest::newRow("missing") << QStringLiteral("none.cod") << false;
        // The pattern would match k.cod, so a true result here would mean that the name had been
        // expanded.
        QTest::newRow("wildcard is no pattern") << QStringLiteral("*.cod") << false;
        QTest::newRow("empty path") << QString() << false;
    }
    void fileExists()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        TempProgramFolder program;
        SaveStringToFileW("x", JoinPathW(program.path(), QStringLiteral("k.cod")));
        SaveStringToFileW("x", JoinPathW(program.path(), QStringLiteral(".k.cod")));
        // An empty name is passed on as it is. Joined to the folder it would become the folder's
        // path, and the row would no longer test an empty one.
        QCOMPARE(FileExistsW(name.isEmpty() ? name : JoinPathW(program.path(), name)), exists);
    }

    void saveAndLoad()
    {
        QTemporaryDir dir;
        const QString file = JoinPathW(dir.path(), QStringLiteral("данные.bin"));
        // The length is given because a C string would end at the zero byte. 0xFF cannot occur in
        // UTF-8, so a detour through text would change the data.
        const QByteArray data("a\0b\xFF", 4);
        SaveStringToFileW(data, file);
        QCOMPARE(LoadFileToStringW(file), data);
        QCOMPARE(LoadFileHeadW(file, 2), QByteArray("a\0", 2));
        // A limit above the file size gives the whole file: 100 bytes asked for, 4 returned.
        QCOMPARE(LoadFileHeadW(file, 100), data);
        QCOMPARE(GetFileSize64(file), 4);
        SaveStringToFileW("shorter", file); // replaces, never appends
        QCOMPARE(LoadFileToStringW(file), QByteArray("shorter"));
        // Saving empty data leaves a file of zero length. It does not delete the file or keep the
        // old content.
        SaveStringToFileW(QByteArray(), file);
        QCOMPARE(LoadFileToStringW(file), QByteArray());
        // After three saves the folder holds the one file. Hidden names are listed too, so a
        // leftover temporary or backup file would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("данные.bin")});
    }

    // A file holding a key is written owner-only from the start, also over an open one. One that
    // others may read or change is closed to them when its owner checks it (and says so); another
    // user's is refused with what to do.
    void ownerOnlyFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("othersOwn");
        // True where the mode must be cut to 0600 and a message returned. That takes a file of
        // one's own with at least one bit set for group or others.
        QTest::addColumn<bool>("changed");
        QTest::newRow("0600") << 0600 << false << false;
        // Stricter than 0600 is accepted as it is: the check takes rights away and does not add
        // the missing write bit.
        QTest::newRow("0400") << 0400 << false << false;
        QTest::newRow("0640 group reads") << 0640 << false << true;
        QTest::newRow("0604 others read") << 0604 << false << true;
        QTest::newRow("0620 group writes") << 0620 << false << true;
        QTest::newRow("0644 as installed by default") << 0644 << false << true;
        QTest::newRow("0644 another user's") << 0644 << true << false;
        // A foreign owner alone is no reason to refuse. The file is closed to others, so it passes
        // without a message.
        QTest::newRow("0600 another user's") << 0600 << true << false;
    }
    void ownerOnlyFiles()
    {
        QFETCH(int, mode);
        QFETCH(bool, othersOwn);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString file = JoinPathW(dir.path(), QStringLiteral("i.cod"));
        QVERIFY(MakeOwnerOnlyFile(file).isEmpty()); // missing: nothing to check
        SaveStringToFileW("open", file);
        const QByteArray local = QFile::encodeName(file);
        // chmod sets the exact mode, whereas the mode of a newly created file also depends on the
        // umask of whoever runs the test.
        QVERIFY(::chmod(local.constData(), mode_t(mode)) == 0);
        // The left operand keeps chown to the rows that need another owner, so the other rows run
        // without root.
        if (othersOwn && ::chown(local.constData(), 65534, 65534) != 0)
            QSKIP("only root gives a file to another user");
        // 077 masks the rights of group and others. 0644 & 077 is 044, so that foreign file is
        // refused; 0600 & 077 is 0, so that one is not.
        const bool refused = othersOwn && (mode & 077) != 0;
        try {
            const QString said = MakeOwnerOnlyFile(file);
            // Reached when no exception came, which fails the row if a refusal was due.
            QVERIFY(!refused);
            QCOMPARE(!said.isEmpty(), changed);
            if (changed) {
                // The message must give the mode found in octal digits, such as 640 for 0640, and
                // not the mode set afterwards.
                QVERIFY2(said.contains(QString::number(mode, 8)), qPrintable(said));
                QVERIFY2(said.contains(QDir::toNativeSeparators(file)), qPrintable(said));
            }
        } catch (const platform::Exception &e) {
            QVERIFY2(refused, qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("chmod 600 ") + file), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QString::number(mode, 8)), qPrintable(e.message()));
        }
        struct stat st;
        QCOMPARE(::stat(local.constData(), &st), 0);
        // A refused file has changed set to false, so this also checks that the refusal left its
        // mode alone.
        QCOMPARE(int(st.st_mode & 0777), changed ? 0600 : mode);
        if (othersOwn)
            return;
        // The third argument asks for owner-only rights. The file exists already, in the 0400 row
        // even without write permission, and must still end up with the new content and mode 0600.
        SaveStringToFileW("key", file, true);
        // Qt reports these rights for the owner and again for the current user, so 0600 appears as
        // four flags.
        QCOMPARE(QFile::permissions(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY(MakeOwnerOnlyFile(file).isEmpty());
        QCOMPARE(LoadFileToStringW(file), QByteArray("key"));
    }

    // A key file that is a link is refused, and whatever it points at keeps its mode: the check
    // never acts through a link.
    void ownerOnlyFileIsNoLink()
    {
        QTemporaryDir dir;
        const QString target = JoinPathW(dir.path(), QStringLiteral("elsewhere.txt"));
        SaveStringToFileW("open", target);
        const QByteArray local = QFile::encodeName(target);
        QVERIFY(::chmod(local.constData(), 0644) == 0);
        // The second link points at nothing. It must be refused like the first and not pass for a
        // missing file, which MakeOwnerOnlyFile accepts with an empty result.
        for (const QString &pointsAt : {target, JoinPathW(dir.path(), QStringLiteral("missing"))}) {
            const QString link = JoinPathW(dir.path(), QStringLiteral("i.cod"));
            // QFile::link does not replace an existing name, so the link of the first round has to
            // go. In that first round there is nothing to remove, and the result is ignored.
            QFile::remove(link);
            QVERIFY(QFile::link(pointsAt, link));
            try {
                MakeOwnerOnlyFile(link);
                QFAIL("a link was taken");
            } catch (const platform::Exception &e) {
                QVERIFY2(e.message().contains(QStringLiteral("символическая ссылка")), qPrintable(e.message()));
                QVERIFY2(e.message().contains(QDir::toNativeSeparators(link)), qPrintable(e.message()));
            }
        }
        struct stat st;
        // stat looks at the target itself, which must still have the 0644 set before the loop.
        QCOMPARE(::stat(local.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);
    }

    void fileErrors()
    {
        QTemporaryDir dir;
        const QString missing = JoinPathW(dir.path(), QStringLiteral("missing.cod"));
        try {
            LoadFileToStringW(missing);
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(platform::Exception, LoadFileToStringW(dir.path())); // a folder
        try {
            SaveStringToFileW("x", JoinPathW(dir.path(), QStringLiteral("no/such/folder.cod")));
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().contains(QLatin1String("folder.cod")), qPrintable(e.message()));
        }
        // A missing file and a folder both give 0 without an exception, so a size of 0 does not
        // prove that an empty file exists.
        QCOMPARE(GetFileSize64(missing), 0);
        QCOMPARE(GetFileSize64(dir.path()), 0);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("newer") << QByteArray("1.3.4.0") << QByteArray("1.3.3.5") << 1;
        QTest::newRow("older") << QByteArray("1.3.3.5") << QByteArray("1.3.4.0") << -1;
        QTest::newRow("equal") << QByteArray("1.3.3.5") << QByteArray("1.3.3.5") << 0;
        // As text "1.10" sorts before "1.9", because '1' is less than '9'. As numbers 10 is
        // greater than 9, hence 1.
        QTest::newRow("numeric, not textual") << QByteArray("1.10.0.0") << QByteArray("1.9.0.0") << 1;
        QTest::newRow("fifth part ignored") << QByteArray("1.3.3.5.9") << QByteArray("1.3.3.5.1") << 0;
        // 2 against 1 settles the result at the first part, so "x" and "y" are not converted and
        // cannot raise an error.
        QTest::newRow("bad part after the decision") << QByteArray("2.x") << QByteArray("1.y") << 1;
    }
    void compareVersions()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, result);
        QCOMPARE(CompareVersions(a, b), result);
    }

    void compareVersionsFailures_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::newRow("letters") << QByteArray("1.3.x.0") << QByteArray("1.3.3.5");
        // The first three parts are equal, so the fourth is needed and its absence is an error,
        // not a zero.
        QTest::newRow("missing part") << QByteArray("1.3.3") << QByteArray("1.3.3.5");
        QTest::newRow("empty") << QByteArray() << QByteArray("1.3.3.5");
        // Identical strings get no shortcut: after 1 and 3 match, the third part is missing on
        // both sides and the call must throw.
        QTest::newRow("both equal but short") << QByteArray("1.3") << QByteArray("1.3");
    }
    void compareVersionsFailures()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QVERIFY_THROWS_EXCEPTION(platform::EConvertError, CompareVersions(a, b));
    }

    void dayNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<quint32>("day");
        QTest::newRow("epoch") << 0.0 << 0u;
        // The fraction is the time of day, .5 being noon, and is cut off, not rounded up to 36527.
        QTest::newRow("1 January 2000 12:00") << 36526.5 << 36526u;
        // Cutting goes towards zero. Rounding down would give -1, which is outside the range.
        QTest::newRow("just before the epoch truncates to it") << -0.5 << 0u;
    }
    void dayNumbers()
    {
        QFETCH(double, value);
        QFETCH(quint32, day);
        QCOMPARE(DateToDayNumber(value), day);
    }

    void dayNumberConversions()
    {
        QCOMPARE(DateToDayNumber(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), 36526u);
        QCOMPARE(DateToDayNumber(QDate(1899, 12, 30)), 0u);
        QCOMPARE(DayNumberToDate(36526), QDate(2000, 1, 1));
        QCOMPARE(DateToDayNumber(DayNumberToDate(45000)), 45000u);
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, DateToDayNumber(-1.0));
        // One day before day 0, so the number would be -1. An unsigned result cannot hold it.
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, DateToDayNumber(QDate(1899, 12, 29)));
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, DateToDayNumber(QDate()));
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, DateToDayNumber(std::nan("")));
        // 5e9 is above 4294967295, the largest value of a quint32, and must raise an error instead
        // of wrapping round.
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, DateToDayNumber(5e9));
    }

    // Stored day numbers as a column or parameter gives them: the date, and the short date the
    // lists show (nothing for day 0, which stands for no date).
    void storedDayNumbers_data()
    {
        QTest::addColumn<QVariant>("day");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("shown");
        QTest::newRow("null") << QVariant() << QDate() << false;
        // A null that still has a type converts to the number 0. Without a check for null it would
        // pass for day 0 and give 30 December 1899.
        QTest::newRow("SQL NULL") << QVariant(QMetaType::fromType<qlonglong>()) << QDate() << false;
        // The two functions differ here: the conversion gives a real date, while the text for the
        // lists is empty.
        QTest::newRow("zero") << QVariant(0) << QDate(1899, 12, 30) << false;
        QTest::newRow("negative") << QVariant(-1) << QDate() << false;
        QTest::newRow("no number") << QVariant(QStringLiteral("x")) << QDate() << false;
        // One more than 2147483647, the largest signed 32-bit number. It must give no date and not
        // wrap to a negative day.
        QTest::newRow("beyond 32 bits") << QVariant(qlonglong(2147483648LL)) << QDate() << false;
        QTest::newRow("first day of 1900") << QVariant(2) << QDate(1900, 1, 1) << true;
        QTest::newRow("a day") << QVariant(qlonglong(45356)) << QDate(2024, 3, 5) << true;
        QTest::newRow("a day as text") << QVariant(QStringLiteral("45356")) << QDate(2024, 3, 5) << true;
    }
    void storedDayNumbers()
    {
        QFETCH(QVariant, day);
        QFETCH(QDate, date);
        QFETCH(bool, shown);
        QCOMPARE(DayNumberValueToDate(day), date);
        // The expected text comes from the same default locale, so the row holds whatever date
        // format the machine uses.
        QCOMPARE(DayNumberToShortDate(day), shown ? QLocale().toString(date, QLocale::ShortFormat) : QString());
    }

    void buffers()
    {
        const char bytes[] = {'a', 0, 'b'};
        QCOMPARE(BufferToStr(bytes, 3), QByteArray("a\0b", 3));
        QCOMPARE(BufferToStr(bytes, 0), QByteArray());
        // A negative length counts as zero, and a null pointer gives an empty result even with a
        // positive length.
        QCOMPARE(BufferToStr(bytes, -1), QByteArray());
        QCOMPARE(BufferToStr(nullptr, 3), QByteArray());

        char buffer[4] = {'1', '2', '3', '4'};
        FillBuffer(buffer, 2, 'z');
        QCOMPARE(QByteArray(buffer, 4), QByteArray("zz34"));
        // A zero count, a negative count and a null pointer must each do nothing; the comparison
        // below still finds "zz34".
        FillBuffer(buffer, 0, 'q');
        FillBuffer(buffer, -5, 'q');
        FillBuffer(nullptr, 3, 'q');
        QCOMPARE(QByteArray(buffer, 4), QByteArray("zz34"));
        // Both extensions include the dot, so code that appends them must not add another.
        QCOMPARE(QByteArray(ZipExt), QByteArray(".zip"));
        QCOMPARE(QByteArray(CodExt), QByteArray(".cod"));
    }
};

QTEST_GUILESS_MAIN(TestFileHelpers)
#include "tst_FileHelpers.moc"
