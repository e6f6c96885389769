/*
 * Drives the country picker over a loaded dictionary: its read-only grid, its two search boxes,
 * picking by double click, and its stored layout. A test first creates a CarnetFixture and loads
 * it, because the picker is built on DM->dictionaries. Picker and tests share the cursor of
 * cdsCountry, so the current record is the outcome of a search or a pick. PickMode and
 * CountryPicked are static and outlive a picker, so the test that uses them sets and resets them
 * itself.
 */
#include "editing/CountryForm.h"

#include "carnet/HelpLine.h"
#include "editing/DictionaryView.h"
#include "globals/DataSetRoutines.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "support/CarnetFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace {

// Reads the dataset and not the grid, so it shows where the shared cursor stands even if the grid
// were to lag behind.
QString currentCode()
{
    return DM->dictionaries.cdsCountry.value(QStringLiteral("code")).toString();
}

// The search boxes work on the grid's current column. The row is kept so that the dataset does not
// move; a grid with no current index reports row -1, which becomes 0.
void selectColumn(TfCountry &picker, int column)
{
    TqvDBGrid *grid = picker.DBGridCountry;
    grid->setCurrentIndex(grid->model()->index(qMax(0, grid->currentIndex().row()), column));
}

} // namespace

class tst_CountryForm : public QObject
{
    Q_OBJECT

    TSession session_; // the pick flags the cases set

private slots:
    void initTestCase();
    void showsTheCountriesReadOnly();
    void search_data();
    void search();
    void doubleClickPicksAndCancelDoesNot();
    void opensReadyToSearchByName_data();
    void opensReadyToSearchByName();
    void layoutIsStoredOnDestroy();
};

// Qt derives settings and data locations from these two names, so they are set before any form
// exists.
void tst_CountryForm::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
}

void tst_CountryForm::showsTheCountriesReadOnly()
{
    CarnetFixture fx;
    fx.loadAll();
    TfCountry picker(DM->dictionaries);
    QCOMPARE(picker.windowTitle(), QStringLiteral("Страны, подписавшие соглашение"));
    QCOMPARE(picker.DBGridCountry->model()->rowCount(), DM->dictionaries.cdsCountry.recordCount());
    // Without this, an empty dictionary would pass the comparison above with 0 rows on both sides.
    QVERIFY(DM->dictionaries.cdsCountry.recordCount() > 20);
    QCOMPARE(picker.DBGridCountry->columnWidth(0), 48);
    QCOMPARE(picker.DBGridCountry->columnWidth(1), 609);
    QCOMPARE(picker.DBGridCountry->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Код"));
    QCOMPARE(picker.aCancel->text(), QStringLiteral("Отмена"));
    QCOMPARE(picker.aCancel->toolTip(), QStringLiteral("Нажмите для отказа от выбора"));
    QVERIFY(picker.DBGridCountry->isReadOnly());
    QVERIFY(!DM->dictionaries.cdsCountry.isEditing());

    // Cleared first, so the text checked below can only come from showing the picker.
    SetHelpLine(QString());
    picker.show();
    QCOMPARE(HelpLineText(), QStringLiteral("Произведите выбор двойным щелчком мыши по серому полю!"));
}

void tst_CountryForm::search_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("anywhere");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the code of the row the picker is on afterwards
    QTest::newRow("F in code") << 0 << false << "F" << "FI";
    // Same result as the capital letter: case does not matter, and FI comes before FR, so the
    // first match wins.
    QTest::newRow("f in code") << 0 << false << "f" << "FI";
    QTest::newRow("fr in code") << 0 << false << "fr" << "FR";
    // DE is where search() places the cursor, so a failed search must leave it there.
    QTest::newRow("no match stays") << 0 << false << "1" << "DE";
    // BR lies before the starting row DE, so a search has to look from the top of the list and not
    // just onwards from the current row.
    QTest::newRow("R anywhere in code") << 0 << true << "R" << "BR";
    QTest::newRow("name begins") << 1 << false << "фран" << "FR";
    QTest::newRow("name contains") << 1 << true << "ГЕРЦЕГ" << "BA";
}

void tst_CountryForm::search()
{
    QFETCH(int, column);
    QFETCH(bool, anywhere);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CarnetFixture fx;
    fx.loadAll();
    TfCountry picker(DM->dictionaries);
    // A known start away from the expected rows, so a search that does nothing is noticed in all
    // but the no-match case.
    QVERIFY(LocateByKey(DM->dictionaries.cdsCountry, QStringLiteral("code"), QStringLiteral("DE"), 0));
    selectColumn(picker, column);
    QLineEdit *edit = anywhere ? picker.EditSubs : picker.EditSearch;
    edit->setFocus();
    edit->setText(QString());
    // Key clicks are used for ASCII text only. For "fr" the search runs twice, f landing on FI and
    // fr moving on to FR.
    if (text.at(0).unicode() < 128)
        QTest::keyClicks(edit, text); // typed, as the user does
    else {
        // setText does not emit textEdited, the signal for changes made by the user, so it is
        // emitted by hand to start the search.
        edit->setText(text);
        emit edit->textEdited(text);
    }
    QCOMPARE(currentCode(), expected);
    // recNo counts from 1 and grid rows from 0; the grid must have followed the cursor.
    QCOMPARE(picker.DBGridCountry->currentDataRow(), DM->dictionaries.cdsCountry.recNo() - 1);
    QVERIFY(fx.events.eventsWithId(0x40000103).isEmpty());
}

void tst_CountryForm::doubleClickPicksAndCancelDoesNot()
{
    CarnetFixture fx;
    fx.loadAll();
    TfCountry picker(DM->dictionaries);
    TDictionaryView::PickMode = true;

    // "Отмена": nothing picked.
    TfCountry::CountryPicked = true;
    fx.dialogs.answerDialog([&](QDialog *) {
        picker.aCancel->trigger();
        return QDialog::Accepted;
    });
    // The callback returned Accepted, yet the result is Rejected: closing the form through its own
    // action outweighs the callback's answer. The double click cases below use the reverse.
    QCOMPARE(platform::dialogs().exec(&picker), int(QDialog::Rejected));
    QVERIFY(!TfCountry::CountryPicked);

    // A double click on a row picks it.
    fx.dialogs.answerDialog([&](QDialog *) {
        // The rows need a geometry before visualRect can give a point to click.
        picker.show();
        TqvDBGrid *grid = picker.DBGridCountry;
        const QModelIndex index = grid->model()->index(2, 1);
        const QRect rect = grid->visualRect(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        return QDialog::Rejected;
    });
    QCOMPARE(platform::dialogs().exec(&picker), int(QDialog::Accepted));
    QVERIFY(TfCountry::CountryPicked);
    QCOMPARE(currentCode(), QStringLiteral("AL"));

    // So does a double click on the grey indicator column beside a row.
    TfCountry::CountryPicked = false;
    fx.dialogs.answerDialog([&](QDialog *) {
        QHeaderView *indicator = picker.DBGridCountry->verticalHeader();
        // The middle of section 3, the fourth row, which is why record number 4 is expected
        // afterwards.
        const QPoint at(indicator->width() / 2, indicator->sectionViewportPosition(3) + indicator->sectionSize(3) / 2);
        QTest::mouseDClick(indicator->viewport(), Qt::LeftButton, {}, at);
        return QDialog::Rejected;
    });
    QCOMPARE(platform::dialogs().exec(&picker), int(QDialog::Accepted));
    QVERIFY(TfCountry::CountryPicked);
    QCOMPARE(DM->dictionaries.cdsCountry.recNo(), 4);
    // Both flags are static, so they would otherwise leak into the tests that follow.
    TDictionaryView::PickMode = false;
    TfCountry::CountryPicked = false;
}

void tst_CountryForm::opensReadyToSearchByName_data()
{
    QTest::addColumn<bool>("anywhere");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beginning") << false << "Гер" << "DE";
    QTest::newRow("whole name") << false << "Китай" << "CN";
    QTest::newRow("inside, other case") << true << "ИТАЙ" << "CN";
}

void tst_CountryForm::opensReadyToSearchByName()
{
    QFETCH(bool, anywhere);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CarnetFixture fx;
    fx.loadAll();
    // The cursor starts on the first record, so reaching the expected country takes a real search.
    DM->dictionaries.cdsCountry.first();
    TfCountry picker(DM->dictionaries);
    QCOMPARE(picker.DBGridCountry->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Страна"));
    picker.show();
    // Typed straight away, without choosing a column first.
    QLineEdit *edit = anywhere ? picker.EditSubs : picker.EditSearch;
    edit->setFocus();
    edit->setText(text);
    emit edit->textEdited(text);
    QCOMPARE(currentCode(), expected);
}

void tst_CountryForm::layoutIsStoredOnDestroy()
{
    CarnetFixture fx;
    fx.loadAll();
    // A layout left by an earlier test or run would otherwise be loaded and hide a failure to
    // store.
    QFile::remove(UserLayoutPath());
    {
        // The inner scope matters: the layout is written when this picker is destroyed, which must
        // happen before the second one is built and reads it. The size and the width of 300 differ
        // from the defaults, 609 for that column.
        TfCountry picker(DM->dictionaries);
        picker.resize(640, 333);
        picker.DBGridCountry->setColumnWidth(1, 300);
    }
    TfCountry again(DM->dictionaries);
    QCOMPARE(again.size(), QSize(640, 333));
    QCOMPARE(again.DBGridCountry->columnWidth(1), 300);
}

QTEST_MAIN(tst_CountryForm)
#include "tst_CountryForm.moc"
