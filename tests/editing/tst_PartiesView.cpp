/*
 * Drives the party list window against dictionaries that a fixture loads and fills with two
 * holders (part 1) and one representative (part 2). The cases trigger the window's actions or send
 * it mouse and key input, then compare the grid with the datasets behind it. Those datasets hang
 * off the global DM, and the part, pick mode and pick result are static, so a session has to be
 * set up before a view is built. Contacts are read through the current party, which is why many
 * steps first move cdsC to a known row.
 */
#include "editing/PartiesView.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "globals/DataSetRoutines.h"
#include "globals/grids/DataGrid.h"
#include "platform/RtfReader.h"

#include "support/CarnetFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

namespace {

// Input for addParty(). An empty text means that the party has no such field, as with a holder
// lacking a French name.
struct Party
{
    int part;
    QString nameEn;
    QString addressEn;
    QString nameFr;
    QString addressFr;
    QStringList contacts;
};

void addParty(const Party &p)
{
    platform::ClientDataSet &ds = DM->dictionaries.cdsC;
    ds.append();
    ds.setValue(QStringLiteral("part"), p.part);
    const QList<QPair<QString, QString>> texts{{QStringLiteral("rcNameEn"), p.nameEn},
                                               {QStringLiteral("rcAddressEn"), p.addressEn},
                                               {QStringLiteral("rcNameFr"), p.nameFr},
                                               {QStringLiteral("rcAddressFr"), p.addressFr}};
    // Only the rich text fields are filled here. The tests later read wsNameEn and its siblings,
    // so those plain columns have to follow from the rich ones.
    for (const auto &t : texts)
        if (!t.second.isEmpty())
            ds.setValue(t.first, TextToRich(t.second, 10));
    ds.post();
    // The party is posted before its contacts are appended. No party key is set on a contact, so
    // it belongs to whichever party is current in cdsC, and moving that cursor in between would
    // attach it elsewhere.
    for (const QString &name : p.contacts) {
        DM->dictionaries.cdsContact->append();
        DM->dictionaries.cdsContact->setValue(QStringLiteral("kFIO"), name);
        DM->dictionaries.cdsContact->post();
    }
}

// Holders and representatives, saved; one holder has no French name.
struct PartySession
{
    explicit PartySession(int part)
    {
        // Loading comes first because addParty() works through DM.
        fx.loadAll();
        addParty({1, "Alpha Trading", "12 Bridge Street", "Alpha Commerce", "12 rue du Pont", {"Ivanov", "Petrov", "Sidorov"}});
        addParty({1, "Baltic Tools", "5 Alpha Road", "", "", {}});
        addParty({2, "Carter Agency", "1 Main Street", "Agence Carter", "1 rue Principale", {"Smith"}});
        // Makes the three parties the saved state, which is what a later cancel returns to and
        // what pending changes are counted against.
        DM->dictionaries.Post(DM->dictionaries.cdsC);
        TfC::HolderPart = part;
    }
    CarnetFixture fx;
};

// Field names of the columns not hidden, in the grid's logical column order.
QStringList visibleColumns(TqvDBGrid *grid)
{
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            out << grid->column(c).FieldName;
    return out;
}

// Cell texts of one column from top to bottom. A party without the field gives an empty string, so
// the size of the list equals the row count.
QStringList column(TqvDBGrid *grid, const QString &fieldName)
{
    QStringList out;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->cellText(row, grid->columnOfField(fieldName));
    return out;
}

QString current(const QString &fieldName)
{
    return DM->dictionaries.cdsC.value(fieldName).toString();
}

// Lists the contacts of the current party only, so position cdsC first. The loop leaves the
// contact cursor at the end, and a test that needs a particular contact must set it afterwards.
QStringList contactNames()
{
    QStringList out;
    platform::ClientDataSet *c = DM->dictionaries.cdsContact;
    for (c->first(); !c->eof(); c->next())
        out << c->value(QStringLiteral("kFIO")).toString();
    return out;
}

} // namespace

class TestPartiesView : public QObject
{
    Q_OBJECT

    TSession session_; // the pick flags the cases leave behind
private slots:
    // Test mode points QStandardPaths at separate locations, keeping the user's own settings and
    // data out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // PickMode is static and would otherwise carry over into the next case.
    void cleanup() { TDictionaryView::PickMode = false; }

    // The language chooses the columns and edited fields, never the rows; representatives have
    // no address in either language.
    void languageChoosesColumns_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("nameCaption");
        QTest::addColumn<QStringList>("english");
        QTest::addColumn<QStringList>("french");
        QTest::addColumn<QStringList>("frenchNames");
        QTest::newRow("holders") << 1 << "Держатели" << "Держатель" << QStringList{"wsNameEn", "wsAddressEn"}
                                 << QStringList{"wsNameFr", "wsAddressFr"}
                                 << QStringList{"Alpha Commerce", ""};
        QTest::newRow("representatives") << 2 << "Представители" << "Представитель" << QStringList{"wsNameEn"}
                                         << QStringList{"wsNameFr"} << QStringList{"Agence Carter"};
    }
    void languageChoosesColumns()
    {
        QFETCH(int, part);
        QFETCH(QStringList, frenchNames);
        PartySession s(part);
        TfC view(DM->dictionaries);
        view.show();
        QTEST(view.windowTitle(), "caption");
        QTEST(view.StaticTextName->text(), "nameCaption");
        QTEST(visibleColumns(view.DBGridMain), "english");
        QCOMPARE(view.PanelCRBottom->isVisibleTo(&view), part == 1);
        QCOMPARE(view.DBRichName->dataField(), QStringLiteral("rcNameEn"));
        const int rows = view.DBGridMain->model()->rowCount();
        // For holders this is 2, because "Baltic Tools" counts although its French name is
        // expected to be empty.
        QCOMPARE(rows, frenchNames.size());

        view.aFrench->trigger();
        QTEST(visibleColumns(view.DBGridMain), "french");
        QCOMPARE(view.PanelCRBottom->isVisibleTo(&view), part == 1);
        QCOMPARE(view.DBRichName->dataField(), QStringLiteral("rcNameFr"));
        QCOMPARE(view.DBRichAddress->dataField(), QStringLiteral("rcAddressFr"));
        // Comparing the whole column also proves that the switch kept the rows: holders still give
        // two entries, "Alpha Commerce" and "".
        QCOMPARE(column(view.DBGridMain, QStringLiteral("wsNameFr")), frenchNames);
        QCOMPARE(view.DBRichName->toPlainText(), frenchNames.first());
    }

    // Deleting a party takes its contacts first; "Отменить" brings all of them back.
    void cancelBringsBackDeletedPartyWithContacts()
    {
        PartySession s(1);
        TfC view(DM->dictionaries);
        view.show();
        // The delete action works on the current party, so this selects "Alpha Trading", the one
        // with three contacts.
        DM->dictionaries.cdsC.first();
        QCOMPARE(contactNames(), QStringList({"Ivanov", "Petrov", "Sidorov"}));
        view.aDeleteK->trigger();
        QVERIFY(!view.closeBoxShown());
        QCOMPARE(column(view.DBGridMain, QStringLiteral("wsNameEn")), QStringList({"Baltic Tools"}));
        // "Baltic Tools" is the only party left and was created without contacts, so nothing may
        // be listed.
        QVERIFY(contactNames().isEmpty());

        view.aCancel->trigger();
        QVERIFY(view.isVisible());
        QVERIFY(view.closeBoxShown());
        QCOMPARE(column(view.DBGridMain, QStringLiteral("wsNameEn")), QStringList({"Alpha Trading", "Baltic Tools"}));
        // Contacts are listed per current party, so the cursor has to return to the restored row
        // before they are compared.
        DM->dictionaries.cdsC.first();
        QCOMPARE(contactNames(), QStringList({"Ivanov", "Petrov", "Sidorov"}));
        QCOMPARE(DM->dictionaries.cdsC.changeCount(), 0);
    }

    // Picking a holder for a French carnet hands over the French name and address.
    void frenchPickHandsOverFrenchFields()
    {
        // Part 0 matches neither group; the holders have to come from the 1 passed to Pick()
        // below.
        PartySession s(0);
        bool locked = false;
        s.fx.dialogs.answerDialog([&](QDialog *d) {
            auto *view = qobject_cast<TfC *>(d);
            view->show();
            // Stored in a flag and verified after Pick(), since QVERIFY returns without a value
            // and cannot be used in a lambda that returns int.
            locked = !view->aEnglish->isEnabled() && view->aFrench->isChecked();
            TqvDBGrid *grid = view->DBGridMain;
            // visualRect() gives viewport coordinates, so the clicks go to the viewport and not to
            // the grid itself.
            const QRect rect = grid->visualRect(grid->model()->index(0, grid->columnOfField(QStringLiteral("wsNameFr"))));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
            // Pick() must still succeed, which shows that the double click decides the result and
            // not this value.
            return int(QDialog::Rejected);
        });
        QByteArray name;
        QByteArray address;
        QVERIFY(TfC::Pick(DM->dictionaries, 1, 1036, nullptr, &name, &address));
        QVERIFY(locked);
        QVERIFY(TfC::HolderPicked);
        QCOMPARE(platform::rtfToPlainText(name), QStringLiteral("Alpha Commerce"));
        QCOMPARE(platform::rtfToPlainText(address), QStringLiteral("12 rue du Pont"));
    }

    // The search boxes look in the grid's selected column.
    void searchLooksInSelectedColumn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Case is ignored: "5 al" begins "5 Alpha Road", the address of "Baltic Tools".
        QTest::newRow("address prefix") << "wsAddressEn" << true << "5 al" << "Baltic Tools";
        // The same text "alpha" leads to different parties in this row and the next: it occurs in
        // the address of "Baltic Tools" but in the name of "Alpha Trading".
        QTest::newRow("address substring") << "wsAddressEn" << false << "alpha" << "Baltic Tools";
        QTest::newRow("name substring") << "wsNameEn" << false << "alpha" << "Alpha Trading";
        QTest::newRow("name prefix") << "wsNameEn" << true << "balt" << "Baltic Tools";
        // Without a match the cursor stays on the starting row, "Alpha Trading".
        QTest::newRow("no match") << "wsAddressEn" << true << "zz" << "Alpha Trading";
    }
    void searchLooksInSelectedColumn()
    {
        QFETCH(QString, field);
        QFETCH(bool, prefix);
        QFETCH(QString, text);
        PartySession s(1);
        TfC view(DM->dictionaries);
        view.show();
        TqvDBGrid *grid = view.DBGridMain;
        // Selects the column to search; first() then fixes the starting record, so the outcome
        // does not depend on where the view opened.
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(field)));
        DM->dictionaries.cdsC.first();
        QTest::keyClicks(prefix ? view.EditSearch : view.EditSubs, text);
        QTEST(current(QStringLiteral("wsNameEn")), "expected");
        // The search may move the row but not the column, or the next search would look in another
        // field.
        QCOMPARE(grid->currentIndex().column(), grid->columnOfField(field));
    }

    // "Сохранить" writes the parties with their contacts into data/C.cod; a fresh data module
    // reads them back. Adding a contact takes the close box away until then.
    void saveWritesPartiesWithContacts()
    {
        PartySession s(2);
        // An earlier pick may have left this static flag set; clearing it shows that saving sets
        // it.
        TfC::HolderPicked = false;
        {
            TfC view(DM->dictionaries);
            view.show();
            view.aAddK->trigger();
            QVERIFY(view.aAddK->isEnabled());
            view.DBRichName->setFocus();
            QTest::keyClicks(view.DBRichName, QStringLiteral("Delta Brokers"));
            // The plain name has to follow the typing at once, before anything is saved.
            QCOMPARE(current(QStringLiteral("wsNameEn")), QStringLiteral("Delta Brokers"));
            view.aShowMenuExecute();
            view.aAddContact->trigger();
            QVERIFY(!view.closeBoxShown());
            TqvDBGrid *contacts = view.DBGridContact;
            // Writes through the model without opening a cell editor. Row 0 is the contact just
            // added, as the new party had none before.
            QVERIFY(contacts->model()->setData(contacts->model()->index(0, contacts->columnOfField(QStringLiteral("kFIO"))),
                                               QStringLiteral("Brown")));
            view.aSave->trigger();
            QVERIFY(view.isVisible());
            QVERIFY(view.closeBoxShown());
            QVERIFY(TfC::HolderPicked);
            QCOMPARE(DM->dictionaries.cdsC.changeCount(), 0);
        }
        Session().NeedTerminate = true; // the old module must not write the files again on its way out
        // exchange() sets DM to null before the old module's destructor runs, and loadAll() then
        // starts without a module.
        delete std::exchange(DM, nullptr);
        Session().NeedTerminate = false;
        s.fx.loadAll();
        // No view is open to filter the new module's rows, so the test restricts them to
        // representatives itself.
        DM->dictionaries.cdsC.setFilter({{QStringLiteral("part"), 2}});
        // Locating a party also makes it current, so contactNames() then reads its contacts.
        // Checking both parties shows that "Brown" was saved under the new one and "Smith" stayed
        // with "Carter Agency".
        QVERIFY(LocateByKey(DM->dictionaries.cdsC, QStringLiteral("wsNameEn"), QStringLiteral("Delta Brokers"), 0));
        QCOMPARE(contactNames(), QStringList({"Brown"}));
        QVERIFY(LocateByKey(DM->dictionaries.cdsC, QStringLiteral("wsNameEn"), QStringLiteral("Carter Agency"), 0));
        QCOMPARE(contactNames(), QStringList({"Smith"}));
    }

    // Deleting a contact takes only that one.
    void deleteContact()
    {
        PartySession s(1);
        TfC view(DM->dictionaries);
        view.show();
        DM->dictionaries.cdsC.first();
        // Record numbers count from 1, so 2 is "Petrov" and the names on either side have to
        // remain.
        DM->dictionaries.cdsContact->setRecNo(2);
        view.aDeleteContact->trigger();
        QCOMPARE(contactNames(), QStringList({"Ivanov", "Sidorov"}));
        QVERIFY(!view.closeBoxShown());
        QCOMPARE(column(view.DBGridMain, QStringLiteral("wsNameEn")).size(), 2);
    }

    void helpKeyword()
    {
        PartySession s(1);
        TfC view(DM->dictionaries);
        view.show();
        QString keyword;
        // The static hook captures a local variable by reference, so it is cleared below before
        // that variable goes out of scope.
        TDictionaryView::HelpHook = [&keyword](const QString &k) { keyword = k; };
        view.aHelpContext->trigger();
        TDictionaryView::HelpHook = nullptr;
        QCOMPARE(keyword, QStringLiteral("spiskikontr"));
    }
};

QTEST_MAIN(TestPartiesView)
#include "tst_PartiesView.moc"
