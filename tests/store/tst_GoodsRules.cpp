// The goods rules at both stages: one table of rows, the stage, and what blocks and what warns.
#include "store/GoodsRules.h"

#include "platform/Exception.h"

#include <QtTest>

using store::GoodsCheckStage;

// QTest::addColumn and QFETCH carry the stage in a QVariant, which needs the type declared. The
// macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(store::GoodsCheckStage)

namespace {

// Written out here and compared in full, so a changed wording in the rules fails these tests.
const QString kIntError = QStringLiteral("«%1» не является целым числом");
const QString kNoNumber = QStringLiteral("Не указано число");

// Rows from "number:count:country[:description]" texts; an empty count is none, and a row
// without a description part is described.
QList<store::GoodsCheckRow> rowsOf(const QStringList &specs)
{
    // Each text needs at least its three first parts, since they are read by position without a
    // check.
    QList<store::GoodsCheckRow> rows;
    for (const QString &spec : specs) {
        // Empty parts are kept: "2-1::FR" has an empty count, and "1:1:FR:" has a fourth part that
        // is empty, which is how a row without a description is written.
        const QStringList parts = spec.split(QLatin1Char(':'));
        store::GoodsCheckRow row;
        row.number = parts.at(0);
        // An empty part leaves the count unset, which differs from 0: the save stage reports it,
        // the issue stage reads it as 0.
        if (!parts.at(1).isEmpty())
            row.count = parts.at(1).toInt();
        row.country = parts.at(2);
        // The description is RTF, so even an empty one is not an empty byte array; the rule has to
        // look at the text inside the markup.
        row.description = "{\\rtf1\\ansi " + (parts.size() > 3 ? parts.at(3) : QStringLiteral("Table")).toUtf8() + '}';
        rows.append(row);
    }
    return rows;
}

} // namespace

// The rules need no database here: rows, known country codes and stage are all passed in, and each
// check compares the two complete result texts, including the order of remarks and their line
// breaks.
class TestGoodsRules : public QObject
{
    Q_OBJECT

private slots:
    void range_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::newRow("single") << "7" << qint64(7) << qint64(7);
        QTest::newRow("range") << "2-4" << qint64(2) << qint64(4);
        QTest::newRow("range with blanks") << "2 - 4" << qint64(2) << qint64(4);
        // Parsing accepts a range whose end lies below its start; judging it is left to
        // CheckGoods.
        QTest::newRow("empty range") << "5-4" << qint64(5) << qint64(4);
    }
    void range()
    {
        QFETCH(QString, number);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        const store::GoodsRange r = store::ParseGoodsRange(number);
        QCOMPARE(r.first, first);
        QCOMPARE(r.last, last);
    }
    void rangeRefusesWhatIsNoNumber()
    {
        // A blank after a single number is refused, though blanks around the dash of a range are
        // accepted. The last value would fit the 64-bit result but is beyond a 32-bit integer.
        for (const char *number : {"", "x-3", "3-", "1 ", "99999999999"})
            QVERIFY_THROWS_EXCEPTION(platform::EConvertError, store::ParseGoodsRange(QString::fromUtf8(number)));
    }

    void check_data()
    {
        QTest::addColumn<GoodsCheckStage>("stage");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("blocking");
        QTest::addColumn<QString>("warnings");
        const auto issue = GoodsCheckStage::Issue;
        const auto save = GoodsCheckStage::Save;

        // Before issue every remark refuses.
        QTest::newRow("issue: single, range, single") << issue << QStringList{"1:1:FR", "2-4:3:FR", "5:1:FR"} << "" << "";
        // After 1 the next number has to be 2, so 3 is reported.
        QTest::newRow("issue: gap") << issue << QStringList{"1:1:FR", "3:1:FR"} << "Ошибка нумерации: 3\r\n" << "";
        QTest::newRow("issue: range with blanks") << issue << QStringList{"1:1:FR", "2 - 4:3:FR"} << "" << "";
        // The range 1-2 covers 2 - 1 + 1 = 2 items, but the row counts 3.
        QTest::newRow("issue: count off") << issue << QStringList{"1-2:3:FR"}
                                          << "количество не соответствует нумерации: 1-2\r\n" << "";
        // Blanks are taken out and letters raised before the lookup, so " f r " is found as FR.
        // The message for an unknown code shows this cleaned form.
        QTest::newRow("issue: lower case with blanks") << issue << QStringList{"1:1: f r "} << "" << "";
        QTest::newRow("issue: unknown country") << issue << QStringList{"1:1:Z Z"}
                                                << "В справочнике стран нет кода ZZ\r\n" << "";
        QTest::newRow("issue: empty list") << issue << QStringList{} << "" << "";
        // The message names only the part that could not be read. Such a row gives no number to go
        // on from, so 2 is still expected after it and 4 is reported as well.
        QTest::newRow("issue: not a number") << issue << QStringList{"1:1:FR", "x-3:2:FR", "4:1:FR"}
                                             << kIntError.arg("x") + "\r\nОшибка нумерации: 4\r\n" << "";
        // After an error the numbering goes on from the row in error; a row gets every remark.
        QTest::newRow("issue: goes on after an error")
            << issue << QStringList{"1:1:FR", "5:1:FR", "6:2:FR", "8:1:XX"}
            << "Ошибка нумерации: 5\r\nколичество не соответствует нумерации: 6\r\n"
               "Ошибка нумерации: 8\r\nВ справочнике стран нет кода XX\r\n"
            << "";
        // Before issue a row collects both remarks; the same fault before save gives only the
        // numbering one.
        QTest::newRow("issue: gap and count") << issue << QStringList{"1:1:FR", "3:2:FR"}
                                              << "Ошибка нумерации: 3\r\nколичество не соответствует нумерации: 3\r\n"
                                              << "";
        // The range 2-1 covers 1 - 2 + 1 = 0 items, which agrees with a missing count read as 0,
        // and it starts at the expected 2.
        QTest::newRow("issue: no count is 0") << issue << QStringList{"1:1:FR", "2-1::FR"} << "" << "";
        // A reversed range fails whatever its count; the next row follows the row before it.
        QTest::newRow("issue: reversed range") << issue << QStringList{"1:1:FR", "2-0:-1:FR", "2:1:FR"}
                                               << "Ошибка нумерации: 2-0\r\n" << "";
        // An unreadable number hides no other remark of its row.
        QTest::newRow("issue: bad number and country") << issue << QStringList{"x:1:XX"}
                                                       << kIntError.arg("x") + "\r\nВ справочнике стран нет кода XX\r\n"
                                                       << "";
        QTest::newRow("issue: descriptions unread") << issue << QStringList{"1:1:FR:"} << "" << "";

        // Before save only a missing description blocks.
        QTest::newRow("save: in order") << save << QStringList{"1:1:RU", "2-4:3:RU", "5:1:RU"} << "" << "";
        // The range 2-4 covers three items. The numbering is in order, so only the count is
        // remarked on, and as a warning.
        QTest::newRow("save: count 2 on 2-4") << save << QStringList{"1:1:RU", "2-4:2:RU", "5:1:RU"} << ""
                                              << "количество не соответствует нумерации: 2-4\r\n";
        // Numbering has to start at 1. The row after it is not reported, since 3 follows 2.
        QTest::newRow("save: first row 2, then 3") << save << QStringList{"2:1:RU", "3:1:RU"} << ""
                                                   << "Ошибка нумерации: 2\r\n";
        QTest::newRow("save: 5-5 counts one") << save << QStringList{"1-4:4:RU", "5-5:1:RU"} << "" << "";
        // The next row follows on from a row out of order.
        QTest::newRow("save: gap") << save << QStringList{"1:1:RU", "3-4:2:RU", "5:1:RU"} << ""
                                   << "Ошибка нумерации: 3-4\r\n";
        // One numbering or count remark per row: the numbering one wins.
        QTest::newRow("save: gap and count") << save << QStringList{"1:1:RU", "3:2:RU"} << ""
                                             << "Ошибка нумерации: 3\r\n";
        // The end lies two below the start, which is an error, while 2-1 in the next row is an
        // accepted empty range. After either of them 2 is still the expected number.
        QTest::newRow("save: reversed range") << save << QStringList{"1:1:RU", "2-0:0:RU", "2:1:RU"} << ""
                                              << "Ошибка нумерации: 2-0\r\n";
        QTest::newRow("save: empty range") << save << QStringList{"1:1:RU", "2-1:0:RU", "2:1:RU"} << "" << "";
        // A conversion failure gives its own message without a line break.
        QTest::newRow("save: no count") << save << QStringList{"1::RU"} << "" << kNoNumber;
        // The conversion message replaces the numbering and count remarks of the row, and here it
        // is the whole warning text.
        QTest::newRow("save: letters") << save << QStringList{"1:1:RU", "abc:1:RU"} << "" << kIntError.arg("abc");
        // The one case here that fills the blocking text before save. The message starts with a
        // line break and names the row by its number.
        QTest::newRow("save: no description") << save << QStringList{"1:1:RU:", "2:1:RU"}
                                              << "\r\n1  Наименование товара не должно оставаться пустым." << "";
        // The first code becomes RU once the control character is gone and passes; the second
        // becomes X, which is not in the list.
        QTest::newRow("save: unknown country, control characters left out")
            << save << QStringList{"1:1:r\x01u", "2:1:X\x02"} << "" << "В справочнике стран нет кода X\r\n";
    }
    void check()
    {
        QFETCH(GoodsCheckStage, stage);
        QFETCH(QStringList, rows);
        QFETCH(QString, blocking);
        QFETCH(QString, warnings);
        // The only codes that count as known; XX, ZZ and X in the rows are left out on purpose.
        const QSet<QString> codes{QStringLiteral("FR"), QStringLiteral("DE"), QStringLiteral("RU")};
        const store::GoodsCheck check = store::CheckGoods(rowsOf(rows), codes, stage);
        QCOMPARE(check.blocking, blocking);
        QCOMPARE(check.warnings, warnings);
    }
};

QTEST_GUILESS_MAIN(TestGoodsRules)
#include "tst_GoodsRules.moc"
