/*
 * Checks that ClientDataSetModel presents a ClientDataSet as a Qt table model and passes edits
 * back to it. fillPhrases supplies three saved phrases with one hidden field and one nested field,
 * and the tests then act on either side: cell edits and row changes through the model must reach
 * the data set, while inserts, deletes, filters and loads on the data set must reach the model as
 * the matching signals. The model reports failures through lastError() and a false result, where
 * the data set itself raises. Most tests attach QAbstractItemModelTester, which checks the model's
 * consistency while the steps run.
 */
#include "platform/ClientDataSetModel.h"
#include "platform/Cp1251.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace platform;

namespace {

// Phrases as the phrase dictionary keeps them, with a hidden part and an RTF blob.
void fillPhrases(ClientDataSet &ds)
{
    // Seven fields, but five columns by default: part is hidden below, and the nested u is not a
    // column.
    ds.setFieldDefs({FieldDef("part", FieldType::SmallInt), FieldDef("LangId", FieldType::SmallInt),
                     FieldDef("rcName", FieldType::Blob), FieldDef("wsName", FieldType::WideString, 1024),
                     FieldDef("note", FieldType::Memo), FieldDef("wnote", FieldType::WideMemo),
                     FieldDef::nested("u", {FieldDef("x", FieldType::Integer)})});
    ds.createDataSet();
    const QStringList names{QStringLiteral("Выставочные образцы"), QStringLiteral("Профессиональное оборудование"),
                            QStringLiteral("Commercial samples")};
    for (int i = 0; i < names.size(); ++i) {
        ds.append();
        ds.setValue("part", 1);
        // Two phrases have 1049 and one has 1033, so a filter on 1033 leaves exactly one row.
        ds.setValue("LangId", i < 2 ? 1049 : 1033);
        ds.setValue("rcName", QByteArray("{\\rtf1 ...}"));
        ds.setValue("wsName", names[i]);
        // The Memo gets code page 1251 bytes and the WideMemo gets text, so the model has to
        // decode two different storage forms for display.
        ds.setValue("note", toCp1251(QStringLiteral("Примечание ") + QString::number(i)));
        ds.setValue("wnote", QStringLiteral("Заметка ") + QString::number(i));
        ds.post();
    }
    // Makes the phrases the saved state, so that changeCount() starts at 0 and cancelUpdates()
    // returns to these three rows.
    ds.mergeChangeLog();
    ds.first();
    ds.field("part").setVisible(false);
    ds.field("wsName").setDisplayLabel(QStringLiteral("Описание"));
}

} // namespace

class TestClientDataSetModel : public QObject
{
    Q_OBJECT
private slots:
    void showsVisibleFieldsWithLabelsAndBlobText()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSetModel model(&ds);
        // Created after the model so that it is destroyed first. It listens to the model's signals
        // and reports a broken row count or index as a test failure at the moment it happens.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5); // part hidden, nested u not a column
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"LangId", "rcName", "Описание", "note", "wnote"}));
        QCOMPARE(model.headerData(2, Qt::Horizontal, ClientDataSetModel::FieldNameRole).toString(), QStringLiteral("wsName"));

        const int ws = model.columnOfField("wsName");
        QCOMPARE(model.data(model.index(1, ws)).toString(), QStringLiteral("Профессиональное оборудование"));
        QCOMPARE(model.data(model.index(0, model.columnOfField("note"))).toString(), QStringLiteral("Примечание 0"));
        QCOMPARE(model.data(model.index(2, model.columnOfField("wnote"))).toString(), QStringLiteral("Заметка 2"));
        // A Blob is shown as a fixed placeholder and cannot be edited in the cell; its bytes
        // remain available through ValueRole.
        QCOMPARE(model.data(model.index(0, model.columnOfField("rcName"))).toString(), QStringLiteral("(BLOB)"));
        QCOMPARE(model.data(model.index(0, model.columnOfField("rcName")), ClientDataSetModel::ValueRole).toByteArray(),
                 QByteArray("{\\rtf1 ...}"));
        QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!(model.flags(model.index(0, model.columnOfField("rcName"))) & Qt::ItemIsEditable));
        QVERIFY(model.flags(model.index(0, ws)) & Qt::ItemIsEditable);
        // A hidden field has no column, which columnOfField reports as -1.
        QCOMPARE(model.columnOfField("part"), -1);

        // Columns follow visibility at once. With LangId gone, wsName moves from column 2 to
        // column 1, so the number kept in ws is stale and the column is looked up again below.
        ds.field("LangId").setVisible(false);
        QCOMPARE(model.columnCount(), 4);
        ds.field("wsName").setReadOnly(true);
        QVERIFY(!(model.flags(model.index(0, model.columnOfField("wsName"))) & Qt::ItemIsEditable));
    }

    void editsGoThroughTheDataSet()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy current(&model, &ClientDataSetModel::currentRowChanged);
        const QModelIndex cell = model.index(2, model.columnOfField("wsName"));
        // One setData() call moves the data set to the row, edits the field and posts. Row 2
        // becomes record number 3, and the change log gains one entry.
        QVERIFY(model.setData(cell, QStringLiteral("Образцы")));
        QCOMPARE(ds.recNo(), 3);
        QCOMPARE(current.last().at(0).toInt(), 2);
        QCOMPARE(ds.state(), DataSetState::Browse); // posted at once
        QCOMPARE(ds.value("wsName").toString(), QStringLiteral("Образцы"));
        QCOMPARE(ds.changeCount(), 1);
        QVERIFY(changed.count() >= 1);

        // Text typed into a Memo column is stored as code page 1251 bytes, the same form
        // fillPhrases used.
        QVERIFY(model.setData(model.index(0, model.columnOfField("note")), QStringLiteral("Новое")));
        ds.first();
        QCOMPARE(ds.value("note").toByteArray(), toCp1251(QStringLiteral("Новое")));

        // A value that cannot be converted gives false and a message in lastError(), and the edit
        // begun for it is given up, so the data set is browsing again and not stuck in an edit.
        QVERIFY(!model.setData(model.index(0, model.columnOfField("LangId")), QStringLiteral("abc")));
        QCOMPARE(model.lastError(), QStringLiteral("'abc' is not a valid integer value"));
        QCOMPARE(ds.state(), DataSetState::Browse);

        // A record being inserted stays in insert state for the view's save.
        ds.append();
        // The cell belongs to the record being inserted, row 3 after the three saved ones, so the
        // value is set without a post. Other fields can still be filled before the record is
        // saved.
        QVERIFY(model.setData(model.index(3, model.columnOfField("wsName")), QStringLiteral("Новая")));
        QCOMPARE(ds.state(), DataSetState::Insert);
        QCOMPARE(model.data(model.index(3, model.columnOfField("wsName"))).toString(), QStringLiteral("Новая"));
    }

    void followsInsertsRemovalsAndResets()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // The new row appears in the model as soon as the insert starts, before any post, and
        // cancel() takes it out with a matching removal.
        ds.insert();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(inserted.count(), 1);
        ds.cancel();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(removed.count(), 1);
        ds.setRecNo(2);
        ds.deleteRecord();
        QCOMPARE(removed.count(), 2);
        // The second row is gone, so the third phrase has moved up to row 1.
        QCOMPARE(model.data(model.index(1, model.columnOfField("wsName"))).toString(), QStringLiteral("Commercial samples"));

        ds.disableControls();
        ds.first();
        ds.append();
        ds.setValue("wsName", QStringLiteral("x"));
        ds.post();
        ds.enableControls();
        // Two rows were left after the delete and one was added, which gives 3, all reported as a
        // single reset.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 3);

        ds.cancelUpdates();
        QCOMPARE(resets.count(), 2);
        // The count is 3 again for another reason: the added row is undone and the deleted one is
        // back.
        QCOMPARE(model.rowCount(), 3);
        ds.setFilter({{"LangId", 1033}});
        QCOMPARE(model.rowCount(), 1);
        ds.loadFromByteArray(ds.saveToByteArray()); // the filter stays
        QCOMPARE(model.rowCount(), 1);
        ds.clearFilter();
        QCOMPARE(model.rowCount(), 3);
        // A closed data set shows no rows, though the model stays attached to it.
        ds.close();
        QCOMPARE(model.rowCount(), 0);
    }

    void detailModelFollowsTheMaster()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSet *u = ds.nestedDataSet("u");
        ClientDataSetModel model(u);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        // Contacts of a posted master can be added without putting the master into edit state.
        u->append();
        u->setValue("x", 7);
        u->post();
        QCOMPARE(model.rowCount(), 1);
        ds.next();
        // The second phrase has no nested rows. Going back to the first must bring the 7 back,
        // because the row belongs to that record and not to the detail object.
        QCOMPARE(model.rowCount(), 0);
        ds.first();
        QCOMPARE(model.data(model.index(0, 0)).toInt(), 7);
    }

    void detailRemovedByALoad()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSetModel model(ds.nestedDataSet("u"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The loaded packet has a single field a and no nested u, so the detail the model was
        // watching goes away with the load. The model must let go of it and answer with no rows
        // and no columns.
        ds.loadFromByteArray("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                             "</FIELDS></METADATA><ROWDATA><ROW a=\"1\"/></ROWDATA></DATAPACKET>");
        QVERIFY(!model.dataSet());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    // The view's current row and the dataset's current record follow each other.
    void currentRowBothWays()
    {
        ClientDataSet ds;
        fillPhrases(ds);
        ClientDataSetModel model(&ds);
        QTableView view;
        view.setModel(&model);
        // From view to data set: a new current row in the table becomes the current record.
        connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &model,
                [&](const QModelIndex &now) { model.setCurrentRow(now.row()); });
        connect(&model, &ClientDataSetModel::currentRowChanged, &view, [&](int row) {
            // The two connections feed each other. Comparing the rows first ends the round trip
            // and also keeps the user's column when the row is already right.
            if (view.currentIndex().row() != row)
                view.setCurrentIndex(model.index(row, 0));
        });

        view.setCurrentIndex(model.index(2, 1));
        QCOMPARE(ds.recNo(), 3);
        ds.first();
        QCOMPARE(view.currentIndex().row(), 0);
    }

    void currentRowStaysWhenThePendingRecordCannotBePosted()
    {
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef("name", FieldType::WideString, 10, true)});
        ds.createDataSet();
        ds.append();
        ds.setValue("name", QStringLiteral("a"));
        ds.post();
        ClientDataSetModel model(&ds);
        QSignalSpy current(&model, &ClientDataSetModel::currentRowChanged);
        ds.append();
        // Assigning null marks the new record as modified. Left untouched, it would simply be
        // dropped on moving away; now the move has to post it, and the required name makes that
        // fail.
        ds.setValue("name", QVariant());
        model.setCurrentRow(0);
        QVERIFY(model.lastError().contains(QStringLiteral("must have a value")));
        QCOMPARE(ds.state(), DataSetState::Insert);
        // The last row announced is 1, the pending record, so a connected view is not left
        // standing on row 0.
        QCOMPARE(current.last().at(0).toInt(), 1);
    }
};

// The table view needs a full GUI application, unlike the plain data set tests.
QTEST_MAIN(TestClientDataSetModel)
#include "tst_ClientDataSetModel.moc"
