/*
 * Checks SqlDataSetModel, which presents a SqlDataSet to Qt views: its roles and field names, then
 * loading in parts and following the current row in both directions. Both tests read one table of
 * 5000 rows, made once in initTestCase, and neither changes it. Each builds the model on a closed
 * data set and opens that afterwards, so the model has to pick up columns and rows from the
 * opening.
 */
#include "platform/SqlDataSetModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestSqlDataSetModel : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    SqlConnection *db_ = nullptr;

private slots:
    void initTestCase()
    {
        db_ = new SqlConnection(QStringLiteral("model"));
        db_->setDatabaseFile(dir_.filePath(QStringLiteral("m.sqb")));
        db_->open();
        db_->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, rc BLOB)"));
        SqlTransaction tr(*db_);
        Params p;
        p.add(QStringLiteral("id"), ParamType::Integer);
        p.add(QStringLiteral("name"), ParamType::Text);
        p.add(QStringLiteral("rc"), ParamType::Blob);
        for (int i = 1; i <= 5000; ++i) {
            p.at(0).setAsInteger(i);
            p.at(1).setAsText(QStringLiteral("Строка %1").arg(i));
            // Odd rows hold rich text, even rows NULL.
            p.at(2).setValue(i % 2 ? QVariant(QByteArray("{\\rtf1 \\b R\\b0 ") + QByteArray::number(i) + "}") : QVariant());
            db_->exec(QStringLiteral("INSERT INTO t (id, name, rc) VALUES (:id, :name, :rc)"), p);
        }
        tr.commit();
    }
    void cleanupTestCase()
    {
        delete db_;
    }

    void rolesAndFields()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT id, name, rc FROM t ORDER BY id"));
        SqlDataSetModel model(&ds);
        ds.open();
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.fieldName(2), QStringLiteral("rc"));
        QCOMPARE(model.columnOfField(QStringLiteral("NAME")), 1);
        QCOMPARE(model.columnOfField(QStringLiteral("nosuch")), -1);
        QCOMPARE(model.headerData(1, Qt::Horizontal, SqlDataSetModel::FieldNameRole).toString(), QStringLiteral("name"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Строка 1"));
        // The display role drops the RTF markup: \b and \b0 each take the space after them,
        // leaving "R" and "1". ValueRole hands out the stored bytes unchanged.
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("R1"));
        QCOMPARE(model.index(0, 2).data(SqlDataSetModel::ValueRole).toByteArray(), QByteArray("{\\rtf1 \\b R\\b0 1}"));
        QVERIFY(!model.index(1, 2).data(SqlDataSetModel::ValueRole).isValid()); // NULL
        QVERIFY(!model.index(1, 2).data().isValid());
        QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        // setData() must refuse by itself, even for a caller that ignores the flags.
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x")));
    }

    void staysLazyAndRelaysTheCurrentRow()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM t ORDER BY id"));
        ds.setReadByPages(true);
        SqlDataSetModel model(&ds);
        // The spy is set before open() so that it catches the move to row 0 on opening.
        QSignalSpy moved(&model, &SqlDataSetModel::currentRowChanged);
        ds.open();
        QVERIFY(model.rowCount() < 5000);
        QVERIFY(model.canFetchMore(QModelIndex()));
        QCOMPARE(model.currentRow(), 0);
        QCOMPARE(moved.last().at(0).toInt(), 0);

        const int before = model.rowCount();
        model.fetchMore(QModelIndex());
        QVERIFY(model.rowCount() > before);
        QVERIFY(model.rowCount() < 5000);

        // Row 100 must lie within what open() and one fetchMore() have read, as the model accepts
        // just the rows it already has.
        model.setCurrentRow(100);
        QCOMPARE(ds.row(), 100);
        QCOMPARE(moved.last().at(0).toInt(), 100);
        model.setCurrentRow(4999); // not fetched yet: the view cannot ask for it
        QCOMPARE(ds.row(), 100);
        // Unlike setCurrentRow(), last() reads all remaining rows, and the model's row count and
        // current row follow.
        ds.last();
        QCOMPARE(model.rowCount(), 5000);
        QCOMPARE(moved.last().at(0).toInt(), 4999);
        ds.close();
        // Closing reports -1, no current row, and empties the model.
        QCOMPARE(moved.last().at(0).toInt(), -1);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestSqlDataSetModel)
#include "tst_SqlDataSetModel.moc"
