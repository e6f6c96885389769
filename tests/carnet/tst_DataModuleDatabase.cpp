/*
 * Runs the data module's start against database files in many states and checks what the start
 * makes of them: creates, converts, upgrades, accepts or refuses. A typical test takes a
 * CarnetFixture, prepares Dozazi.sqb by hand or through a first loadAll(), calls createDM() so the
 * old module closes the file, changes the file or its options, and calls loadAll() again. The
 * outcome is read from shared state: Session().NeedTerminate, the scripted dialogs, the logged
 * events, the DM connection and the bytes on disk. The order matters: bytes are compared only
 * around a closed connection, and the dialogs are cleared before the start under test, so that
 * earlier messages don't count.
 */
#include "store/CarnetList.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/Startup.h"

#include "globals/DayNumbers.h"
#include "platform/WideBytes.h"
#include "store/DatabaseStamp.h"

#include "support/CarnetFixture.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The owner name under which the version and the key digest are stored in Options2. A new database
// holds exactly these two rows.
const QString kCommon = QStringLiteral("COMMON_USER");
const QString kVersion = QStringLiteral("DataBase_Version");
const QString kArmKey = QStringLiteral("ArmKey");
// Expected in two cases: when the stored ArmKey belongs to another key, and when the old Options
// table holds another key.
const QString kForeign = QStringLiteral("Для этих данных нужен другой i.cod");
const QString kTooNew = QStringLiteral("У вас устаревшая программа. А база от более современной версии.");

// Ccod as a version 1 database had it: dates as date values, the chamber name as UTF-8 text, no
// guid, insurance or creation columns.
const QString kOldCcod = QStringLiteral(
    "CREATE TABLE Ccod ([id] INTEGER NOT NULL UNIQUE, [GNumber] INTEGER, [xoqn] TEXT, [NumLocale] INTEGER, "
    "[CountCountryInput] INTEGER, [CountCountryTransit] INTEGER, [Language] INTEGER, [Money] TEXT, "
    "[rcMasterHolder] BLOB, [rcMasterAddress] BLOB, [rcRepresentativeName] BLOB, [rcRepresentativeAdr] BLOB, "
    "[rcUse] BLOB, [GEndDate] DATE, [IStartDate] DATE, [STATUS] INTEGER, [UserNameStart] TEXT, "
    "[UserNameReturn] TEXT, [pFilter] BOOLEAN, [gLanguage] TEXT, [G] INTEGER, [rFullNum] TEXT, "
    "[SumMoneyText] TEXT, [xoqName] TEXT, [xoqCity] TEXT, [LastDate] INTEGER, [CountCountryOutput] INTEGER)");
// Gcod has the same column names and types here as in a newly created database, so the layout
// differences the conversion must bridge lie in Ccod.
const QString kGcod = QStringLiteral(
    "CREATE TABLE Gcod ([idC] INTEGER, [Intf1Num] INTEGER, [f1Num] TEXT, [rcf2Goods] BLOB, [f3Count] INTEGER, "
    "[f4Weight] FLOAT, [f5Value] FLOAT, [f6Country] TEXT)");

// The current date in the same day numbers that the created, IStartDate and GEndDate columns hold
// after conversion, so it can be compared with them directly.
quint32 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// The form in which the key is expected in Options2: the prefix H1: and then 64 lower-case hex
// digits of the SHA-256. The case is significant, since foreignOrOldArmKey expects the same digest
// in capitals to be refused.
QString digestOf(const QByteArray &key)
{
    return QStringLiteral("H1:") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// A file that can't be opened gives an empty array, just as an empty file does, so a comparison of
// two reads says something only if the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches a part of the text, so a test can look for the fixed wording and leave out what varies,
// such as the path or an SQLite error.
bool hasMessage(const ScriptedDialogs &dialogs, const QString &part)
{
    for (const QString &text : dialogs.messageTexts())
        if (text.contains(part))
            return true;
    return false;
}

// Builds a database file with the statements, then lets fill add rows.
void buildDatabase(const QString &path, const QStringList &statements,
                   const std::function<void(platform::SqlConnection &)> &fill = {})
{
    // Gives every call its own connection name, so a database built later doesn't take over the
    // name of an earlier one.
    static int serial = 0;
    platform::SqlConnection db(QStringLiteral("test-builder-%1").arg(++serial));
    db.setDatabaseFile(path);
    db.open();
    // One transaction around the schema and the rows spares SQLite a disk sync per insert, which
    // counts with 450 rows. The commit has to come before close(), or the file would lack the
    // rows.
    platform::SqlTransaction transaction(db);
    for (const QString &sql : statements)
        db.exec(sql);
    if (fill)
        fill(db);
    transaction.commit();
    db.close();
}

// A version 1 carnet row.
CarnetFixture::Values oldCarnet(int id, const QVariant &issued, const QVariant &validTo, int status = 7)
{
    // The order of the pairs matters: failedConversionKeepsTheDatabase blanks GNumber through
    // index 1. Several values follow from the id so that a converted row can be recognised: id 7
    // gives the holder text "{\rtf1 holder 7}" and the number RU/123/24/0007, and id 2 gives
    // LastDate 45002. pFilter starts as FALSE so that a test can see it turned to TRUE.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("GNumber"), id},
            {QStringLiteral("xoqn"), QStringLiteral("123")},
            {QStringLiteral("NumLocale"), 1},
            {QStringLiteral("CountCountryInput"), 2},
            {QStringLiteral("CountCountryTransit"), 0},
            {QStringLiteral("CountCountryOutput"), 1},
            {QStringLiteral("Language"), 1033},
            {QStringLiteral("Money"), QStringLiteral("EUR")},
            {QStringLiteral("rcMasterHolder"), QByteArray("{\\rtf1 holder ") + QByteArray::number(id) + '}'},
            {QStringLiteral("rcUse"), QByteArray("{\\rtf1 exhibition}")},
            {QStringLiteral("GEndDate"), validTo},
            {QStringLiteral("IStartDate"), issued},
            {QStringLiteral("STATUS"), status},
            {QStringLiteral("UserNameStart"), QStringLiteral("Иванов")},
            {QStringLiteral("pFilter"), QStringLiteral("FALSE")},
            {QStringLiteral("gLanguage"), QStringLiteral("English")},
            {QStringLiteral("G"), 24},
            {QStringLiteral("rFullNum"), QStringLiteral("RU/123/24/%1").arg(id, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("xoqName"), QStringLiteral("Палата")},
            {QStringLiteral("xoqCity"), QStringLiteral("Москва")},
            {QStringLiteral("LastDate"), 45000 + id}};
}

// A version 1 database: old Ccod, Tcod, Gcod and the Options table with its key.
QStringList oldSchema(bool withOptions = true)
{
    // Tcod is there to be dropped: the conversion test expects it gone afterwards, and the failed
    // conversion test expects it still present.
    QStringList statements{kOldCcod, QStringLiteral("CREATE TABLE Tcod ([x] INTEGER)"), kGcod};
    if (withOptions) {
        // The old layout keeps the chamber key in the clear. Without this table the database
        // counts as version 0 and has no key to compare.
        statements << QStringLiteral("CREATE TABLE Options ([Key] TEXT)")
                   << QStringLiteral("INSERT INTO Options ([Key]) VALUES ('%1')").arg(QLatin1String(CarnetFixture::kChamberKey));
    }
    return statements;
}

// Error events of the conversion whose text starts so.
int conversionEvents(const CarnetFixture &f, const QString &start)
{
    // Counts instead of only finding, because a failing batch is expected to log one event for
    // every try. An event without strings yields an empty text here and isn't counted.
    int count = 0;
    for (const auto &e : f.events.eventsWithId(0x40000101))
        count += e.strings.value(0).startsWith(start) ? 1 : 0;
    return count;
}

// Goes through the data module's own connection, so it works only while that is open. After a
// refused start or a stop the tests use Inspect instead.
QVariant scalar(const QString &sql)
{
    return DM->ASQLite3DBd.scalar(sql);
}

QStringList tableInfo(platform::SqlConnection &db, const QString &table, int column)
{
    QStringList result;
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        result << q.value(column).toString();
    return result;
}

// Opens the database file on its own connection (the data module's is closed after a stop).
struct Inspect
{
    // The connection name is fixed, so the tests keep just one Inspect alive at a time. leafPages
    // lets its own go on return.
    explicit Inspect(const QString &path) : db(QStringLiteral("test-inspect"))
    {
        db.setDatabaseFile(path);
        db.open();
    }
    platform::SqlConnection db;
};

} // namespace

// 400 carnets with long texts: a file of many pages, one in the middle to damage.
static void addLongCarnets(CarnetFixture &f)
{
    // Each text is 1508 bytes, so 400 rows bring over 600,000 bytes of content. That is well above
    // the 80 KB which the overwrite test demands before it writes 20 KB into the middle.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(1500, 'g') + '}';
    platform::SqlTransaction transaction(DM->ASQLite3DBd);
    for (int id = 1; id <= 400; ++id)
        f.insertCarnet({{QStringLiteral("id"), id}, {QStringLiteral("rcUse"), rtf}});
    transaction.commit();
}

// The pages of a table's b-tree leaves, in file order.
static QList<int> leafPages(const QString &path, const QString &table)
{
    // Uses SQLite's dbstat virtual table, which is there only if the library was built with it.
    // Sorting by page number lets a caller take entries from the middle of the list to get pages
    // away from both ends; neighbours in the list needn't be neighbours in the file.
    QList<int> pages;
    Inspect inspect(path);
    platform::Params params;
    params.add(QStringLiteral("name"), platform::ParamType::Text).setAsText(table);
    QSqlQuery q = inspect.db.exec(
        QStringLiteral("SELECT pageno FROM dbstat WHERE name = :name AND pagetype = 'leaf' ORDER BY pageno"), params);
    while (q.next())
        pages << q.value(0).toInt();
    return pages;
}

// Overwrites whole pages (numbered from 1) of the file.
static bool damagePages(const QString &path, const QList<int> &pages, int pageSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // SQLite numbers pages from 1, so page 3 of 4096 bytes starts at offset 2 * 4096 = 8192. The
    // cast makes the product 64 bits wide. A failed seek or a short write stops at once with
    // false, and pages written before that stay overwritten. The file is flushed and closed when
    // the QFile goes out of scope, before the caller goes on.
    for (int page : pages)
        if (!file.seek(qint64(page - 1) * pageSize) || file.write(QByteArray(pageSize, '\x5a')) != pageSize)
            return false;
    return true;
}

// Qt Test runs the private slots in the order of their declaration; a slot whose name ends in
// _data supplies the rows for the slot of the same name without that ending. The slots work on the
// global DM and Session(), so each one creates a CarnetFixture of its own first.
class TestDataModuleDatabase : public QObject
{
    Q_OBJECT
private slots:
    // With no file in place the start announces and creates one, without taking the conversion
    // path. The test then pins down the whole layout, so a change to the schema has to be made
    // here too.
    void missingDatabaseIsCreated()
    {
        CarnetFixture f;
        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        QVERIFY(QFile::exists(path));
        // The name with .new may exist only while the database is being made; a leftover would
        // mean that creation stopped before its last step.
        QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("Файл данных ") + path + QStringLiteral(" отсутствует\r\nБудет создан новый.")));
        QVERIFY(!hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));

        platform::SqlConnection &db = DM->ASQLite3DBd;
        // Compared with the old Ccod, the list has guid, belay_date, belay_number, created and
        // modified in addition.
        QCOMPARE(tableInfo(db, QStringLiteral("Ccod"), 1),
                 QStringLiteral("id GNumber xoqn NumLocale CountCountryInput CountCountryTransit Language Money "
                                "rcMasterHolder rcMasterAddress rcRepresentativeName rcRepresentativeAdr rcUse GEndDate "
                                "IStartDate STATUS UserNameStart UserNameReturn pFilter gLanguage guid G rFullNum "
                                "SumMoneyText xoqName xoqCity LastDate CountCountryOutput belay_date belay_number "
                                "created modified")
                     .split(QLatin1Char(' ')));
        // The differences from version 1 are in the types as well: GEndDate and IStartDate are
        // INTEGER day numbers instead of DATE, and xoqName is a BLOB because it holds UTF-16
        // bytes.
        QCOMPARE(tableInfo(db, QStringLiteral("Ccod"), 2).join(QLatin1Char(' ')),
                 QStringLiteral("INTEGER INTEGER TEXT INTEGER INTEGER INTEGER INTEGER TEXT BLOB BLOB BLOB BLOB BLOB "
                                "INTEGER INTEGER INTEGER TEXT TEXT BOOLEAN TEXT TEXT INTEGER TEXT TEXT BLOB TEXT "
                                "INTEGER INTEGER INTEGER TEXT INTEGER INTEGER"));
        QCOMPARE(tableInfo(db, QStringLiteral("Gcod"), 1).join(QLatin1Char(' ')),
                 QStringLiteral("idC Intf1Num f1Num rcf2Goods f3Count f4Weight f5Value f6Country"));
        QCOMPARE(tableInfo(db, QStringLiteral("Gcod"), 2).join(QLatin1Char(' ')),
                 QStringLiteral("INTEGER INTEGER TEXT BLOB INTEGER FLOAT FLOAT TEXT"));
        QCOMPARE(tableInfo(db, QStringLiteral("Options2"), 1).join(QLatin1Char(' ')),
                 QStringLiteral("UserName ParamName Value"));
        // The three are Ccod, Gcod and Options2. A helper table left over from the creation would
        // raise the count.
        QCOMPARE(scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table'")).toInt(), 3);
        // SQLite creates an index of its own for a UNIQUE constraint and stores no SQL text for
        // it, so "sql is not null" leaves just the indexes made by explicit statements. The inner
        // order by gives the joined text a fixed order.
        QCOMPARE(scalar(QStringLiteral("select group_concat(name || ':' || tbl_name, ' ') from (select name, tbl_name "
                                       "from sqlite_master where type = 'index' and sql is not null order by name)"))
                     .toString(),
                 QStringLiteral("CCode:Ccod CLastDate:Ccod CSearchMarked:Ccod CStatusEnd:Ccod GCode:Gcod"));

        QCOMPARE(DM->options.ReadOption(kCommon, kVersion), QStringLiteral("3"));
        QCOMPARE(DM->options.ReadOption(kCommon, kArmKey), digestOf(CarnetFixture::kChamberKey));
        // The version and the key digest are the only options of a new database; anything more
        // would be a setting written by the start itself.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Options2")).toInt(), 2);
        QVERIFY(DM->carnetList.carnets().isActive());
        QCOMPARE(DM->editBuffer.carnet.xoqn, Workstation().xoqn); // the edit buffer prepared

        // The chamber key itself is nowhere in the file.
        DM->ASQLite3DBd.close();
        // Read after close(), when the contents are in the file. The key is looked for both as
        // plain bytes and as UTF-16, since a search for one form wouldn't find the other.
        const QByteArray bytes = readFile(path);
        QVERIFY(!bytes.contains(CarnetFixture::kChamberKey));
        QVERIFY(!bytes.contains(platform::toWideBytes(QLatin1String(CarnetFixture::kChamberKey))));
    }

    // Converts 450 carnets, enough for two full batches of 200 and a partial third. The first
    // three rows carry the special cases, and the rest stand for the normal one.
    void versionOneIsConverted()
    {
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        const QDate future = QDate::currentDate().addDays(30);
        buildDatabase(path, oldSchema(), [&](platform::SqlConnection &db) {
            for (int id = 1; id <= 450; ++id) {
                QVariant issued = QStringLiteral("2024-03-15");
                QVariant validTo = QStringLiteral("2025-03-15");
                int status = 7;
                if (id == 1)
                    issued = future.toString(Qt::ISODate); // a creation day in the future
                // The only returned carnet, and so the only one expected to get a modification
                // day.
                if (id == 2)
                    status = csReturned;
                if (id == 3) {
                    // Old date columns could hold a number as well as a text. The conversion must
                    // drop the fraction, which gives 45366, and must leave the empty end date
                    // empty instead of making it day 0.
                    issued = 45366.75; // a date number with its time
                    validTo = QVariant();
                }
                CarnetFixture::insertInto(db, QStringLiteral("Ccod"), oldCarnet(id, issued, validTo, status));
            }
            // The goods belong to carnet 401, the first id of the third batch, so the check of
            // f3Count shows that goods are copied for late batches too.
            CarnetFixture::insertInto(db, QStringLiteral("Gcod"),
                                      {{QStringLiteral("idC"), 401}, {QStringLiteral("Intf1Num"), 1},
                                       {QStringLiteral("f1Num"), QStringLiteral("1")}, {QStringLiteral("f3Count"), 5}});
        });

        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));
        QCOMPARE(f.events.eventsWithId(0x40000103).size(), 0);
        QCOMPARE(DM->options.ReadOption(kCommon, kVersion), QStringLiteral("3"));
        QCOMPARE(DM->options.ReadOption(kCommon, kArmKey), digestOf(CarnetFixture::kChamberKey));

        // Every row of every batch (1-200, 201-400, 401-600) came over.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod")).toInt(), 450);
        // Looks at the first and last id of each batch, where an error by one in the range limits
        // would lose or repeat a row.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where id in (1, 200, 201, 400, 401, 450)")).toInt(), 6);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where created > %1").arg(today())).toInt(), 0);
        // Row 1 was issued 30 days ahead. Its creation day is cut back to today, while IStartDate
        // keeps the future date: only the derived column is limited.
        QCOMPARE(scalar(QStringLiteral("select created from Ccod where id = 1")).toUInt(), today());
        QCOMPARE(scalar(QStringLiteral("select IStartDate from Ccod where id = 1")).toUInt(), DateToDayNumber(future));
        const quint32 issued = DateToDayNumber(QDate(2024, 3, 15));
        QCOMPARE(scalar(QStringLiteral("select IStartDate from Ccod where id = 5")).toUInt(), issued);
        // For an ordinary row the creation day is taken from the issue date unchanged.
        QCOMPARE(scalar(QStringLiteral("select created from Ccod where id = 5")).toUInt(), issued);
        QCOMPARE(scalar(QStringLiteral("select GEndDate from Ccod where id = 5")).toUInt(), DateToDayNumber(QDate(2025, 3, 15)));
        QCOMPARE(scalar(QStringLiteral("select IStartDate from Ccod where id = 3")).toUInt(), 45366u);
        QVERIFY(!scalar(QStringLiteral("select GEndDate from Ccod where id = 3")).isValid());

        // A fresh braced GUID for every carnet.
        QCOMPARE(scalar(QStringLiteral("select count(distinct guid) from Ccod")).toInt(), 450);
        const QRegularExpression braced(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
        QSqlQuery guids = DM->ASQLite3DBd.exec(QStringLiteral("select guid from Ccod"));
        while (guids.next())
            QVERIFY2(braced.match(guids.value(0).toString()).hasMatch(), qPrintable(guids.value(0).toString()));

        // The chamber name becomes UTF-16; the rich texts stay as they were.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where typeof(xoqName) <> 'blob'")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("select xoqName from Ccod where id = 7")).toByteArray(),
                 platform::toWideBytes(QStringLiteral("Палата")));
        QCOMPARE(scalar(QStringLiteral("select rcMasterHolder from Ccod where id = 7")).toByteArray(),
                 QByteArray("{\\rtf1 holder 7}"));
        QCOMPARE(scalar(QStringLiteral("select UserNameStart from Ccod where id = 7")).toString(), QStringLiteral("Иванов"));

        // Only a returned carnet has a modification day, its last change.
        QCOMPARE(scalar(QStringLiteral("select modified from Ccod where id = 2")).toInt(), 45002);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where modified is not null")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where belay_date is not null or belay_number is not null")).toInt(), 0);
        // The rows were built with pFilter FALSE; after the start all of them are expected to be
        // back in the unfiltered list.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where pFilter <> 'TRUE'")).toInt(), 0);

        QCOMPARE(scalar(QStringLiteral("select f3Count from Gcod where idC = 401")).toInt(), 5);
        // Tcod and Options belong to the old layout, and temptable is a helper of the conversion;
        // none may outlive it.
        for (const char *gone : {"Tcod", "temptable", "Options"})
            QVERIFY2(!DM->ASQLite3DBd.tableExists(QLatin1String(gone)), gone);
        QCOMPARE(scalar(QStringLiteral("select count(*) from sqlite_master where name = 'CCode'")).toInt(), 1);
        // The conversion can work on another file, so the connection must be back on Dozazi.sqb at
        // the end.
        QCOMPARE(DM->ASQLite3DBd.databaseFile(), path);
        QCOMPARE(DM->carnetList.carnets().recordCount(), 450);
        QCOMPARE(DM->editBuffer.carnet.xoqn, Workstation().xoqn); // the edit buffer prepared
    }

    void emptyOldDatabaseConverts_data()
    {
        // Decides whether the old Options table with the key is built. Its absence must not stop
        // the start: there is then no key that could contradict this installation.
        QTest::addColumn<bool>("withOptions");
        QTest::newRow("version 1") << true;
        QTest::newRow("version 0, no options at all") << false;
    }
    // The batches have nothing to copy here. The conversion must still replace the layout, store
    // version 3 and log no event for a failed stage.
    void emptyOldDatabaseConverts()
    {
        QFETCH(bool, withOptions);
        CarnetFixture f;
        buildDatabase(f.dataFile(QStringLiteral("Dozazi.sqb")), oldSchema(withOptions));
        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));
        QCOMPARE(DM->options.ReadOption(kCommon, kVersion), QStringLiteral("3"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod")).toInt(), 0);
        QVERIFY(tableInfo(DM->ASQLite3DBd, QStringLiteral("Ccod"), 1).contains(QStringLiteral("guid")));
        QCOMPARE(conversionEvents(f, QStringLiteral("(Конверсия")), 0);
    }

    // A version above the current 3 must end the start before anything is written, which the
    // comparison of the bytes confirms.
    void newerDatabaseIsLeftAlone()
    {
        CarnetFixture f;
        f.loadAll();
        DM->options.SaveOption(kCommon, kVersion, QStringLiteral("4"));
        f.createDM(); // the old module goes and closes the file
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        // Taken after createDM(), since the close itself may still write to the file.
        const QByteArray before = readFile(path);
        f.dialogs.clear();

        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, kTooNew));
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        QCOMPARE(readFile(path), before);
    }

    // A file that is no database, a damaged one, another program's database, or one without a
    // readable version, ends the start with a message naming it, and is left as it was: no
    // Options2 table written into it, no working copy made.
    void unusableDatabaseEndsTheStart_data()
    {
        QTest::addColumn<QString>("setup"); // "bytes": the file is content; "version": this version stored;
                                            // "foreign": another database; "overwritten": a page overwritten
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("why");
        // The 16 bytes SQLite looks for at the start of a file, including the closing zero,
        // followed by 4096 bytes of filler. The file passes for a database by its signature and
        // fails at the header fields behind it, unlike the row of plain x bytes.
        QByteArray broken = QByteArray("SQLite format 3") + '\0';
        broken += QByteArray(4096, '\x5a');
        QTest::newRow("no database") << "bytes" << QByteArray(5000, 'x') << QString() << "file is not a database";
        QTest::newRow("damaged header") << "bytes" << broken << QString() << "";
        // SQLite opens a file of zero length as a database without tables, so no error comes from
        // the library; the refusal rests on the absence of Ccod and Gcod.
        QTest::newRow("empty file") << "bytes" << QByteArray() << QString() << "нет таблиц Ccod, Gcod";
        QTest::newRow("another program's database") << "foreign" << QByteArray() << QString() << "нет таблиц Ccod, Gcod";
        QTest::newRow("20 KB overwritten in the middle") << "overwritten" << QByteArray(20 * 1024, '\x5a') << QString()
                                                         << "повреждён";
        // This row and the next start from a complete, valid database and change just the version
        // option, so only the reading of the version can refuse them.
        QTest::newRow("version missing") << "version" << QByteArray() << QString() << "не указана версия";
        QTest::newRow("version no number") << "version" << QByteArray() << QStringLiteral("три") << "не указана версия";
    }
    void unusableDatabaseEndsTheStart()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        QFETCH(QString, why);
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        // The file is brought into its state while no connection is open on it: in each branch the
        // module that made it is replaced, or no module has opened it yet.
        if (setup == QLatin1String("version")) {
            f.loadAll();
            DM->options.SaveOption(kCommon, kVersion, version);
            f.createDM(); // the old module goes and closes the file
        } else if (setup == QLatin1String("foreign")) {
            buildDatabase(path, {QStringLiteral("CREATE TABLE notes (id INTEGER, body TEXT)"),
                                 QStringLiteral("INSERT INTO notes VALUES (1, 'x')")});
        } else if (setup == QLatin1String("overwritten")) {
            f.loadAll();
            addLongCarnets(f);
            f.createDM();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Ensures that the overwrite stays inside the file: above 80 KB the middle lies beyond
            // 40 KB, so 20 KB written from there ends before the old end and the file's size
            // doesn't change.
            QVERIFY(file.size() > 4 * content.size());
            QVERIFY(file.seek(file.size() / 2));
            file.write(content);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The QFile of the branch above is out of scope by now, so its buffered bytes have reached
        // the file.
        const QByteArray before = readFile(path);
        f.dialogs.clear();

        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        // One message exactly: the user isn't asked about a conversion or told of a new database
        // as well.
        QCOMPARE(f.dialogs.messages().size(), 1);
        const QString text = f.dialogs.messages().first().text;
        QCOMPARE(f.dialogs.messages().first().kind, platform::MsgKind::Error);
        QVERIFY2(text.startsWith(QStringLiteral("Файл данных ") + path + QStringLiteral(" не может быть открыт")),
                 qPrintable(text));
        QVERIFY2(text.contains(why), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("архивной копией")));
        // The comparison covers the whole file, so even an unwanted header update by SQLite would
        // show.
        QCOMPARE(readFile(path), before);
        QVERIFY(!QFile::exists(f.dataFile(QStringLiteral("temp.sqb"))));
    }

    // A clean close leaves the file's state beside it, so the next open need not read every page;
    // the open uses it up, and a file the start refused is never taken as closed cleanly.
    void cleanCloseIsKeptUntilTheNextOpen()
    {
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        const QString stamp = path + QStringLiteral(".closed");
        f.loadAll();
        addLongCarnets(f);
        f.createDM();
        QVERIFY(QFile::exists(stamp));
        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        // The stamp is gone as soon as the file is open, so a session that breaks off can't leave
        // an old one behind.
        QVERIFY(!QFile::exists(stamp));
        // The start skipped reading every page: the session does it, and only then is the file
        // stamped again.
        QVERIFY(!DM->DatabaseChecked());
        // The wait runs the event loop, which gives the session's own check the chance to finish;
        // until then DatabaseChecked() stays false.
        QTRY_VERIFY_WITH_TIMEOUT(DM->DatabaseChecked(), 20000);
        f.createDM();
        QVERIFY(QFile::exists(stamp));
        // A session that ends before its check finished leaves no stamp: the next start checks.
        f.loadAll();
        // No event loop has run since loadAll(), so the check can't have been completed when the
        // module is replaced.
        QVERIFY(!DM->DatabaseChecked());
        f.createDM();
        QVERIFY(!QFile::exists(stamp));
        f.loadAll();
        // Without a stamp the start itself reads every page, so the file counts as checked right
        // away and the next close may stamp it.
        QVERIFY(DM->DatabaseChecked());
        f.createDM();
        QVERIFY(QFile::exists(stamp));

        // Damaged right after the clean close: the state no longer matches and the open reads it all.
        QFile file(path);
        // The stamp stays beside the file here, but it describes the state before the damage.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        file.write(QByteArray(20 * 1024, '\x5a'));
        file.close();
        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        // Closing after a refusal must not stamp the file, or the next start would skip the full
        // read of a damaged database.
        f.createDM();
        QVERIFY(!QFile::exists(stamp));
    }

    // Pages damaged in the middle of a cleanly closed file. With the file's time put back, its
    // change time still tells and the start reads every page; with no trace at all (the stamp
    // matching the damaged file), the session's own check or the first statement to meet a
    // damaged page finds it. Either way the user is told, nothing more is written, no stamp is
    // left, and the next start refuses the file.
    void damageIsFoundInTheSession_data()
    {
        // The text is more than a label: the test picks the pages to damage by how it begins, "8
        // pages" or "carnets", and takes anything else as goods pages.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("timeRestored");
        QTest::addColumn<bool>("closedAtOnce"); // the session ends before its check could finish
        for (const char *damage : {"8 pages in the middle", "2 goods pages", "carnets due to turn overdue"}) {
            // Three kinds of damage, each with and without a trace, make six rows; the one below,
            // closed at once, is the seventh.
            QTest::addRow("%s, time restored", damage) << QString::fromLatin1(damage) << true << false;
            QTest::addRow("%s, no trace", damage) << QString::fromLatin1(damage) << false << false;
        }
        QTest::newRow("8 pages, no trace, closed at once") << "8 pages in the middle" << false << true;
    }
    void damageIsFoundInTheSession()
    {
        QFETCH(QString, damage);
        QFETCH(bool, timeRestored);
        QFETCH(bool, closedAtOnce);
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        const QString stamp = path + QStringLiteral(".closed");
        const bool overdue = damage.startsWith(QLatin1String("carnets"));
        f.loadAll();
        {
            // Long texts in both carnets and goods spread the two tables over many leaf pages, so
            // there are pages in the middle of each to choose from.
            const QByteArray rtf = "{\\rtf1 " + QByteArray(1500, 'g') + '}';
            // With status 7 and an end date before today a carnet falls under the overdue update,
            // so that update has to read and change rows on the damaged Ccod pages.
            const qint64 yesterday = qint64(today()) - 1;
            platform::SqlTransaction transaction(DM->ASQLite3DBd);
            for (int id = 1; id <= 400; ++id) {
                CarnetFixture::Values carnet{{QStringLiteral("id"), id}, {QStringLiteral("rcUse"), rtf}};
                if (overdue)
                    carnet << qMakePair(QStringLiteral("STATUS"), QVariant(7))
                           << qMakePair(QStringLiteral("GEndDate"), QVariant(yesterday));
                f.insertCarnet(carnet);
                f.insertGoods(id, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("rcf2Goods"), rtf}});
            }
            transaction.commit();
        }
        // Asked while the module still has its connection; after createDM() scalar() has no open
        // database.
        const int pageSize = scalar(QStringLiteral("PRAGMA page_size")).toInt();
        f.createDM();
        QVERIFY(QFile::exists(stamp));

        QList<int> pages;
        if (damage.startsWith(QLatin1String("8 pages"))) {
            // For a file of 300 pages the middle is 150 and pages 150 to 157 are overwritten,
            // whichever tables they belong to.
            const int middle = int(QFileInfo(path).size() / pageSize / 2);
            for (int page = middle; page < middle + 8; ++page)
                pages << page;
        } else {
            // Read from the intact file, because dbstat has to walk the tree that is damaged
            // afterwards.
            const QList<int> leaves = leafPages(path, overdue ? QStringLiteral("Ccod") : QStringLiteral("Gcod"));
            QVERIFY(leaves.size() > 10);
            // Requiring more than 10 leaves makes the entry after the middle one valid and keeps
            // both away from the ends of the table.
            pages << leaves.at(leaves.size() / 2) << leaves.at(leaves.size() / 2 + 1);
        }
        // The times are taken before the damage so they can be put back exactly, down to the
        // nanoseconds.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        QVERIFY(damagePages(path, pages, pageSize));
        if (timeRestored) {
            // utimensat sets the access and modification times only. The kernel sets the change
            // time itself at that moment, and this is the trace the start is expected to notice.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        } else {
            // Writes a new stamp for the damaged file, so the start finds file and stamp in
            // agreement and skips the full read.
            store::StampClosed(path); // the bytes changed behind the file system's back
        }
        f.dialogs.clear();

        f.loadAll();
        // Without a trace both outcomes are allowed, since a statement of the start may already
        // meet a damaged page. With the time restored the start must refuse, so getting in here is
        // a failure.
        if (!Session().NeedTerminate) {
            QVERIFY(!timeRestored);
            if (overdue)
                MarkOverdueCarnets(DM->ASQLite3DBd);
        }
        // In this case no message is required, as nothing may have met the damage yet. What counts
        // is that no stamp is left and that the next start finds it.
        if (closedAtOnce) {
            f.createDM();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(hasMessage(f.dialogs, QStringLiteral("повреждён")), 20000);
            // The check and a statement may both come upon the damage, yet the user is told once.
            QCOMPARE(f.dialogs.messages().size(), 1);
            const QString text = f.dialogs.messages().first().text;
            QVERIFY2(text.startsWith(QStringLiteral("Файл данных ") + path + QStringLiteral(" не может быть открыт")),
                     qPrintable(text));
            // Taken once the damage is known; from here on the file must not change, which is
            // compared after the module has closed it.
            const QByteArray found = readFile(path);
            // The connection is still open only if the start went through and the damage was found
            // later. After a refused start it is closed, and the steps inside don't apply.
            if (DM->ASQLite3DBd.isConnected()) {
                QVERIFY(DM->DatabaseDamaged());
                bool refused = false;
                try {
                    // The statement would change every carnet, so it must fail with an exception
                    // instead of writing to a damaged file.
                    DM->ASQLite3DBd.exec(QStringLiteral("UPDATE Ccod SET LastDate = LastDate + 1"));
                } catch (const std::exception &) {
                    refused = true;
                }
                QVERIFY(refused);
                // Unlike the direct update, saving an option must not throw here; that it wrote
                // nothing shows in the comparison of the bytes below.
                DM->options.SaveOption(kCommon, QStringLiteral("AfterDamage"), QStringLiteral("x"));
                // The program ends even when the damage came to light before its main loop ran
                // (the main loop forgets an exit called before it began).
                QTimer::singleShot(10000, [] { QCoreApplication::exit(0); });
                // The code 1 must come from the program's own exit. If that doesn't happen, the
                // timer ends the loop with 0 after ten seconds, and the test fails instead of
                // hanging.
                QCOMPARE(QCoreApplication::exec(), 1);
            }
            f.createDM();
            QCOMPARE(readFile(path), found);
        }
        QVERIFY(!QFile::exists(stamp));

        // The first start may already have set NeedTerminate. With a new session the value checked
        // below can come only from the second start.
        f.freshSession();
        f.createDM();
        f.dialogs.clear();
        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("повреждён")));
    }

    // Each row is a value put in place of the correct digest. Only this installation's own key in
    // the clear is accepted.
    void foreignOrOldArmKey_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("digest of another key") << digestOf("0000AAAA") << false;
        QTest::newRow("another key in the clear") << QStringLiteral("0000AAAA") << false;
        QTest::newRow("empty") << QString() << false;
        // Only the hex digits are raised; mid(3) cuts off H1: first, so the prefix stays valid and
        // the digits alone are tested.
        QTest::newRow("digest in capitals") << QStringLiteral("H1:") + digestOf(CarnetFixture::kChamberKey).mid(3).toUpper() << false;
        QTest::newRow("this key in the clear") << QString::fromLatin1(CarnetFixture::kChamberKey) << true;
    }
    void foreignOrOldArmKey()
    {
        QFETCH(QString, stored);
        QFETCH(bool, accepted);
        CarnetFixture f;
        f.loadAll();
        DM->options.SaveOption(kCommon, kArmKey, stored);
        f.createDM();
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        const QByteArray before = readFile(path);
        f.dialogs.clear();

        f.loadAll();
        // Acceptance, the message and the end of the start go together, so one flag describes them
        // all.
        QCOMPARE(Session().NeedTerminate, !accepted);
        QCOMPARE(hasMessage(f.dialogs, kForeign), !accepted);
        if (accepted) {
            // Rewritten as the digest.
            QCOMPARE(DM->options.ReadOption(kCommon, kArmKey), digestOf(CarnetFixture::kChamberKey));
        } else {
            QVERIFY(!DM->ASQLite3DBd.isConnected());
            // A refused database must not have its key replaced by this installation's digest, so
            // the bytes stay the same.
            QCOMPARE(readFile(path), before);
        }
    }

    // The version 1 counterpart of foreignOrOldArmKey: here the key comes from the old Options
    // table, before any Options2 exists.
    void oldKeyTable_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("another installation")
            << QStringLiteral("CREATE TABLE Options ([Key] TEXT); INSERT INTO Options VALUES ('0000AAAA')") << kForeign;
        QTest::newRow("no key column")
            << QStringLiteral("CREATE TABLE Options ([Other] TEXT)") << QStringLiteral("Ошибка определения ключа i.cod");
    }
    void oldKeyTable()
    {
        QFETCH(QString, options);
        QFETCH(QString, message);
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        // Built without its usual Options table, because each row brings its own.
        QStringList statements = oldSchema(false);
        // Cuts the text into single statements, as buildDatabase hands each list entry to exec()
        // by itself. A text with one statement stays a list of one.
        statements += options.split(QStringLiteral("; "));
        buildDatabase(path, statements, [](platform::SqlConnection &db) {
            CarnetFixture::insertInto(db, QStringLiteral("Ccod"), oldCarnet(1, QStringLiteral("2024-01-01"), QVariant()));
        });
        const QByteArray before = readFile(path);
        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, message));
        // The key has to be checked before the conversion is announced, so a database of another
        // installation isn't touched at all.
        QVERIFY(!hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));
        QCOMPARE(readFile(path), before);
    }

    void failedConversionKeepsTheDatabase_data()
    {
        // An additional statement for the old database that makes the last step fail; the batch
        // case needs none and spoils a row instead.
        QTest::addColumn<QString>("trap");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("events");
        // A row the new table refuses: every try of its batch fails.
        QTest::newRow("batch") << QString() << QStringLiteral("(Конверсия этап [k7])") << 3;
        // An index name the new Ccod needs is taken: the final step fails.
        QTest::newRow("final copy") << QStringLiteral("CREATE INDEX CCode ON Gcod(idC)") << QStringLiteral(" Рухнули: ") << 1;
    }
    // Whether the conversion fails early in a batch or in the final step, Dozazi.sqb must remain
    // usable in its old form.
    void failedConversionKeepsTheDatabase()
    {
        QFETCH(QString, trap);
        QFETCH(QString, event);
        QFETCH(int, events);
        CarnetFixture f;
        const QString path = f.dataFile(QStringLiteral("Dozazi.sqb"));
        QStringList statements = oldSchema();
        if (!trap.isEmpty())
            statements << trap;
        buildDatabase(path, statements, [&](platform::SqlConnection &db) {
            for (int id = 1; id <= 300; ++id) {
                CarnetFixture::Values row = oldCarnet(id, QStringLiteral("2024-01-01"), QVariant());
                // Row 250 lies in the second batch, 201 to 400, so the failure comes after 200
                // rows have been copied. Index 1 is the GNumber pair in oldCarnet's list.
                if (trap.isEmpty() && id == 250)
                    row[1].second = QVariant(); // GNumber is required now
                CarnetFixture::insertInto(db, QStringLiteral("Ccod"), row);
            }
        });

        f.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));
        QVERIFY(hasMessage(f.dialogs, QStringLiteral("Не удалось конвертировать базу данных")));
        // The batch is tried three times and logs an event each time; the final step is tried
        // once.
        QCOMPARE(conversionEvents(f, event), events);
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        // The connection is closed but must name the original file again, not the working copy.
        QCOMPARE(DM->ASQLite3DBd.databaseFile(), path);

        // Dozazi.sqb still holds the old layout and every row; the next start tries again.
        Inspect old(path);
        // guid exists only in the new layout, so its absence shows that the old table is still in
        // place.
        QVERIFY(!tableInfo(old.db, QStringLiteral("Ccod"), 1).contains(QStringLiteral("guid")));
        QCOMPARE(old.db.scalar(QStringLiteral("select count(*) from Ccod")).toInt(), 300);
        QVERIFY(old.db.tableExists(QStringLiteral("Tcod")));
        QVERIFY(!old.db.tableExists(QStringLiteral("temptable")));
    }

    // A database made before the start's indexes gets them at its next start and keeps its
    // version; the statements every start runs then read no whole table.
    void startStatementsUseIndexes_data()
    {
        // The statements are given as text or taken from the store code. If one of those written
        // out here changes in the program, its row has to follow, or the test examines a plan that
        // is no longer used.
        QTest::addColumn<QString>("sql");
        QTest::newRow("overdue pass, administrator")
            << QStringLiteral("update Ccod SET STATUS = 8 where STATUS = 7 and GEndDate < :today");
        QTest::newRow("overdue pass, user")
            << QStringLiteral("update Ccod SET STATUS = 8 where STATUS = 7 and GEndDate < :today and UserNameStart = :user");
        QTest::newRow("search marks reset") << store::kResetSearchMarksSql;
        QTest::newRow("carnets out") << QStringLiteral("select count(*) as bad from Ccod where (STATUS = 7 or STATUS = 8)");
        QTest::newRow("carnets out, user")
            << QStringLiteral("select count(*) as bad from Ccod where (STATUS = 7 or STATUS = 8) and UserNameStart = :user");
        QTest::newRow("overdue, user")
            << QStringLiteral("select count(*) as bad from Ccod where STATUS = 8 and UserNameStart = :user");
        QTest::newRow("first page") << store::CarnetListQuery().sql();
    }
    void startStatementsUseIndexes()
    {
        QFETCH(QString, sql);
        CarnetFixture f;
        f.loadAll();
        // The values are spread so that the conditions select only part of the rows: the status
        // runs through 6 to 9 (id 1 gives 7, id 4 gives 6), and ids 10, 20, 30, 40 and 50 get
        // pFilter FALSE.
        for (int id = 1; id <= 50; ++id)
            f.insertCarnet({{QStringLiteral("id"), id},
                            {QStringLiteral("STATUS"), 6 + id % 4},
                            {QStringLiteral("GEndDate"), 45000 + id},
                            {QStringLiteral("pFilter"), id % 10 ? QStringLiteral("TRUE") : QStringLiteral("FALSE")}});
        // Puts the file into the state of a database made before these indexes existed, while its
        // version remains 3.
        for (const char *index : {"CLastDate", "CStatusEnd", "CSearchMarked"})
            DM->ASQLite3DBd.exec(QStringLiteral("DROP INDEX ") + QLatin1String(index));
        f.createDM();

        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(DM->options.ReadOption(kCommon, kVersion), QStringLiteral("3"));
        // The start has reset the five marked rows. "is not" also counts nulls, which "<>" would
        // pass over.
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where pFilter is not 'TRUE'")).toInt(), 0);
        // SQLite plans a statement without running it, so :today and :user may stay unbound.
        // Column 3 of the result is the readable description of a step.
        QSqlQuery plan = DM->ASQLite3DBd.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        QVERIFY(!steps.isEmpty());
        // A step that names Ccod must also name an index, as in "SEARCH Ccod USING INDEX" or
        // "USING COVERING INDEX"; a plain "SCAN Ccod" fails. Steps that don't mention the table,
        // such as a temporary sort, are let through.
        for (const QString &step : steps)
            QVERIFY2(!step.contains(QLatin1String("Ccod")) || step.contains(QLatin1String(" INDEX ")),
                     qPrintable(steps.join(QStringLiteral("; "))));
    }

    // Version 2 already has the current columns, so it is brought to version 3 in place, without
    // the conversion message.
    void versionTwoClampsAndStartsWithoutSearch()
    {
        CarnetFixture f;
        f.loadAll();
        const int t = int(today());
        // Carnet 1 has a creation day ten days ahead and must come back as today; carnet 2, five
        // days in the past, must keep its value. Both are marked by pFilter, and the start must
        // clear that.
        f.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("created"), t + 10}, {QStringLiteral("pFilter"), QStringLiteral("FALSE")}});
        f.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("created"), t - 5}, {QStringLiteral("pFilter"), QStringLiteral("FALSE")}});
        DM->options.SaveOption(kCommon, kVersion, QStringLiteral("2"));
        // Tables a version 2 database may still contain; the start is expected to drop both.
        DM->ASQLite3DBd.exec(QStringLiteral("CREATE TABLE OSKAMACCOUNTS (x TEXT)"));
        DM->ASQLite3DBd.exec(QStringLiteral("CREATE TABLE Our (x TEXT)"));
        f.createDM();

        f.loadAll();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(!hasMessage(f.dialogs, QStringLiteral("Нужно конвертировать базу")));
        QCOMPARE(DM->options.ReadOption(kCommon, kVersion), QStringLiteral("3"));
        QCOMPARE(scalar(QStringLiteral("select created from Ccod where id = 1")).toInt(), t);
        QCOMPARE(scalar(QStringLiteral("select created from Ccod where id = 2")).toInt(), t - 5);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Ccod where pFilter = 'TRUE'")).toInt(), 2);
        QVERIFY(!DM->ASQLite3DBd.tableExists(QStringLiteral("OSKAMACCOUNTS")));
        QVERIFY(!DM->ASQLite3DBd.tableExists(QStringLiteral("Our")));
        // Both carnets are in the list right after the start, so no earlier search narrows it.
        QCOMPARE(DM->carnetList.carnets().recordCount(), 2);
    }
};

// Supplies main() with an application object, which the timers and the event loop in the tests
// need. The class is declared in a .cpp file, so the output of moc has to be included below it.
QTEST_MAIN(TestDataModuleDatabase)
#include "tst_DataModuleDatabase.moc"
