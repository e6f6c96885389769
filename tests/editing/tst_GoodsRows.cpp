/*
 * Exercises the in-memory list of goods rows and the functions around it: ordering by key, the
 * numbering and count markers, committing typed texts, adding, renumbering, cleaning text, saving
 * and loading. Most tests build a list from short texts, run one operation on the current row or
 * on the whole list, and compare the resulting numbers, keys and values. The order of the rows
 * comes from the integer key Intf1Num, while f1Num holds the number as text, possibly a range such
 * as 2-4, so several tests check both. The last two tests go through a database set up by a
 * fixture.
 */
#include "editing/GoodsRows.h"

#include "carnet/CommonCarnet.h"
#include "editing/EditFormRules.h"
#include "platform/RtfReader.h"
#include "store/CarnetStore.h"
#include "support/CarnetFixture.h"

#include <QLocale>
#include <QSqlQuery>
#include <QTest>

namespace {

// Rows from "number:count" texts, each with a description and the country RU.
TGoodsRows rowsOf(const QStringList &specs)
{
    TGoodsRows rows;
    for (const QString &spec : specs) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        TGoodsRow row;
        row.f1Num = parts.at(0);
        bool ok = false;
        // The key is the integer before the first minus, so "10-11" gets key 10 and sorts by the
        // start of its range.
        row.Intf1Num = parts.at(0).section(QLatin1Char('-'), 0, 0).trimmed().toInt(&ok);
        // A failed toInt returns 0, which would put a row numbered with letters first; the bad key
        // places it behind the ordinary numbers instead.
        if (!ok)
            row.Intf1Num = kGoodsBadKey;
        // "7:" leaves the count null, which is not the same as "7:0": renumbering accepts a zero
        // count and throws on a null one.
        if (parts.size() > 1 && !parts.at(1).isEmpty())
            row.f3Count = parts.at(1).toInt();
        row.rcf2Goods = TextToRich(QStringLiteral("Стол"), 9);
        row.f6Country = QStringLiteral("RU");
        rows.Append(row);
    }
    // Tests that don't choose a row themselves work on the first one through Current().
    rows.First();
    return rows;
}

// The numbers come in list order, so one comparison checks both the texts and the places of the
// rows.
QStringList numbersOf(const TGoodsRows &rows)
{
    QStringList numbers;
    for (const TGoodsRow &row : rows.Rows())
        numbers << row.f1Num;
    return numbers;
}

QList<int> keysOf(const TGoodsRows &rows)
{
    QList<int> keys;
    for (const TGoodsRow &row : rows.Rows())
        keys << row.Intf1Num;
    return keys;
}

// The texts the edits would hold for an untouched row. Committing them unchanged must change
// nothing, so a test can spoil a single text and know that any message comes from that one.
TGoodsEdits editsOf(const TGoodsRow &row)
{
    return {row.f1Num, row.rcf2Goods, GoodsIntText(row.f3Count), GoodsFloatText(row.f4Weight),
            GoodsFloatText(row.f5Value), row.f6Country};
}

// Used both as a marker's reason and as the first line of the help text after a failed commit; %1
// takes the text that could not be read.
const QString kIntError = QStringLiteral("«%1» не является целым числом");
// Expected for an empty count, and also for a good count beside an unreadable number, where there
// is no range to compare the count with.
const QString kNoNumber = QStringLiteral("Не указано число");

// The rows as the save writes them, inside the caller's transaction.
void insertRows(const TGoodsRows &goods, qint32 idC, platform::SqlConnection &db)
{
    // No transaction is opened here, so whether the rows stay depends on the caller's commit.
    for (const store::GoodsRow &row : GoodsRowsToSave(goods, idC))
        store::InsertGoods(db, row.insertParams());
}

} // namespace

// Qt Test runs the private slots in the order of declaration, after initTestCase. A slot ending in
// _data fills the table for the test of the same name, which then runs once for each row and reads
// the columns with QFETCH by name, so column names must match on both sides.
class tst_GoodsRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsKeepKeyOrder();
    void markers_data();
    void markers();
    void commitTurnsBadTextsIntoMarkedRows_data();
    void commitTurnsBadTextsIntoMarkedRows();
    void commitKeepsEmptyValuesNull();
    void commitTakesEitherSeparatorInAnyLocale_data();
    void commitTakesEitherSeparatorInAnyLocale();
    void addNumbersAfterTheLastRow_data();
    void addNumbersAfterTheLastRow();
    void renumber_data();
    void renumber();
    void renumberStopsAtANullCount();
    void cleanText();
    void insertInsideTheCallersTransaction();
    void loadFromTheGoodsQuery();
};

void tst_GoodsRows::initTestCase()
{
    // Typed numbers do not depend on the locale; the tests run under the C locale unless they
    // choose another.
    QLocale::setDefault(QLocale::c());
}

void tst_GoodsRows::rowsKeepKeyOrder()
{
    // Appended out of order on purpose. The keys are 5, 1, 3 and 3; the two equal keys must keep
    // the order in which they were appended, "3" before "3-4".
    TGoodsRows rows = rowsOf({QStringLiteral("5:1"), QStringLiteral("1:1"), QStringLiteral("3:1"), QStringLiteral("3-4:2")});
    QCOMPARE(numbersOf(rows), QStringList({"1", "3", "3-4", "5"}));
    rows.SetRecNo(2);
    // Record numbers start at 1 and change when rows move; the id stays with its row, which is how
    // the test finds it again after the key changes.
    const quint64 id = rows.IdAt(2);
    TGoodsRow row = rows.Current();
    row.Intf1Num = 9;
    rows.SetCurrent(row);
    // The changed row moves to its place and stays current.
    QCOMPARE(numbersOf(rows), QStringList({"1", "3-4", "5", "3"}));
    QCOMPARE(rows.RecNo(), 4);
    QCOMPARE(rows.RecNoOfId(id), 4);
    rows.DeleteCurrent();
    // The deleted row was the last of four, so the current place falls back to the new last row,
    // 3.
    QCOMPARE(rows.RecNo(), 3);
    // 0 means that no row has this id, which works because record numbers start at 1.
    QCOMPARE(rows.RecNoOfId(id), 0);
    // From row 3 the move stops at row 1, and the result is the distance really covered, -2 rather
    // than -5.
    QCOMPARE(rows.MoveBy(-5), -2);
    // The rows left are 1, 3-4 and 5 with counts 1, 2 and 1, together 4.
    QCOMPARE(rows.SumCount(), 4);
    // Three rows remain, so 4 is the first record number past the end.
    QVERIFY_THROWS_EXCEPTION(platform::ERangeError, rows.At(4));
}

void tst_GoodsRows::markers_data()
{
    QTest::addColumn<QString>("previous"); // null: the first row
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("numbering"); // the numbering marker's reason, empty: hidden
    QTest::addColumn<QString>("counting");  // the count marker's reason, empty: hidden

    const QString mismatch = QStringLiteral("количество не соответствует нумерации");
    QTest::newRow("first 1") << QString() << "1" << "1" << "" << "";
    QTest::newRow("range after 1") << "1" << "2-4" << "3" << "" << "";
    QTest::newRow("5 after a range") << "2-4" << "5" << "1" << "" << "";
    QTest::newRow("range with spaces") << "1" << "2 - 4" << "3" << "" << "";
    // 2-4 covers 4 - 2 + 1 = 3 items, so a count of 2 is marked while the numbering itself is
    // right.
    QTest::newRow("count 2 on 2-4") << "1" << "2-4" << "2" << "" << mismatch;
    QTest::newRow("first row 2") << QString() << "2" << "1" << "ошибка нумерации" << "";
    // A row is compared with the one directly before it, so one wrong number is marked once and
    // does not spread to the rows after it.
    QTest::newRow("3 after a wrong 2") << "2" << "3" << "1" << "" << "";
    // The end of a range must be greater than its start. The count marker stays hidden, since 5 -
    // 5 + 1 is 1.
    QTest::newRow("5-5") << "4" << "5-5" << "1" << "ошибка диапазона" << "";
    // The numbering is marked, but the count agrees: 4 - 5 + 1 = 0. Renumbering writes this same
    // form for a row with a count of 0.
    QTest::newRow("reversed range") << "4" << "5-4" << "0" << "ошибка диапазона" << "";
    QTest::newRow("gap") << "2" << "4" << "1" << "ошибка нумерации" << "";
    QTest::newRow("letters") << "1" << "abc" << "1" << kIntError.arg("abc") << kNoNumber;
    QTest::newRow("letter count") << "1" << "2" << "x" << "" << kIntError.arg("x");
    QTest::newRow("empty count") << "1" << "2" << "" << "" << kNoNumber;
    // The message quotes the previous row's text, because that is the number that can't be read;
    // the row's own number and count agree.
    QTest::newRow("previous of letters") << "x" << "2" << "1" << kIntError.arg("x") << "";
}

void tst_GoodsRows::markers()
{
    QFETCH(QString, previous);
    QFETCH(QString, number);
    QFETCH(QString, count);
    QFETCH(QString, numbering);
    QFETCH(QString, counting);
    QCOMPARE(GoodsNumberingMismatch(previous, number), numbering);
    QCOMPARE(GoodsCountMismatch(number, count), counting);
}

// Two outcomes for row 7: a number that does not begin with an integer becomes 100000, and a bad
// count, weight or value turns 7 into 100007. The help text has two lines, the conversion error
// and then what the field expects.
void tst_GoodsRows::commitTurnsBadTextsIntoMarkedRows_data()
{
    QTest::addColumn<int>("field"); // 0 number, 1 count, 2 weight, 3 value
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number"); // the row's number afterwards
    QTest::addColumn<QString>("help");

    QTest::newRow("letters as number")
        << 0 << "abc" << "100000"
        << kIntError.arg("abc") + "\nНомер товарной позиции должен хотя бы начинаться целым числом, а не [abc]";
    QTest::newRow("number starting with letters")
        << 0 << "x7" << "100000"
        << kIntError.arg("x7") + "\nНомер товарной позиции должен хотя бы начинаться целым числом, а не [x7]";
    QTest::newRow("letter as count") << 1 << "q" << "100007"
                                     << kIntError.arg("q") + "\nКоличество указывается целым числом, а не [q]";
    QTest::newRow("bad weight")
        << 2 << "1,2,3" << "100007"
        << "«1,2,3» не является числом\nМасса указывается вещественным числом, а не [1,2,3]";
    QTest::newRow("bad value")
        << 3 << "дорого" << "100007"
        << "«дорого» не является числом\nСтоимость указывается вещественным числом, а не [дорого]";
}

void tst_GoodsRows::commitTurnsBadTextsIntoMarkedRows()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, number);
    QFETCH(QString, help);

    // The edited row stands in the middle, so its move to the end can be seen in the order of the
    // numbers.
    TGoodsRows rows = rowsOf({"6:1", "7:1", "8:1"});
    rows.SetRecNo(2);
    TGoodsEdits edits = editsOf(rows.Current());
    // The order must follow the field column: 0 number, 1 count, 2 weight, 3 value.
    QString *target[] = {&edits.number, &edits.count, &edits.weight, &edits.value};
    *target[field] = text;
    const TGoodsCommit result = CommitGoodsEdits(rows, edits);

    QCOMPARE(result.helpLine, help);
    QVERIFY(result.needRebuild);
    QCOMPARE(result.number, number);
    // The row went to the end, stays current and shows its new number; a bad value became 0.
    QCOMPARE(numbersOf(rows), QStringList({"6", "8", number}));
    QCOMPARE(rows.RecNo(), 3);
    const TGoodsRow &row = rows.Current();
    QCOMPARE(row.Intf1Num, number.toInt());
    if (field > 0) {
        // The number has no entry here, so the index is field - 1.
        const QVariant values[] = {row.f3Count, row.f4Weight, row.f5Value};
        QCOMPARE(values[field - 1].toDouble(), 0.0);
        // An invalid QVariant also converts to 0.0, so this check is what tells a stored zero from
        // a null.
        QVERIFY(values[field - 1].isValid());
        const QString shown[] = {result.count, result.weight, result.value};
        QCOMPARE(shown[field - 1], QStringLiteral("0"));
    }
}

void tst_GoodsRows::commitTakesEitherSeparatorInAnyLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("weightValue");
    QTest::addColumn<double>("valueValue");
    QTest::addColumn<QString>("shownWeight"); // as the edits show the row again
    QTest::addColumn<QString>("shownValue");
    // The C locale writes decimals with a point and the Russian one with a comma. Both must accept
    // either separator and show the value again with a comma.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        const QByteArray name = locale.name().toLatin1();
        QTest::newRow(name + ": comma and point") << locale << "2,7" << "2.5" << 2.7 << 2.5 << "2,7" << "2,5";
        QTest::newRow(name + ": blanks, whole") << locale << " 3 " << "1250,50" << 3.0 << 1250.5 << "3" << "1250,5";
        QTest::newRow(name + ": leading separator") << locale << ",5" << "-0.25" << 0.5 << -0.25 << "0,5" << "-0,25";
    }
}

void tst_GoodsRows::commitTakesEitherSeparatorInAnyLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, weight);
    QFETCH(QString, value);
    QFETCH(double, weightValue);
    QFETCH(double, valueValue);
    QFETCH(QString, shownWeight);
    QFETCH(QString, shownValue);
    QLocale::setDefault(locale);
    TGoodsRows rows = rowsOf({"1:1", "2:1"});
    rows.SetRecNo(2);
    // The number "2" is the row's own text, so no rebuild is expected although the weight and
    // value change.
    const TGoodsCommit result = CommitGoodsEdits(rows, {"2", {}, "1", weight, value, "RU"});
    // Restored before the first check, because a failing check returns from the test at once and
    // would leave the other locale set for the tests that follow.
    QLocale::setDefault(QLocale::c());

    QVERIFY2(result.helpLine.isEmpty(), qPrintable(result.helpLine));
    QVERIFY(!result.needRebuild);
    const TGoodsRow &row = rows.Current();
    QCOMPARE(row.f1Num, QStringLiteral("2"));
    QCOMPARE(row.Intf1Num, 2);
    QCOMPARE(row.f3Count.toInt(), 1);
    QCOMPARE(row.f4Weight.toDouble(), weightValue);
    QCOMPARE(row.f5Value.toDouble(), valueValue);
    QCOMPARE(GoodsFloatText(row.f4Weight), shownWeight);
    QCOMPARE(GoodsFloatText(row.f5Value), shownValue);
}

void tst_GoodsRows::commitKeepsEmptyValuesNull()
{
    TGoodsRows rows = rowsOf({"1:1"});
    const TGoodsCommit same = CommitGoodsEdits(rows, editsOf(rows.Current()));
    QVERIFY(!same.needRebuild);
    QVERIFY(same.helpLine.isEmpty());

    // The key stays 1 while the number's text changes, and that alone asks for a rebuild. An empty
    // count and a blank weight become null without a message, unlike unreadable texts, which
    // become 0. The country FRA is kept as FR.
    const TGoodsCommit result = CommitGoodsEdits(rows, {"1-2", "{\\rtf1 x}", "", " ", "12.5", "FRA"});
    QVERIFY(result.needRebuild); // the number's text changed
    QVERIFY(result.helpLine.isEmpty());
    const TGoodsRow &row = rows.Current();
    QCOMPARE(row.f1Num, QStringLiteral("1-2"));
    QCOMPARE(row.Intf1Num, 1);
    QVERIFY(!row.f3Count.isValid());
    QVERIFY(!row.f4Weight.isValid());
    QCOMPARE(row.f5Value.toDouble(), 12.5);
    QCOMPARE(row.f6Country, QStringLiteral("FR"));
    QCOMPARE(row.rcf2Goods, QByteArray("{\\rtf1 x}"));
    // The number's key is read over spaces, minus and underscores.
    CommitGoodsEdits(rows, {"4_a", {}, "1", "", "", "RU"});
    QCOMPARE(rows.Current().Intf1Num, 4);
}

// The next number follows the end of the last row's range: after 2-4 comes 5, and after 100007
// comes 100008. When the last row is numbered with letters, counting starts again at 1, even if a
// row 1 exists.
void tst_GoodsRows::addNumbersAfterTheLastRow_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("number");
    QTest::newRow("no rows") << QStringList{} << 1;
    QTest::newRow("after a number") << QStringList{"1:1", "2:1"} << 3;
    QTest::newRow("after a range") << QStringList{"1:1", "2-4:3"} << 5;
    QTest::newRow("after letters") << QStringList{"1:1", "abc:1"} << 1;
    QTest::newRow("after a bad row") << QStringList{"1:1", "100007:0"} << 100008;
}

void tst_GoodsRows::addNumbersAfterTheLastRow()
{
    QFETCH(QStringList, rows);
    QFETCH(int, number);
    TGoodsRows goods = rowsOf(rows);
    QCOMPARE(AddGoodsRow(goods, 42), number);
    // The new row is current, in its place by its number (before a row numbered with letters).
    QCOMPARE(goods.RecordCount(), rows.size() + 1);
    // The country is carried over from the existing rows, while description, count, weight and
    // value start null. The rows from rowsOf have no idC set, so 42 can come from the call alone.
    const TGoodsRow &row = goods.Current();
    QCOMPARE(row.idC, 42);
    QCOMPARE(row.f1Num, QString::number(number));
    QCOMPARE(row.Intf1Num, number);
    QVERIFY(!row.f3Count.isValid() && !row.f4Weight.isValid() && !row.f5Value.isValid());
    QVERIFY(row.rcf2Goods.isNull());
    QCOMPARE(row.f6Country, rows.isEmpty() ? QString() : QStringLiteral("RU"));
}

// Each row starts at the next free number and takes as many as its count. With counts 1, 3, 0, 2
// the starts are 1, 2, 5, 5: the zero count uses up no number, so the last two rows share key 5. A
// count of 1 gives a plain number, not a range.
void tst_GoodsRows::renumber_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QList<int>>("keys");
    // A count of 0 gives a range that ends before it starts; rows of equal keys keep their order.
    QTest::newRow("counts 1, 3, 0, 2") << QStringList{"1:1", "2:3", "3:0", "4:2"}
                                       << QStringList{"1", "2-4", "5-4", "5-6"} << QList<int>{1, 2, 5, 5};
    QTest::newRow("bad rows at the end") << QStringList{"1:2", "100000:1", "100007:0"}
                                         << QStringList{"1-2", "3", "4-3"} << QList<int>{1, 3, 4};
    QTest::newRow("gaps closed") << QStringList{"3:1", "10-11:2", "20:1"} << QStringList{"1", "2-3", "4"}
                                 << QList<int>{1, 2, 4};
}

void tst_GoodsRows::renumber()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, numbers);
    QFETCH(QList<int>, keys);
    TGoodsRows goods = rowsOf(rows);
    RenumberGoods(goods);
    QCOMPARE(numbersOf(goods), numbers);
    // The keys must be renewed with the texts, or the list would still be ordered by the old
    // numbers.
    QCOMPARE(keysOf(goods), keys);
}

// Renumbering works row by row and undoes nothing on failure: the first row becomes 1-2, the null
// count of row 7 throws, and row 9 is never reached. A caller that catches the error holds a
// partly renumbered list.
void tst_GoodsRows::renumberStopsAtANullCount()
{
    TGoodsRows goods = rowsOf({"3:2", "7:", "9:1"});
    QVERIFY_THROWS_EXCEPTION(platform::EConvertError, RenumberGoods(goods));
    // The rows before the failure keep their new numbers.
    QCOMPARE(numbersOf(goods), QStringList({"1-2", "7", "9"}));
}

void tst_GoodsRows::cleanText()
{
    QString text = QStringLiteral("a\tb\nc\rd");
    // Control characters on both sides of tab, line feed and carriage return, the three that must
    // survive.
    for (ushort c : {0, 1, 8, 11, 12, 14, 27, 31})
        text.append(QChar(c));
    // An ordinary letter after the controls shows that the text is not cut off at the null
    // character.
    text.append(QStringLiteral("Ё"));
    QCOMPARE(CleanText(text), QStringLiteral("a\tb\nc\rdЁ"));
}

void tst_GoodsRows::insertInsideTheCallersTransaction()
{
    CarnetFixture fx;
    fx.loadAll();
    platform::SqlConnection &db = DM->ASQLite3DBd;

    TGoodsRows goods;
    TGoodsRow row;
    row.Intf1Num = 1;
    // The control characters in this number and in the country below must be gone from the stored
    // row, which shows that cleaning happens on the way to the database.
    row.f1Num = QStringLiteral("1\x01");
    row.rcf2Goods = QByteArray("{\\rtf1 Стол}");
    row.f6Country = QStringLiteral("R\x02U");
    goods.Append(row);
    // The same variable is filled again for the second row and keeps the description. The first
    // row was appended before count, weight and value were set, so they are null there.
    row.Intf1Num = 2;
    row.f1Num = QStringLiteral("2-3");
    row.f3Count = 2;
    row.f4Weight = 1.5;
    row.f5Value = 1250.5;
    row.f6Country = QStringLiteral("ÄB");
    goods.Append(row);

    {
        // A transaction the caller does not commit leaves nothing behind.
        platform::SqlTransaction transaction(db);
        insertRows(goods, 77, db);
        // Inside the open transaction both rows are visible, so the zero after the block comes
        // from the rollback and not from a failed insert.
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Gcod where idC = 77")).toInt(), 2);
    }
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from Gcod where idC = 77")).toInt(), 0);

    platform::SqlTransaction transaction(db);
    insertRows(goods, 77, db);
    transaction.commit();

    // SQLite keeps a type with each value, so typeof tells whether the number went in as text and
    // the description as a blob. The cast of the country gives its stored bytes, which the last
    // check compares as UTF-8.
    QSqlQuery q = db.exec(QStringLiteral("select idC, Intf1Num, f1Num, typeof(f1Num), rcf2Goods, typeof(rcf2Goods), "
                                         "f3Count, f4Weight, f5Value, f6Country, cast(f6Country as blob) "
                                         "from Gcod where idC = 77 order by Intf1Num"));
    QVERIFY(q.next());
    QCOMPARE(q.value(2).toString(), QStringLiteral("1"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("text"));
    QCOMPARE(q.value(4).toByteArray(), QByteArray("{\\rtf1 Стол}"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("blob"));
    QCOMPARE(q.value(6).toInt(), 0); // a Null count is written as 0
    QVERIFY(q.value(7).isNull());    // Null weight and value stay Null
    QVERIFY(q.value(8).isNull());
    QCOMPARE(q.value(9).toString(), QStringLiteral("RU"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 77);
    QCOMPARE(q.value(2).toString(), QStringLiteral("2-3"));
    QCOMPARE(q.value(6).toInt(), 2);
    QCOMPARE(q.value(7).toDouble(), 1.5);
    QCOMPARE(q.value(8).toDouble(), 1250.5);
    QCOMPARE(q.value(10).toByteArray(), QStringLiteral("ÄB").toUtf8());
}

void tst_GoodsRows::loadFromTheGoodsQuery()
{
    CarnetFixture fx;
    fx.loadAll();
    // Inserted with key 3 before key 1, so the expected order can't come from the order of
    // insertion.
    fx.insertGoods(5, {{"Intf1Num", 3}, {"f1Num", "3"}, {"rcf2Goods", QByteArray("{\\rtf1 b}")}, {"f3Count", 1},
                       {"f6Country", "RU"}});
    fx.insertGoods(5, {{"Intf1Num", 1}, {"f1Num", "1-2"}, {"rcf2Goods", QByteArray("\xDF\xF9\xE8\xEA")},
                       {"f3Count", 2}, {"f4Weight", 0.25}, {"f6Country", "DE"}});
    // A row of another idC, which the query for 5 must leave out.
    fx.insertGoods(6, {{"Intf1Num", 1}, {"f1Num", "1"}});
    TGoodsRows rows;
    AddGoodsRow(rows, 1); // replaced by the load
    // Loading drops what the list held and leaves the first row current.
    LoadGoodsRows(rows, DM->carnets.goods(5));
    QCOMPARE(numbersOf(rows), QStringList({"1-2", "3"}));
    QCOMPARE(rows.RecNo(), 1);
    const TGoodsRow &first = rows.At(1);
    QCOMPARE(first.idC, 5);
    QCOMPARE(first.f3Count.toInt(), 2);
    QCOMPARE(first.f4Weight.toDouble(), 0.25);
    QVERIFY(!first.f5Value.isValid());
    QCOMPARE(first.f6Country, QStringLiteral("DE"));
    // A description that is not RTF is code page 1251 text and becomes RTF.
    QVERIFY(platform::looksLikeRtf(first.rcf2Goods));
    QCOMPARE(platform::rtfToPlainText(first.rcf2Goods), QStringLiteral("Ящик"));
    // A description that is already RTF must come through byte for byte.
    QCOMPARE(rows.At(2).rcf2Goods, QByteArray("{\\rtf1 b}"));
    QCOMPARE(rows.SumCount(), 3);
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included at the end, after the class.
QTEST_MAIN(tst_GoodsRows)
#include "tst_GoodsRows.moc"
