#include "editing/PhrasesView.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "globals/grids/DataGrid.h"
#include "platform/RtfReader.h"

#include "support/CarnetFixture.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>

namespace {

void addPhrase(int part, int langId, const QString &text)
{
    platform::ClientDataSet &ds = DM->dictionaries.cdsUse;
    ds.append();
    ds.setValue(QStringLiteral("part"), part);
    ds.setValue(QStringLiteral("LangId"), langId);
    ds.setValue(QStringLiteral("rcName"), TextToRich(text, 9));
    ds.post();
}

// The dictionary of every test: goods and intended use in both languages, saved.
void fillPhrases()
{
    addPhrase(1, 1033, QStringLiteral("Laptop computer"));
    addPhrase(1, 1033, QStringLiteral("Camera"));
    addPhrase(1, 1036, QStringLiteral("Ordinateur portable"));
    addPhrase(1, 1036, QStringLiteral("Imprimante laser"));
    addPhrase(2, 1036, QStringLiteral("Exposition"));
    addPhrase(2, 1033, QStringLiteral("Exhibition"));
    DM->dictionaries.Post(DM->dictionaries.cdsUse);
}

// A data module with the phrases of fillPhrases() for a view of the part.
struct PhraseSession
{
    explicit PhraseSession(int part)
    {
        fx.loadAll();
        fillPhrases();
        TfUse::PhrasePart = part;
    }
    CarnetFixture fx;
};

// The texts the list shows, in order.
QStringList listed(TfUse &view)
{
    QStringList out;
    TqvDBGrid *grid = view.DBGridMain;
    const int column = grid->columnOfField(QStringLiteral("wsName"));
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->cellText(row, column);
    return out;
}

QString currentText()
{
    return DM->dictionaries.cdsUse.value(QStringLiteral("wsName")).toString();
}

// Every phrase of the dataset, ignoring the view's filter: "part/lang/text".
QStringList allPhrases()
{
    platform::ClientDataSet &ds = DM->dictionaries.cdsUse;
    ds.clearFilter();
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << QStringLiteral("%1/%2/%3")
                   .arg(ds.value(QStringLiteral("part")).toInt())
                   .arg(ds.value(QStringLiteral("LangId")).toInt())
                   .arg(ds.value(QStringLiteral("wsName")).toString());
    return out;
}

void doubleClickRow(TqvDBGrid *grid, int row)
{
    const QRect rect = grid->visualRect(grid->model()->index(row, grid->columnOfField(QStringLiteral("wsName"))));
    // A double click starts with the press and release of its first click.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

class TestPhrasesView : public QObject
{
    Q_OBJECT

    TSession session_; // the pick flags the cases leave behind
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(TfUse::PhraseTarget.isNull()); // no pick has a target before the first one
    }
    void cleanup()
    {
        TDictionaryView::PickMode = false;
        TDictionaryView::HelpHook = nullptr;
    }

    // Opened by the editor for a French carnet: only the French phrases of the part, the language
    // fixed; a double click picks the row and closes the view.
    void frenchPickShowsOnlyFrenchRowsOfPartAndDoubleClickPicks()
    {
        PhraseSession s(0);
        QStringList shown;
        bool frenchPressed = false;
        bool languageLocked = false;
        QString title;
        QString hint;
        s.fx.dialogs.answerDialog([&](QDialog *d) {
            auto *view = qobject_cast<TfUse *>(d);
            if (!view)
                return int(QDialog::Rejected);
            view->show();
            shown = listed(*view);
            frenchPressed = view->aFrench->isChecked() && !view->aEnglish->isChecked();
            languageLocked = !view->aFrench->isEnabled() && !view->aEnglish->isEnabled();
            title = view->windowTitle();
            hint = HelpLineText();
            doubleClickRow(view->DBGridMain, 1);
            return int(QDialog::Rejected); // the double click decides
        });
        QByteArray phrase;
        QVERIFY(TfUse::Pick(DM->dictionaries, 1, 1036, nullptr, &phrase));
        QCOMPARE(shown, QStringList({QStringLiteral("Ordinateur portable"), QStringLiteral("Imprimante laser")}));
        QVERIFY(frenchPressed);
        QVERIFY(languageLocked);
        QCOMPARE(title, QStringLiteral("Товары"));
        QCOMPARE(hint, QString::fromUtf8(kDictionaryPickHint));
        QVERIFY(TfUse::PhrasePicked);
        QCOMPARE(platform::rtfToPlainText(phrase), QStringLiteral("Imprimante laser"));
        QCOMPARE(currentText(), QStringLiteral("Imprimante laser"));
        QVERIFY(!TDictionaryView::PickMode);
    }

    // "Отменить" in pick mode closes the view with nothing picked, even after an earlier pick.
    void cancelInPickModeClosesWithoutPick()
    {
        PhraseSession s(0);
        TfUse::PhrasePicked = true;
        s.fx.dialogs.answerDialog([](QDialog *d) {
            auto *view = qobject_cast<TfUse *>(d);
            view->show();
            view->aAdd->trigger();
            view->aCancel->trigger();
            return int(QDialog::Accepted); // overridden by the view's own result
        });
        QVERIFY(!TfUse::Pick(DM->dictionaries, 2, 1033));
        QVERIFY(!TfUse::PhrasePicked);
        QCOMPARE(DM->dictionaries.cdsUse.changeCount(), 0);
    }

    // From the menu English phrases come first; "Французский" lists the French ones; the
    // caption and list caption follow the part.
    void upkeepSwitchesLanguage_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("listCaption");
        QTest::addColumn<QStringList>("english");
        QTest::addColumn<QStringList>("french");
        QTest::addColumn<QString>("help");
        QTest::newRow("goods") << 1 << "Товары" << "Товар"
                               << QStringList{"Laptop computer", "Camera"}
                               << QStringList{"Ordinateur portable", "Imprimante laser"} << "tovar";
        QTest::newRow("intended use") << 2 << "Использование" << "Использование" << QStringList{"Exhibition"}
                                      << QStringList{"Exposition"} << "ispolzov";
    }
    void upkeepSwitchesLanguage()
    {
        QFETCH(int, part);
        PhraseSession s(part);
        TfUse view(DM->dictionaries);
        QCOMPARE(view.Part, part);
        QCOMPARE(view.windowTitle(), QStringLiteral("Предполагаемое использование"));
        view.show();
        QTEST(view.windowTitle(), "caption");
        QTEST(view.StaticTextList->text(), "listCaption");
        QTEST(listed(view), "english");
        QVERIFY(view.aFrench->isEnabled());
        QCOMPARE(HelpLineText(), QString::fromUtf8(kDictionaryEditHint));

        view.aFrench->trigger();
        QVERIFY(!view.aEnglish->isChecked());
        QCOMPARE(view.LangId, 1036);
        QTEST(listed(view), "french");
        view.aEnglish->trigger();
        QVERIFY(!view.aFrench->isChecked());
        QTEST(listed(view), "english");

        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QString keyword;
        TDictionaryView::HelpHook = [&keyword](const QString &k) { keyword = k; };
        QTest::keyClick(&view, Qt::Key_F1);
        QTEST(keyword, "help");
    }

    // "Новый", typing and "Удалить" are all undone by "Отменить"; the view stays open in upkeep
    // mode and the close box comes back.
    void cancelRestoresSavedState()
    {
        PhraseSession s(1);
        const QStringList saved = allPhrases();
        TfUse view(DM->dictionaries);
        view.show();
        view.aAdd->trigger();
        QVERIFY(!view.closeBoxShown());
        view.DBRichName->setFocus();
        QTest::keyClicks(view.DBRichName, QStringLiteral("Tripod"));
        view.DBGridMain->setFocus();
        DM->dictionaries.cdsUse.last();
        view.aDelete->trigger();
        QCOMPARE(listed(view), QStringList({QStringLiteral("Tripod"), QStringLiteral("Laptop computer")}));

        view.aCancel->trigger();
        QVERIFY(view.isVisible());
        QVERIFY(view.closeBoxShown());
        QCOMPARE(listed(view), QStringList({QStringLiteral("Laptop computer"), QStringLiteral("Camera")}));
        QCOMPARE(view.DBRichName->toPlainText(), QStringLiteral("Laptop computer"));
        view.close();
        QCOMPARE(allPhrases(), saved);
    }

    // "Сохранить" marks the pick, writes data/Use.cod and leaves the view open; a fresh data
    // module reads the saved rows back.
    void saveWritesFileAndReloadGivesRows()
    {
        PhraseSession s(2);
        TfUse::PhrasePicked = false;
        {
            TfUse view(DM->dictionaries);
            view.show();
            view.aAdd->trigger();
            view.DBRichName->setFocus();
            QTest::keyClicks(view.DBRichName, QStringLiteral("Trade fair"));
            view.aSave->trigger();
            QVERIFY(view.isVisible());
            QVERIFY(view.closeBoxShown());
            QVERIFY(TfUse::PhrasePicked);
            QCOMPARE(DM->dictionaries.cdsUse.changeCount(), 0);
            QVERIFY(!DM->dictionaries.cdsUse.isEditing());
        }
        const QStringList saved = allPhrases();
        QVERIFY(saved.contains(QStringLiteral("2/1033/Trade fair")));
        QVERIFY(QFileInfo::exists(s.fx.dataFile(QStringLiteral("Use.cod"))));

        Session().NeedTerminate = true; // the old module must not write the files again on its way out
        delete std::exchange(DM, nullptr);
        Session().NeedTerminate = false;
        s.fx.loadAll();
        QCOMPARE(allPhrases(), saved);
    }

    // Typing into the rich text keeps the plain-text column in step at once.
    void plainColumnFollowsRichEdit()
    {
        PhraseSession s(1);
        TfUse view(DM->dictionaries);
        view.show();
        DM->dictionaries.cdsUse.setRecNo(2);
        QCOMPARE(view.DBRichName->toPlainText(), QStringLiteral("Camera"));
        QTest::mouseClick(view.DBRichName->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!view.closeBoxShown());
        view.DBRichName->moveCursor(QTextCursor::End);
        QTest::keyClicks(view.DBRichName, QStringLiteral(" bag"));
        QVERIFY(DM->dictionaries.cdsUse.isEditing());
        QCOMPARE(currentText(), QStringLiteral("Camera bag"));
        QCOMPARE(platform::rtfToPlainText(DM->dictionaries.cdsUse.field(QStringLiteral("rcName")).asBytes()),
                 QStringLiteral("Camera bag"));

        // Bold from the toolbar goes into the stored rich text as well.
        view.DBRichName->selectAll();
        view.aBold->trigger();
        QVERIFY(DM->dictionaries.cdsUse.field(QStringLiteral("rcName")).asBytes().contains("\\b"));
        QCOMPARE(currentText(), QStringLiteral("Camera bag"));
    }

    // While changes are pending the view cannot be left by the title bar; after "Сохранить" it
    // can, and a pick made by saving stays.
    void closeBoxFollowsPendingChanges()
    {
        PhraseSession s(1);
        TDictionaryView::PickMode = true;
        TfUse::PhrasePicked = false;
        TfUse view(DM->dictionaries);
        view.LangId = 1033;
        view.show();
        view.aDelete->trigger();
        QVERIFY(!view.close());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(view.isVisible());
        view.aSave->trigger();
        QVERIFY(view.isVisible());
        QVERIFY(view.close());
        QVERIFY(TfUse::PhrasePicked);
    }

    // The filter box finds the first phrase beginning with the text, the search box the first
    // containing it, ignoring case; without a match the row stays.
    void search_data()
    {
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefix") << true << "cam" << "Camera";
        QTest::newRow("prefix is not substring") << true << "omp" << "Laptop computer";
        QTest::newRow("prefix no match") << true << "zzz" << "Laptop computer";
        QTest::newRow("substring") << false << "COMP" << "Laptop computer";
        QTest::newRow("substring middle") << false << "mer" << "Camera";
        QTest::newRow("substring no match") << false << "xyz" << "Laptop computer";
    }
    void search()
    {
        QFETCH(bool, prefix);
        QFETCH(QString, text);
        PhraseSession s(1);
        TfUse view(DM->dictionaries);
        view.show();
        DM->dictionaries.cdsUse.first();
        QTest::keyClicks(prefix ? view.EditSearch : view.EditSubs, text);
        QTEST(currentText(), "expected");
        QTEST(view.DBRichName->toPlainText(), "expected");
    }

    // The wheel moves the current row one step per turn, not the grid's scroll position.
    void wheelMovesCurrentRow()
    {
        PhraseSession s(1);
        TfUse view(DM->dictionaries);
        view.show();
        DM->dictionaries.cdsUse.first();
        const QPointF at = view.DBGridMain->viewport()->rect().center();
        auto turn = [&](int delta) {
            QWheelEvent wheel(at, view.DBGridMain->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.DBGridMain->viewport(), &wheel);
            QVERIFY(wheel.isAccepted());
            QCoreApplication::processEvents();
        };
        turn(-120);
        QCOMPARE(currentText(), QStringLiteral("Camera"));
        turn(120);
        QCOMPARE(currentText(), QStringLiteral("Laptop computer"));
    }

    // An empty list offers nothing to type into, and saving it makes no row.
    void emptyListMakesNoRow()
    {
        PhraseSession s(2);
        DM->dictionaries.cdsUse.clearFilter();
        const int before = DM->dictionaries.cdsUse.recordCount();
        TfUse view(DM->dictionaries);
        view.show();
        view.aFrench->trigger();
        QCOMPARE(listed(view), QStringList({QStringLiteral("Exposition")}));
        view.aDelete->trigger();
        QVERIFY(listed(view).isEmpty());
        QVERIFY(view.DBRichName->isReadOnly());
        view.aSave->trigger();
        QVERIFY(!DM->dictionaries.cdsUse.isEditing());
        DM->dictionaries.cdsUse.clearFilter();
        QCOMPARE(DM->dictionaries.cdsUse.recordCount(), before - 1);
    }

    void gridTextOnOneLine()
    {
        QCOMPARE(SingleLineText(QStringLiteral("Two\r\nlines\n")), QStringLiteral("Twolines"));
    }
};

QTEST_MAIN(TestPhrasesView)
#include "tst_PhrasesView.moc"
