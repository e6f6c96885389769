/*
 * Drives the goods page of the carnet editor through real widgets and compares panels, data rows,
 * help line, log and database with what each case expects. Cases build a GoodsSession from short
 * row specs: it fills a test database, loads the rows into the page's data set cdsD and has the
 * grid make panels for them. Input then enters through a panel, reaches cdsD when the row is
 * committed or left, and may reorder the rows. Part of that work runs later from the event queue,
 * so cases call settle() before they look at the result. Help line, pick mode and default locale
 * outlive a session and have to be put back between cases.
 */
#include "editing/EditFormGoods.h"

#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "editing/CountryForm.h"
#include "editing/PhrasesView.h"
#include "globals/DataSetRoutines.h"
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"
#include "store/CarnetStore.h"
#include "support/CarnetFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int kCarnet = 1;

// A data module with goods rows of carnet 1 ("number:count" each, description "Товар <number>",
// country RU) and a goods page of five rows' height showing them.
struct GoodsSession
{
    // The order matters: the rows must be in the database before LoadGoods reads them, and loaded
    // before CreateGrid builds panels for them. The window has to be active as well, because
    // setFocus() gives a field the keyboard focus only in an active window, and many cases rely on
    // focus moving between rows.
    explicit GoodsSession(const QStringList &rows)
    {
        fx.loadAll();
        platform::SqlTransaction transaction(DM->ASQLite3DBd);
        for (const QString &spec : rows) {
            const QString number = spec.section(QLatin1Char(':'), 0, 0);
            const QString count = spec.section(QLatin1Char(':'), 1, 1);
            // Intf1Num takes the integer before the hyphen, while f1Num keeps the whole text:
            // "2-4:2" gives Intf1Num 2, f1Num "2-4" and count 2. A spec with nothing after the
            // colon stores a null count, which is not the same as the 0 of "3:0".
            fx.insertGoods(kCarnet, {{"Intf1Num", number.section(QLatin1Char('-'), 0, 0).toInt()},
                                     {"f1Num", number},
                                     {"rcf2Goods", TextToRich(QStringLiteral("Товар ") + number, 9)},
                                     {"f3Count", count.isEmpty() ? QVariant() : QVariant(count.toInt())},
                                     {"f6Country", "RU"}});
        }
        transaction.commit();
        // Room for five panels plus 60 pixels for the rest of the page. Cases that count panels or
        // scroll depend on this height.
        page.resize(900, 5 * TOnceGoodsPanel::kHeight + 60);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.LoadGoods(DM->carnets.goods(kCarnet));
        page.CreateGrid();
        fx.dialogs.clear(); // the new database's notice
    }

    // Numbered rows 1..n with count 1.
    static QStringList numbered(int n)
    {
        QStringList rows;
        for (int i = 1; i <= n; ++i)
            rows << QString::number(i) + QStringLiteral(":1");
        return rows;
    }

    QList<TOnceGoodsPanel *> panelWidgets() const
    {
        // Direct children only, so the result is what currently sits on the scrolled content.
        // Comparing two such lists compares pointers and thereby shows whether panels were reused
        // or made anew.
        return page.GoodsContent->findChildren<TOnceGoodsPanel *>(Qt::FindDirectChildrenOnly);
    }
    TOnceGoodsPanel *active() const { return page.GoodsGrid->ActivePanel(); }
    TOnceGoodsPanel *panelOf(int recNo) const { return page.GoodsGrid->PanelOfRecord(recNo); }
    QStringList numbers() const
    {
        QStringList out;
        for (const TGoodsRow &row : page.cdsD.Rows())
            out << row.f1Num;
        return out;
    }
    // Every panel in view shows its row at its place.
    void checkPanelsShowTheRowsInView() const
    {
        // The starting values describe an empty range, 0 to -1, for which the loop below does not
        // run. Record numbers themselves count from 1.
        int first = 0;
        int last = -1;
        page.RowsInView(first, last);
        for (int recNo = first; recNo <= last; ++recNo) {
            TOnceGoodsPanel *panel = panelOf(recNo);
            QVERIFY2(panel, qPrintable(QStringLiteral("no panel for row %1").arg(recNo)));
            QCOMPARE(panel->f1Num->text(), page.cdsD.At(recNo).f1Num);
            QCOMPARE(panel->RecNo->text(), QString::number(recNo));
            QCOMPARE(panel->y(), TGoodsPage::PanelTop(recNo));
        }
    }

    // Must stay declared before the page: the page's initializer calls createDM() on it, and
    // members are destroyed in reverse order, so the page goes while the fixture still exists.
    CarnetFixture fx;
    // The page is made on the data module's dictionaries; the constructor then loads them.
    TGoodsPage page{fx.createDM()->dictionaries};
};

// Replaces the text of a field by key events, as a user would, so that the handlers for typing
// run. The focus comes first because entering a field also makes its row the active one.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // keyClicks() with an empty text sends no key at all, so the selected text would stay; Delete
    // clears it.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Runs several rounds of the event loop, since an event handled in one round may post another.
// Checks placed before this call see what a commit does at once, such as the help line; checks
// after it see the rows in their new order.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test finds the cases as private slots. It calls initTestCase() once before them and cleanup()
// after each one, also after each data row, and pairs a slot with the one of the same name ending
// in _data.
class tst_EditFormGoods : public QObject
{
    Q_OBJECT

    TSession session_; // the pick flags the cases leave behind

private slots:
    void initTestCase();
    void cleanup();
    void fiveHundredRowsKeepOnlyThePanelsInView();
    void noGoodsBuildsNoPanelAndAddCreatesTheFirst();
    void markersOnLoadAndWhileTyping();
    void lettersAsNumberMoveTheRowToTheEnd();
    void letterAsCountMovesTheRowAndShowsItsKey();
    void typedFiguresTakeEitherSeparator_data();
    void typedFiguresTakeEitherSeparator();
    void aCountNotTypedYetIsNotLogged();
    void tabLeavesTheDescriptionForTheCount();
    void deleteAndRenumberButtons();
    void wheelMovesTheActiveRowAndScrollsAtTheEdges();
    void pickedPhraseAndCountryGoIntoTheActiveRow();
    void descriptionIntoThePhraseDictionary();
    void savedRowsCarryTheTypedDescription();
};

void tst_EditFormGoods::initTestCase()
{
    // Sends the standard paths to test locations, so a run does not touch the user's own settings
    // and data.
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale::c());
}

// Both values are global and survive the session of a case. Without the reset, the message left by
// letterAsCountMovesTheRowAndShowsItsKey would still stand when typedFiguresTakeEitherSeparator
// expects an empty help line.
void tst_EditFormGoods::cleanup()
{
    TDictionaryView::PickMode = false;
    SetHelpLine(QString());
}

void tst_EditFormGoods::fiveHundredRowsKeepOnlyThePanelsInView()
{
    GoodsSession s(GoodsSession::numbered(500));
    TGoodsPage &page = s.page;
    const int fit = page.PanelsThatFit();
    // A range and not a fixed number, because the space left for the list depends on the heights
    // of the page's other widgets.
    QVERIFY(fit >= 5 && fit <= 8);
    QCOMPARE(page.GoodsContent->height(), 500 * TOnceGoodsPanel::kHeight + 2);
    QCOMPARE(s.panelWidgets().size(), fit);
    QCOMPARE(page.GoodsGrid->Count(), fit);
    // The first 14 characters are exactly "OnceGoodsPanel"; the number that follows is left out of
    // the comparison.
    QCOMPARE(s.panelWidgets().first()->objectName().left(14), QStringLiteral("OnceGoodsPanel"));
    s.checkPanelsShowTheRowsInView();
    // After the build the last row in view is the active row.
    int first = 0;
    int last = -1;
    page.RowsInView(first, last);
    QCOMPARE(s.active()->ShownRecNo, last);
    QCOMPARE(page.cdsD.RecNo(), last);

    // Scrolling through the whole list moves and reloads the same panels.
    const QList<TOnceGoodsPanel *> widgets = s.panelWidgets();
    QScrollBar *bar = page.PanelForGoods->verticalScrollBar();
    QCOMPARE(bar->maximum(), page.GoodsContent->height() - page.PanelForGoods->viewport()->height());
    for (int value = 0; value <= bar->maximum(); value += 997) {
        bar->setValue(value);
        // Equal lists mean the same widgets in the same order, so scrolling neither created nor
        // deleted a panel.
        QCOMPARE(s.panelWidgets(), widgets);
        // The active row stays in view and the cursor on it.
        page.RowsInView(first, last);
        QVERIFY(s.active());
        QVERIFY(s.active()->ShownRecNo >= first && s.active()->ShownRecNo <= last);
        QCOMPARE(page.cdsD.RecNo(), s.active()->ShownRecNo);
    }
    s.checkPanelsShowTheRowsInView();

    page.ShowRecord(500);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(s.active()->f1Num->text(), QStringLiteral("500"));
    page.ShowRecord(250);
    QCOMPARE(s.active()->ShownRecNo, 250);
    s.checkPanelsShowTheRowsInView();
    QCOMPARE(s.panelWidgets(), widgets);
    // Scrolling writes new texts into the panels' fields again and again; none of that may count
    // as an edit by the user.
    QVERIFY(!page.IsModified());

    page.FreeGrid();
    // Checked without settle(): the panels have to be off the content as soon as FreeGrid()
    // returns.
    QVERIFY(s.panelWidgets().isEmpty());
}

void tst_EditFormGoods::noGoodsBuildsNoPanelAndAddCreatesTheFirst()
{
    GoodsSession s({});
    // The page has no row to go by here, so the carnet number is set by hand; the new row must
    // carry it in idC.
    s.page.CarnetId = kCarnet;
    QVERIFY(s.panelWidgets().isEmpty());
    // Attached before the click in order to count its signals: adding one row has to announce
    // exactly one change.
    QSignalSpy changed(&s.page, &TGoodsPage::changed);

    QTest::mouseClick(s.page.ButtonGoodsNew, Qt::LeftButton);
    QCOMPARE(s.panelWidgets().size(), 1);
    TOnceGoodsPanel *panel = s.page.GoodsContent->findChild<TOnceGoodsPanel *>(QStringLiteral("OnceGoodsPanel1"));
    QVERIFY(panel);
    QCOMPARE(panel->f1Num->text(), QStringLiteral("1"));
    QVERIFY(panel->ActiveRow);
    QVERIFY(panel->BtnDel->isEnabled());
    // A field's object name is the panel's name followed by the field's own, here
    // "OnceGoodsPanel1" and "f1Num".
    QCOMPARE(panel->findChild<QLineEdit *>(QStringLiteral("OnceGoodsPanel1f1Num")), panel->f1Num);
    QCOMPARE(s.page.cdsD.At(1).idC, kCarnet);
    QVERIFY(s.page.IsModified());
    QCOMPARE(changed.count(), 1);

    // The second row is added through the action and the first through the button, so both ways
    // are covered.
    s.page.aAddGoods->trigger();
    settle();
    QVERIFY(s.page.GoodsContent->findChild<TOnceGoodsPanel *>(QStringLiteral("OnceGoodsPanel2")));
    QCOMPARE(s.active()->f1Num->text(), QStringLiteral("2"));
    QVERIFY(!panel->ActiveRow);
    QCOMPARE(s.numbers(), QStringList({"1", "2"}));
}

void tst_EditFormGoods::markersOnLoadAndWhileTyping()
{
    // The count marker compares the count with the span of the number: 2-4 spans 4 - 2 + 1 = 3 but
    // has count 2. 5-5 spans 1 and has count 1, so its count is right and the record marker alone
    // shows.
    GoodsSession s({"1:1", "2-4:2", "5-5:1", "6:1"});
    QVERIFY(s.panelOf(1)->fIndCount->isHidden());
    QVERIFY(s.panelOf(1)->fIndRec->isHidden());
    QVERIFY(!s.panelOf(2)->fIndCount->isHidden()); // 2-4 covers three
    QVERIFY(s.panelOf(2)->fIndRec->isHidden());
    QVERIFY(!s.panelOf(3)->fIndRec->isHidden()); // 5-5 is no range
    QVERIFY(s.panelOf(3)->fIndCount->isHidden());
    // The count marker is written to the log under the panel's handler.
    bool logged = false;
    // The first string of an event ends with the handler's name and the second is the message. One
    // matching event is enough; value() gives an empty string where an event has fewer strings.
    for (const platform::Event &event : s.fx.events.events())
        logged = logged
                 || (event.strings.value(0).endsWith(QStringLiteral("EditForm.TOnceGoodsPanel.IndicateErrorCount"))
                     && event.strings.value(1) == QStringLiteral("количество не соответствует нумерации"));
    QVERIFY(logged);

    // The markers follow the typing; loading alone marks nothing modified.
    QVERIFY(!s.page.IsModified());
    s.page.ShowRecord(2);
    TOnceGoodsPanel *panel = s.active();
    QCOMPARE(panel->ShownRecNo, 2);
    typeInto(panel->f3Count, QStringLiteral("3"));
    QVERIFY(panel->fIndCount->isHidden());
    // 3-4 spans 2 against the count of 3 typed just before, so the count marker comes back. The
    // number also skips 2 after the row numbered 1, and the record marker shows too.
    typeInto(panel->f1Num, QStringLiteral("3-4"));
    QVERIFY(!panel->fIndCount->isHidden());
    QVERIFY(!panel->fIndRec->isHidden());
    QVERIFY(s.page.IsModified());
}

// A number without a leading integer is replaced by 100000, which sorts behind the ordinary
// numbers. The commit sets the help line at once, while the new order is checked only after
// settle().
void tst_EditFormGoods::lettersAsNumberMoveTheRowToTheEnd()
{
    GoodsSession s(GoodsSession::numbered(3));
    s.page.ShowRecord(2);
    TOnceGoodsPanel *panel = s.active();
    typeInto(panel->f1Num, QStringLiteral("abc"));
    s.page.CommitActiveRow();
    QCOMPARE(HelpLineText(), QStringLiteral("«abc» не является целым числом\nНомер товарной позиции должен хотя "
                                            "бы начинаться целым числом, а не [abc]"));
    settle();
    QCOMPARE(s.numbers(), QStringList({"1", "3", "100000"}));
    // The row stays the active one after the rebuild.
    QCOMPARE(s.active()->ShownRecNo, 3);
    QCOMPARE(s.active()->f1Num->text(), QStringLiteral("100000"));
    // The number was overwritten, so the description is what proves that the last row is the
    // former row 2.
    QCOMPARE(platform::rtfToPlainText(s.page.cdsD.At(3).rcf2Goods), QStringLiteral("Товар 2"));
    s.checkPanelsShowTheRowsInView();
}

// A count that is no integer becomes 0 and the row's number is raised by 100000: row 7 turns into
// 100007 and moves behind row 8. The focus has gone to row 6 meanwhile, and the reordering must
// not take it back to the moved row.
void tst_EditFormGoods::letterAsCountMovesTheRowAndShowsItsKey()
{
    GoodsSession s(GoodsSession::numbered(8));
    s.page.ShowRecord(7);
    typeInto(s.active()->f3Count, QStringLiteral("x"));
    // Leaving the row for another one commits it.
    TOnceGoodsPanel *other = s.panelOf(6);
    QVERIFY(other);
    other->f1Num->setFocus();
    QCOMPARE(HelpLineText(), QStringLiteral("«x» не является целым числом\nКоличество указывается целым числом, а не [x]"));
    settle();
    QCOMPARE(s.numbers(), QStringList({"1", "2", "3", "4", "5", "6", "8", "100007"}));
    QCOMPARE(s.page.cdsD.At(8).f3Count.toInt(), 0);
    // The row entered is the active one.
    QCOMPARE(s.active()->f1Num->text(), QStringLiteral("6"));
    s.page.ShowRecord(8);
    QCOMPARE(s.active()->f3Count->text(), QStringLiteral("0"));
    QCOMPARE(s.active()->f1Num->text(), QStringLiteral("100007"));
}

void tst_EditFormGoods::typedFiguresTakeEitherSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia);
}

void tst_EditFormGoods::typedFiguresTakeEitherSeparator()
{
    QFETCH(QLocale, locale);
    // Set before the session is made, so that loading, typing and committing all run under the
    // locale being tested.
    QLocale::setDefault(locale);
    GoodsSession s(GoodsSession::numbered(3));
    s.page.ShowRecord(2);
    TOnceGoodsPanel *panel = s.active();
    typeInto(panel->f4Weight, QStringLiteral("2,7"));
    typeInto(panel->f5Value, QStringLiteral("2.5"));
    s.panelOf(1)->f1Num->setFocus(); // leaving the row commits it
    settle();
    // Put back before the first comparison after the typing, since a failed comparison leaves the
    // function and would pass this locale on to the next cases.
    QLocale::setDefault(QLocale::c());

    QCOMPARE(HelpLineText(), QString());
    QCOMPARE(s.numbers(), QStringList({"1", "2", "3"}));
    const TGoodsRow &row = s.page.cdsD.At(2);
    // QCOMPARE compares doubles with a small tolerance, so 2.7 need not match to the last bit.
    QCOMPARE(row.f4Weight.toDouble(), 2.7);
    QCOMPARE(row.f5Value.toDouble(), 2.5);
    QCOMPARE(row.f3Count.toInt(), 1);
    // Shown again with the comma, whichever separator was typed.
    s.page.ShowRecord(2);
    // In the run with the C locale the decimal sign is a point, so the comma shown there does not
    // come from the locale.
    QCOMPARE(s.active()->f4Weight->text(), QStringLiteral("2,7"));
    QCOMPARE(s.active()->f5Value->text(), QStringLiteral("2,5"));
}

// Separates a count still missing, which is normal for a row just added, from a wrong one: both
// show the marker, but only the wrong one belongs in the log.
void tst_EditFormGoods::aCountNotTypedYetIsNotLogged()
{
    GoodsSession s({});
    s.page.CarnetId = kCarnet;
    s.page.aAddGoods->trigger();
    s.page.aAddGoods->trigger();
    settle();
    s.page.ShowRecord(1);
    // The marker shows that the count is missing; the log gets nothing for it.
    QVERIFY(!s.panelOf(1)->fIndCount->isHidden());
    for (const platform::Event &event : s.fx.events.events())
        QVERIFY2(!event.strings.value(0).endsWith(QStringLiteral("IndicateErrorCount")),
                 qPrintable(event.strings.join(QLatin1Char('|'))));
}

void tst_EditFormGoods::tabLeavesTheDescriptionForTheCount()
{
    GoodsSession s(GoodsSession::numbered(2));
    s.page.ShowRecord(1);
    TOnceGoodsPanel *panel = s.active();
    panel->rcf2Goods->setFocus();
    const QString before = panel->rcf2Goods->toPlainText();
    // A rich text field by default takes Tab as a character of the text. Here the text has to stay
    // as it was and the focus has to move on.
    QTest::keyClick(panel->rcf2Goods, Qt::Key_Tab);
    QCOMPARE(panel->rcf2Goods->toPlainText(), before);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(panel->f3Count));
}

void tst_EditFormGoods::deleteAndRenumberButtons()
{
    GoodsSession s({"1:1", "2:3", "3:0", "4:2", "5:1"});
    s.page.ShowRecord(5);
    QTest::mouseClick(s.active()->BtnDel, Qt::LeftButton);
    settle();
    QCOMPARE(s.numbers(), QStringList({"1", "2", "3", "4"}));
    QVERIFY(s.page.IsModified());
    QCOMPARE(s.page.GoodsGrid->Count(), 4);
    s.checkPanelsShowTheRowsInView();

    // Cleared after the deletion, so that the later check proves the renumbering itself marks the
    // page as modified.
    s.page.SetModified(false);
    QTest::mouseClick(s.page.ButtonRecalculate, Qt::LeftButton);
    settle();
    // Each row starts after the end of the one before and ends at start + count - 1. Counts 1, 3,
    // 0, 2 give 1, then 2-4, then 5-4 because a count of 0 ends before it starts, then 5-6, again
    // from 5.
    QCOMPARE(s.numbers(), QStringList({"1", "2-4", "5-4", "5-6"}));
    QVERIFY(s.page.IsModified());
    s.checkPanelsShowTheRowsInView();

    // A row without a count stops the renumbering with the help line's text.
    s.page.ShowRecord(2);
    typeInto(s.active()->f3Count, QString());
    s.page.aRecalculate->trigger();
    settle();
    QCOMPARE(HelpLineText(), QStringLiteral("Сбой в программе. Смотри Event Log."));
    // The numbers of all four rows stay as they were, those behind the row without a count
    // included.
    QCOMPARE(s.numbers(), QStringList({"1", "2-4", "5-4", "5-6"}));
}

void tst_EditFormGoods::wheelMovesTheActiveRowAndScrollsAtTheEdges()
{
    GoodsSession s(GoodsSession::numbered(40));
    QScrollBar *bar = s.page.PanelForGoods->verticalScrollBar();
    s.page.ShowRecord(1);
    QCOMPARE(bar->value(), 0);
    // Argument 2 moves one row down and 1 moves one row up, so ten calls lead from row 1 to row
    // 11.
    for (int i = 0; i < 10; ++i)
        s.page.GetMessageGoBaseEDITG(2);
    QCOMPARE(s.active()->ShownRecNo, 11);
    QVERIFY(bar->value() > 0);
    // The active row is wholly in view at the bottom edge.
    const int viewport = s.page.PanelForGoods->viewport()->height();
    // Top of panel 11 plus its height gives its lower edge; one pixel more, less the height of the
    // view, is the scroll position. The list thus scrolls just far enough and no further.
    QCOMPARE(bar->value(), TGoodsPage::PanelTop(11) + TOnceGoodsPanel::kHeight + 1 - viewport);
    s.checkPanelsShowTheRowsInView();

    // A wheel turn away from the user moves one row up.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // The event goes to a line edit inside the panel, not to the page: turning the wheel over a
    // field must move the row too. An angle of 120 is one notch, taking row 11 to row 10.
    QCoreApplication::sendEvent(s.active()->f1Num, &up);
    settle();
    QCOMPARE(s.active()->ShownRecNo, 10);
    s.page.GetMessageGoBaseEDITG(1);
    QCOMPARE(s.active()->ShownRecNo, 9);
    // Beyond the first row nothing happens.
    s.page.ShowRecord(1);
    s.page.GetMessageGoBaseEDITG(1);
    QCOMPARE(s.active()->ShownRecNo, 1);
    QCOMPARE(bar->value(), 0);
}

void tst_EditFormGoods::pickedPhraseAndCountryGoIntoTheActiveRow()
{
    GoodsSession s(GoodsSession::numbered(2));
    platform::ClientDataSet &use = DM->dictionaries.cdsUse;
    use.append();
    use.setValue(QStringLiteral("part"), 1);
    use.setValue(QStringLiteral("LangId"), 1033);
    // Only rcName is set, yet the phrase is looked up by wsName below, so the data set has to
    // derive the plain text from the rich one.
    use.setValue(QStringLiteral("rcName"), TextToRich(QStringLiteral("Кресло офисное"), 9));
    use.post();

    s.page.ShowRecord(1);
    TOnceGoodsPanel *panel = s.active();
    QPointer<QWidget> target;
    // The answer must be in place before the click that opens the dialog. The handler acts as the
    // user while the dialog is open; for a dialog of another type it rejects, and the comparisons
    // below then fail.
    s.fx.dialogs.answerDialog([&](QDialog *d) {
        auto *view = qobject_cast<TfUse *>(d);
        if (!view)
            return int(QDialog::Rejected);
        // Noted while the dialog is open and compared after it has closed. The QPointer turns null
        // should the widget be deleted in between.
        target = TfUse::PhraseTarget;
        LocateByKey(use, QStringLiteral("wsName"), QStringLiteral("Кресло офисное"), 0);
        view->DBGridMainDblClick();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(panel->BtnSel, Qt::LeftButton);
    settle();
    QCOMPARE(target.data(), static_cast<QWidget *>(panel->rcf2Goods));
    QCOMPARE(panel->rcf2Goods->plainText(), QStringLiteral("Кресло офисное"));
    QVERIFY(s.page.IsModified());
    // The phrase has so far gone into the panel's field; the commit carries it into cdsD. The
    // country picked below is expected in cdsD without a commit.
    s.page.CommitActiveRow();
    QCOMPARE(platform::rtfToPlainText(s.page.cdsD.At(1).rcf2Goods), QStringLiteral("Кресло офисное"));

    s.fx.dialogs.answerDialog([](QDialog *d) {
        auto *picker = qobject_cast<TfCountry *>(d);
        if (!picker)
            return int(QDialog::Rejected);
        LocateByKey(DM->dictionaries.cdsCountry, QStringLiteral("code"), QStringLiteral("DE"), 0);
        picker->DBGridCountryDblClick();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(panel->Bottom, Qt::LeftButton);
    settle();
    QCOMPARE(panel->f6Country->text(), QStringLiteral("DE"));
    QCOMPARE(s.page.cdsD.At(1).f6Country, QStringLiteral("DE"));
    QVERIFY(!TDictionaryView::PickMode);

    // A cancelled picker changes nothing; the inactive row's buttons are off.
    s.fx.dialogs.answerDialog([](QDialog *) { return int(QDialog::Rejected); });
    s.page.BtnSelCountryClick(panel);
    QCOMPARE(s.page.cdsD.At(1).f6Country, QStringLiteral("DE"));
    QVERIFY(!s.panelOf(2)->Bottom->isEnabled());
}

void tst_EditFormGoods::descriptionIntoThePhraseDictionary()
{
    GoodsSession s(GoodsSession::numbered(1));
    platform::ClientDataSet &use = DM->dictionaries.cdsUse;
    // With a filter left on, the record count would cover a part of the dictionary only, and the
    // new phrase might not show in it.
    use.clearFilter();
    const int before = use.recordCount();
    TOnceGoodsPanel *panel = s.active();
    s.page.CarnetLanguage = 1036;

    s.fx.dialogs.answerMessage(platform::mbYes);
    s.page.BtnAddClick(panel);
    QCOMPARE(s.fx.dialogs.messageTexts(), QStringList({"Добавить товар в справочник?"}));
    QCOMPARE(use.recordCount(), before + 1);
    QCOMPARE(use.value(QStringLiteral("part")).toInt(), 1);
    QCOMPARE(use.value(QStringLiteral("LangId")).toInt(), 1036);
    QCOMPARE(use.value(QStringLiteral("wsName")).toString(), QStringLiteral("Товар 1"));
    // No change is left pending: the new phrase has been saved, not just added in memory.
    QCOMPARE(use.changeCount(), 0);

    // The same text again: a warning first, then the question; No adds nothing.
    s.fx.dialogs.clear();
    // Answers are used in the order they are queued: Yes for the warning, No for the question.
    s.fx.dialogs.answerMessage(platform::mbYes);
    s.fx.dialogs.answerMessage(platform::mbNo);
    s.page.BtnAddClick(panel);
    QCOMPARE(s.fx.dialogs.messageTexts(),
             QStringList({"Справочник уже содержит похожие данные.\r\n\r\nТовар 1", "Добавить товар в справочник?"}));
    // The warning offers only Yes, so it can be acknowledged but does not decide whether the
    // phrase is added.
    QCOMPARE(s.fx.dialogs.messages().first().buttons, int(platform::mbYes));
    QCOMPARE(use.recordCount(), before + 1);
}

void tst_EditFormGoods::savedRowsCarryTheTypedDescription()
{
    GoodsSession s(GoodsSession::numbered(2));
    s.page.ShowRecord(2);
    TOnceGoodsPanel *panel = s.active();
    panel->rcf2Goods->setFocus();
    panel->rcf2Goods->selectAll();
    panel->rcf2Goods->insertPlainText(QStringLiteral("Шкаф"));
    QVERIFY(s.page.IsModified());
    s.page.CommitActiveRow();

    QCOMPARE(s.page.SumCount(), 2);
    platform::SqlConnection &db = DM->ASQLite3DBd;
    platform::SqlTransaction transaction(db);
    // The rows are stored under carnet number 12, the argument of GoodsToSave(), and not under the
    // 1 they were loaded with. Deletion and inserts share one transaction, so they take effect
    // together.
    db.exec(QStringLiteral("delete from Gcod where idC = 1"));
    for (const store::GoodsRow &row : s.page.GoodsToSave(12))
        store::InsertGoods(db, row.insertParams());
    transaction.commit();

    QSqlQuery q = db.exec(QStringLiteral("select f1Num, rcf2Goods, f3Count, f6Country from Gcod where idC = 12 "
                                         "order by Intf1Num"));
    QVERIFY(q.next());
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("2"));
    // Kept as raw bytes because the check below looks at the RTF codes. Its pattern finds \par but
    // not \pard, which resets paragraph settings and is allowed to occur.
    const QByteArray rtf = q.value(1).toByteArray();
    QCOMPARE(platform::rtfToPlainText(rtf), QStringLiteral("Шкаф"));
    // One paragraph: its closing mark was dropped, so loading and saving again adds none.
    QVERIFY2(!QRegularExpression(QStringLiteral("\\\\par(?!d)")).match(QString::fromLatin1(rtf)).hasMatch(),
             rtf.constData());
    QCOMPARE(q.value(2).toInt(), 1);
    QCOMPARE(q.value(3).toString(), QStringLiteral("RU"));
    QVERIFY(!q.next());
}

// Makes the main function with the application object the widgets need. The moc include after it
// is required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_EditFormGoods)
#include "tst_EditFormGoods.moc"
