/*
 * Checks how option values, kept per user and name in the SQLite table Options2, are read back and
 * replaced. Qt Test runs init before and cleanup after each test function and each data row, so
 * every check starts from a table with no rows left by another. Rows go in through StoreOption, or
 * through the plain insert statement when a test has to choose the stored type itself.
 */
#include "store/OptionsTable.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"
#include "support/ScratchDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

class TestOptionsTable : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared after dir_, so it is destroyed first and the connection is gone before the
    // directory is removed.
    std::unique_ptr<platform::SqlConnection> db_;

private slots:
    void init()
    {
        db_ = openScratchDatabase(dir_, QStringLiteral("options-test"),
                                  {QStringLiteral("CREATE TABLE Options2 ([UserName] BLOB, [ParamName] BLOB, [Value] BLOB);")});
    }
    void cleanup()
    {
        db_->close();
        db_.reset();
    }

    // Both kinds of stored value read back: the wide bytes every writer here stores, and a text
    // some other writer left (the worker used to read that kind as empty).
    void readsBothValueKinds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wide bytes") << QVariant(platform::toWideBytes(QStringLiteral("Ключ 42"))) << "Ключ 42";
        QTest::newRow("text") << QVariant(QStringLiteral("17")) << "17";
        // An empty QByteArray still has the byte array type, so this row takes the blob branch
        // below.
        QTest::newRow("empty bytes") << QVariant(QByteArray()) << "";
    }
    void readsBothValueKinds()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // The key parameters come from OptionKey and Value is added to them, which makes up the
        // parameters of the insert. StoreOption takes a string and would leave no choice between
        // text and blob.
        platform::Params params = store::OptionKey(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"));
        platform::Param &value = params.add(QStringLiteral("Value"));
        if (stored.typeId() == QMetaType::QString)
            value.setAsText(stored.toString());
        else
            value.setAsBlob(stored.toByteArray());
        db_->exec(store::kInsertOptionSql, params);
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")), expected);
        // A name that was never stored reads as empty. QCOMPARE treats a null and an empty QString
        // as equal, so this does not tell the two apart.
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("COMMON_USER"), QStringLiteral("other")), QString());
    }

    void storeReplacesThePairOnly()
    {
        store::StoreOption(*db_, QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("1"));
        store::StoreOption(*db_, QStringLiteral("U"), QStringLiteral("b"), QStringLiteral("2"));
        store::StoreOption(*db_, QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("3"));
        // Three stores leave two rows, (U, a) and (U, b), because the third replaced the first
        // instead of adding to it.
        QCOMPARE(db_->scalar(QStringLiteral("select count(*) from Options2")).toInt(), 2);
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("U"), QStringLiteral("a")), QStringLiteral("3"));
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("U"), QStringLiteral("b")), QStringLiteral("2"));
        // The same name under another user is a different pair and stays unset.
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("V"), QStringLiteral("a")), QString());
    }

    void failedWriteLeavesTheOldValue()
    {
        store::StoreOption(*db_, QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("1"));
        // The trigger refuses inserts but not deletes. If the store removes the old row before it
        // inserts the new one, that removal has to be undone for the last check to find 1.
        db_->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Options2 BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 store::StoreOption(*db_, QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("2")));
        QCOMPARE(store::ReadOption(*db_, QStringLiteral("U"), QStringLiteral("a")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestOptionsTable)
#include "tst_OptionsTable.moc"
