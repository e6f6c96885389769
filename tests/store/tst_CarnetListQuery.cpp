// The register's order and selection as values: the statement each gives, a title click's turn of
// the order, and only the columns of Ccod ever reaching the statement.
#include "store/CarnetListQuery.h"

#include "platform/Exception.h"

#include <QtTest>

namespace {

// Builds a query field by field, past the column check in sortedBy, so a test can also hold a
// column that must be refused.
store::CarnetListQuery ordered(const QString &column, bool descending, bool searchOnly = false)
{
    store::CarnetListQuery query;
    query.column = column;
    query.descending = descending;
    query.searchOnly = searchOnly;
    return query;
}

} // namespace

// QFETCH carries the query in a QVariant, which needs this declaration, and it has to stand
// outside any namespace.
Q_DECLARE_METATYPE(store::CarnetListQuery)

class TestCarnetListQuery : public QObject
{
    Q_OBJECT

private slots:
    void defaultStatement()
    {
        const store::CarnetListQuery query;
        QCOMPARE(query.sql(), QStringLiteral("select * from Ccod order by LastDate desc"));
        QVERIFY(query.isDefaultOrder());
        store::CarnetListQuery mine = query;
        mine.mineOnlyUser = QStringLiteral("Иванов");
        QVERIFY(mine.isDefaultOrder()); // the user's condition is the list's filter, not its order
        QCOMPARE(mine.sql(), query.sql());
        // The column alone does not make the default order: LastDate ascending is already a
        // different one.
        QVERIFY(!ordered(QStringLiteral("LastDate"), false).isDefaultOrder());
        // The search restriction counts too, even though column and direction are those of the
        // default.
        QVERIFY(!ordered(QStringLiteral("LastDate"), true, true).isDefaultOrder());
    }

    // Each row gives a starting query, the column whose title is clicked and the whole statement
    // expected afterwards.
    void sortStatements_data()
    {
        QTest::addColumn<store::CarnetListQuery>("query");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("select * from Ccod order by ");
        // The default sorts descending, but on LastDate; a click on another column starts
        // ascending and does not take over that direction.
        QTest::newRow("default to asc") << store::CarnetListQuery() << "rFullNum" << base + "rFullNum";
        QTest::newRow("asc to desc") << ordered("rFullNum", false) << "rFullNum" << base + "rFullNum desc";
        QTest::newRow("desc to asc") << ordered("rFullNum", true) << "rFullNum" << base + "rFullNum";
        QTest::newRow("other column") << ordered("rFullNum", false) << "GEndDate" << base + "GEndDate";
        // LastDate is already the sorted column here, so the click turns its descending order to
        // ascending.
        QTest::newRow("default column again") << store::CarnetListQuery() << "LastDate" << base + "LastDate";
        const QString search = QStringLiteral("select * from Ccod where pFilter = 'TRUE'");
        // Only the order changes: the pFilter condition stays in front of it, and xoqCity starts
        // ascending although LastDate was descending.
        QTest::newRow("search kept") << ordered("LastDate", true, true) << "xoqCity" << search + " order by xoqCity";
    }
    void sortStatements()
    {
        QFETCH(store::CarnetListQuery, query);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const store::CarnetListQuery sorted = query.sortedBy(field);
        QCOMPARE(sorted.sql(), expected);
        // The user is not part of the statement, so comparing the SQL would not show its loss.
        QCOMPARE(sorted.mineOnlyUser, query.mineOnlyUser);
    }

    void backToTheDefaultOrder()
    {
        store::CarnetListQuery query = ordered(QStringLiteral("rFullNum"), false, true);
        query.mineOnlyUser = QStringLiteral("Иванов");
        // defaultOrder has to clear searchOnly as well as the column and direction, since
        // isDefaultOrder is false while it is set. The user's condition survives the reset.
        const store::CarnetListQuery reset = query.defaultOrder();
        QVERIFY(reset.isDefaultOrder());
        QCOMPARE(reset.mineOnlyUser, query.mineOnlyUser);
    }

    void onlyColumnsOfTheTableSort()
    {
        QVERIFY(store::IsSortableCarnetColumn(QStringLiteral("rFullNum")));
        // pFilter is a column of Ccod, used by the search condition, yet it is not offered for
        // sorting.
        QVERIFY(!store::IsSortableCarnetColumn(QStringLiteral("pFilter")));
        QVERIFY(!store::IsSortableCarnetColumn(QStringLiteral("id; drop table Ccod")));
        // The name must match in case as well, although SQLite itself would accept either
        // spelling.
        QVERIFY(!store::IsSortableCarnetColumn(QStringLiteral("RFULLNUM")));
        // An unknown column is refused at the click, before any statement is built from it.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, store::CarnetListQuery().sortedBy(QStringLiteral("x")));
        // A column set by hand is checked when the statement is built.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, ordered(QStringLiteral("id desc, x"), false).sql());
    }
};

QTEST_GUILESS_MAIN(TestCarnetListQuery)
#include "tst_CarnetListQuery.moc"
