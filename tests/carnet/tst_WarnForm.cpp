/*
 * Runs the warning view over a fixture database and checks its two lists, counts, captions, grid
 * setup, wheel handling, stored layout and its opening by the main window. init() fills a new
 * fixture before each case, and cleanup() removes the view and then the fixture. A case sets the
 * global current user with logIn() before it counts or shows anything, since the results depend on
 * that user. It then reads the view's grids, queries and labels directly. Carnets are recognised
 * by their full number, so expected lists such as N1, N3 refer to the ids inserted in init().
 */
#include "carnet/WarnForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/MainForm.h"
#include "globals/DayNumbers.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"

#include "support/CarnetFixture.h"

#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

const QString kAdmin = QStringLiteral("Главный");
const QString kPetrov = QStringLiteral("Петров Пётр");
const QString kSidorov = QStringLiteral("Сидоров Семён");
// The double quote inside the name checks that a user name reaches the count and list queries
// intact.
const QString kQuoted = QStringLiteral("Д\"Артаньян Шарль");
const QString kNewcomer = QStringLiteral("Новичок");

// Both captions end with a space because the count is appended straight after them.
const QString kTopCaption = QStringLiteral("Количество невозвращённых карнетов ");
const QString kBottomCaption = QStringLiteral("Заканчивается срок действия карнетов ");

qint64 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// Rich-text bytes for the holder and representative fields, which the grids show in their edsRTF
// columns.
QByteArray rtf(const QString &text)
{
    return TextToRich(text, 10);
}

// A carnet numbered "N<id>" with that status, end day (relative to today) and creator.
void addCarnet(CarnetFixture &fx, int id, int status, qint64 endOffset, const QString &creator)
{
    // The end day is stored as a day number, so an offset of -1 is yesterday and 30 is thirty days
    // ahead, whatever day the tests run.
    fx.insertCarnet({{QStringLiteral("id"), id},
                     {QStringLiteral("GNumber"), id},
                     {QStringLiteral("rFullNum"), QStringLiteral("N%1").arg(id)},
                     {QStringLiteral("STATUS"), status},
                     {QStringLiteral("GEndDate"), today() + endOffset},
                     {QStringLiteral("UserNameStart"), creator},
                     {QStringLiteral("rcMasterHolder"), rtf(QStringLiteral("ООО «Держатель %1»\nМосква").arg(id))},
                     {QStringLiteral("rcRepresentativeName"), rtf(QStringLiteral("Представитель %1").arg(id))}});
}

// The full numbers of a grid's rows, in order.
QStringList numbers(TqvDBGrid *grid)
{
    // A grid without a model gives an empty list.
    QStringList out;
    QAbstractItemModel *model = grid->dataModel();
    if (!model)
        return out;
    // A model may load its rows in batches, and rowCount() covers only those loaded so far, so
    // everything is fetched before the rows are read.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    for (int row = 0; row < model->rowCount(); ++row)
        out << grid->fieldValue(row, QStringLiteral("rFullNum")).toString();
    return out;
}

// Changes the global current user, so it has to run before the counts are taken or the view is
// shown; cleanup() puts a neutral user back.
void logIn(int id, const QString &name)
{
    CurrentUser().id = id;
    CurrentUser().name = name;
}

} // namespace

class tst_WarnForm : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture

    std::unique_ptr<CarnetFixture> fx;

    // The logged errors raised at one place. The first string must end with "]" followed by the
    // place, so a longer place name that merely ends the same way does not match. An event without
    // strings yields an empty text and is passed over.
    QList<platform::Event> errorsAt(const QString &place) const
    {
        QList<platform::Event> out;
        for (const platform::Event &e : fx->events.eventsWithId(0x40000103))
            if (e.strings.value(0).endsWith(QLatin1Char(']') + place))
                out << e;
        return out;
    }

private slots:
    // Carnets of every status and end day, by four creators; the database is loaded.
    void init()
    {
        fx = std::make_unique<CarnetFixture>();
        fx->loadAll();
        Session().NeedTerminate = false;
        addCarnet(*fx, 1, csIssued, 30, kPetrov);    // ends in 30 days: about to end
        addCarnet(*fx, 2, csIssued, 31, kPetrov);    // ends in 31 days: not yet
        addCarnet(*fx, 3, csIssued, -1, kPetrov);    // ended yesterday, not marked overdue yet
        addCarnet(*fx, 4, csOverdue, 200, kSidorov); // overdue counts whatever its end day
        // Carnets 5 to 7 end today and would fall within the 30 days, yet no expected list holds
        // them: their status alone keeps them out.
        addCarnet(*fx, 5, csProject, 0, kPetrov);
        addCarnet(*fx, 6, csReturned, 0, kPetrov);
        addCarnet(*fx, 7, csSpoiled, 0, kSidorov);
        addCarnet(*fx, 8, csOverdue, -10, kQuoted);
        addCarnet(*fx, 9, csIssued, 0, kSidorov);    // ends today
        // Drops whatever loading and inserting logged, so that a case can require an empty event
        // list at its end.
        fx->events.clear();
    }

    void cleanup()
    {
        // The view goes before the fixture because it was built on the fixture's database. Cases
        // that have already destroyed the view rely on fWarn being null again, which makes this
        // delete do nothing.
        delete fWarn;
        fx.reset();
        logIn(-1, QStringLiteral("unknown"));
    }

    // The top list holds issued and overdue carnets, and "unreturned" is its length. The bottom
    // list holds those of them that end within 30 days or have ended, but "overdue" counts by
    // status only, whatever the end day. So the two can differ: the administrator's bottom list
    // has four rows while the count is 2, made up of N4 and N8.
    void listsAndCounts_data()
    {
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("bottom");
        QTest::addColumn<int>("unreturned");
        QTest::addColumn<int>("overdue");

        QTest::newRow("administrator sees all")
            << 1 << kAdmin << QStringList{"N1", "N2", "N3", "N4", "N8", "N9"} << QStringList{"N1", "N3", "N8", "N9"}
            << 6 << 2;
        QTest::newRow("Cyrillic user, nothing overdue yet")
            << 2 << kPetrov << QStringList{"N1", "N2", "N3"} << QStringList{"N1", "N3"} << 3 << 0;
        // N4 is overdue but ends in 200 days, so it is counted and not listed; N9 ends today but
        // is only issued, so it is listed and not counted. Both the list length and the count are
        // 1, from different carnets.
        QTest::newRow("overdue ending later is in the count only")
            << 3 << kSidorov << QStringList{"N4", "N9"} << QStringList{"N9"} << 2 << 1;
        QTest::newRow("name with a double quote") << 4 << kQuoted << QStringList{"N8"} << QStringList{"N8"} << 1 << 1;
        // The same id with the name in lower case must match none of the user's carnets.
        QTest::newRow("name compared exactly")
            << 2 << kPetrov.toLower() << QStringList() << QStringList() << 0 << 0;
        QTest::newRow("user with nothing out") << 5 << kNewcomer << QStringList() << QStringList() << 0 << 0;
    }

    void listsAndCounts()
    {
        QFETCH(int, userId);
        QFETCH(QString, user);
        QFETCH(QStringList, top);
        QFETCH(QStringList, bottom);
        QFETCH(int, unreturned);
        QFETCH(int, overdue);
        logIn(userId, user);

        // The counts are static and need only the database, so they are checked before a view
        // exists.
        QCOMPARE(TfWarn::FormicReturn(DM->ASQLite3DBd), unreturned);
        QCOMPARE(TfWarn::FormicOld(DM->ASQLite3DBd), overdue);

        // The view has no parent; cleanup() deletes it through fWarn.
        auto *view = new TfWarn(DM->ASQLite3DBd);
        view->resize(700, 500);
        view->show();
        QCOMPARE(numbers(view->qvDBGridTop), top);
        QCOMPARE(numbers(view->qvDBGridBottom), bottom);
        QCOMPARE(view->PanelCapTop->text(), kTopCaption + QString::number(unreturned));
        QCOMPARE(view->PanelCapBottom->text(), kBottomCaption + QString::number(overdue));
        // Both lists start at their first row.
        QCOMPARE(view->QueryTop->row(), top.isEmpty() ? -1 : 0);
        // A row of -1 means that an empty list has no current row.
        QCOMPARE(view->QueryBottom->row(), bottom.isEmpty() ? -1 : 0);
        QVERIFY(fx->events.events().isEmpty());
    }

    // The lists and counts are read again at every show.
    void requeriedAtEachShow()
    {
        logIn(2, kPetrov);
        auto *view = new TfWarn(DM->ASQLite3DBd);
        view->show();
        QCOMPARE(numbers(view->qvDBGridBottom), (QStringList{"N1", "N3"}));
        view->hide();
        // Both changes are made while the view is hidden. N10 enters both lists and N1 leaves
        // them, so the top count stays at 3 and only the row numbers show that the list was read
        // again, while the overdue count goes from 0 to 1.
        addCarnet(*fx, 10, csOverdue, -3, kPetrov);
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 9 where id = 1"));
        view->show();
        QCOMPARE(numbers(view->qvDBGridTop), (QStringList{"N2", "N3", "N10"}));
        QCOMPARE(numbers(view->qvDBGridBottom), (QStringList{"N3", "N10"}));
        QCOMPARE(view->PanelCapTop->text(), kTopCaption + "3");
        QCOMPARE(view->PanelCapBottom->text(), kBottomCaption + "1");
    }

    // A failing count raises after writing its error; the show writes its own and stops there.
    void failures()
    {
        logIn(1, kAdmin);
        auto *view = new TfWarn(DM->ASQLite3DBd);
        // With the table renamed, statements that name Ccod fail while the connection stays open.
        // The view is created beforehand, so its constructor still meets a complete database.
        DM->ASQLite3DBd.exec(QStringLiteral("ALTER TABLE Ccod RENAME TO Ccod_gone"));
        QVERIFY_THROWS_EXCEPTION(std::exception, TfWarn::FormicReturn(DM->ASQLite3DBd));
        QVERIFY_THROWS_EXCEPTION(std::exception, TfWarn::FormicOld(DM->ASQLite3DBd));
        QCOMPARE(errorsAt(QStringLiteral("WarnForm.TfWarn.FormicReturn")).size(), 1);
        QCOMPARE(errorsAt(QStringLiteral("WarnForm.TfWarn.FormicOld")).size(), 1);

        view->show();
        // The exception must not leave show(): it ends as one logged error, with the top caption
        // still empty and the top query not opened.
        QCOMPARE(errorsAt(QStringLiteral("WarnForm.procedure TfWarn.TntFormShow")).size(), 1);
        QVERIFY(view->PanelCapTop->text().isEmpty());
        QVERIFY(!view->QueryTop->isActive());
    }

    void columnsAndRows()
    {
        logIn(1, kAdmin);
        // An untouched grid supplies the default heights, so the expected values follow the style
        // and font in use instead of fixed pixel numbers.
        TqvDBGrid plain;
        auto *view = new TfWarn(DM->ASQLite3DBd);
        view->resize(700, 500);
        view->show();
        const QStringList fields{"rFullNum", "GEndDate", "rcMasterHolder", "rcRepresentativeName"};
        const QStringList topTitles{"№ карнета АТА", "Окончание срока действия", "Держатель", "Представитель"};
        // Only the first title differs between the two grids.
        const QStringList bottomTitles{"№ карнета", "Окончание срока действия", "Держатель", "Представитель"};
        for (TqvDBGrid *grid : {view->qvDBGridTop, view->qvDBGridBottom}) {
            const QStringList &titles = grid == view->qvDBGridTop ? topTitles : bottomTitles;
            QCOMPARE(grid->columnCount(), 4);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(grid->column(i).FieldName, fields[i]);
                QCOMPARE(grid->column(i).Title, titles[i]);
                // Columns 2 and 3, the holder and the representative, hold rich text; the number
                // and the date use the default editor.
                QCOMPARE(grid->column(i).EditorType, i >= 2 ? edsRTF : edsDefault);
            }
            QVERIFY(grid->isReadOnly());
            // Data rows four times as high; the titles as high as before.
            QCOMPARE(grid->DefaultRowHeight(), 4 * plain.DefaultRowHeight());
            QCOMPARE(grid->TitleRowHeight(), plain.TitleRowHeight());
            // Checks the height a real row got, not just the default set for the grid.
            QCOMPARE(grid->rowHeight(0), 4 * plain.DefaultRowHeight());
        }
        // Shown again (the lists reopened), the rows keep their height.
        view->hide();
        view->show();
        QCOMPARE(view->qvDBGridTop->rowHeight(0), 4 * plain.DefaultRowHeight());
        // Painting the rich-text and date cells goes without errors.
        QVERIFY(!view->grab().isNull());
        QVERIFY(fx->events.events().isEmpty());
    }

    // Each wheel turn moves the list one row, after the event; the grid follows.
    void wheelMovesOneRow()
    {
        logIn(1, kAdmin);
        auto *view = new TfWarn(DM->ASQLite3DBd);
        view->resize(700, 500);
        view->show();
        // Sends a wheel event straight to the grid's viewport. sendEvent() returns after the
        // handler has run, so a row that has not moved by then shows that the move was put off to
        // the event loop.
        const auto turn = [](TqvDBGrid *grid, int delta) {
            const QPointF at(10, 10);
            QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(grid->viewport(), &event);
            QVERIFY(event.isAccepted());
        };
        // An ordinary wheel notch is 120 units, so -360 is three notches in one event and must
        // still move a single row.
        turn(view->qvDBGridTop, -360); // one row whatever the angle
        QCOMPARE(view->QueryTop->row(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(view->QueryTop->row(), 1);
        QCOMPARE(view->qvDBGridTop->currentDataRow(), 1);
        // The other list has to stay where it was.
        QCOMPARE(view->QueryBottom->row(), 0);
        turn(view->qvDBGridTop, 120);
        QCoreApplication::processEvents();
        QCOMPARE(view->QueryTop->row(), 0);
        turn(view->qvDBGridTop, 120); // already at the first row
        QCoreApplication::processEvents();
        QCOMPARE(view->QueryTop->row(), 0);

        turn(view->qvDBGridBottom, -120);
        QCoreApplication::processEvents();
        QCOMPARE(view->QueryBottom->row(), 1);
        QCOMPARE(view->qvDBGridBottom->currentDataRow(), 1);
        QCOMPARE(view->QueryTop->row(), 0);

        // Called directly with 0 and 3, the method must leave the bottom list on the row that the
        // wheel reached.
        view->GetMessageGoBaseG(0);
        view->GetMessageGoBaseG(3);
        QCOMPARE(view->QueryBottom->row(), 1);
    }

    // The grids keep their size in the layout file, not their columns.
    void layoutStored()
    {
        logIn(1, kAdmin);
        auto *view = new TfWarn(DM->ASQLite3DBd);
        view->show();
        // The file is read right after this, so the layout must be on disk by the time the
        // destructor returns.
        delete view;
        QFile file(UserLayoutPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument doc;
        // The explicit bool() works whether setContent() returns a plain bool or a result object,
        // which depends on the Qt release.
        QVERIFY(bool(doc.setContent(&file)));
        QDomElement form;
        for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute(QStringLiteral("Name")) == QLatin1String("fWarn"))
                form = e;
        QVERIFY(!form.isNull());
        int grids = 0;
        // Looks at the form's direct children only. A grid element without child elements means
        // that no columns were stored, and the count of 2 makes sure the check did not pass for
        // want of grids.
        for (QDomElement e = form.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.attribute(QStringLiteral("Name")).startsWith(QLatin1String("qvDBGrid"))) {
                ++grids;
                QVERIFY(e.firstChildElement().isNull());
            }
        }
        QCOMPARE(grids, 2);
    }

    // The main window's first show opens the view when either count is not 0.
    void firstShowOpensTheView_data()
    {
        // The second user has three unreturned carnets and none overdue, so the first count alone
        // must open the view. The last user has 0 for both, and the view must stay closed.
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("opened");
        QTest::newRow("administrator") << 1 << kAdmin << true;
        QTest::newRow("user with issued carnets") << 2 << kPetrov << true;
        QTest::newRow("user with an overdue carnet") << 4 << kQuoted << true;
        QTest::newRow("user with nothing out") << 5 << kNewcomer << false;
    }

    void firstShowOpensTheView()
    {
        QFETCH(int, userId);
        QFETCH(QString, user);
        QFETCH(bool, opened);
        logIn(userId, user);
        DM->carnetList.open();
        auto main = std::make_unique<TfMain>();
        // The factory builds the view only on demand, so View() gives null as long as nothing has
        // opened it.
        main->RegisterView(QStringLiteral("fWarn"), [](QWidget *parent) { return new TfWarn(DM->ASQLite3DBd, parent); });
        main->hooks.WarnFormicReturn = [] { return TfWarn::FormicReturn(DM->ASQLite3DBd); };
        main->hooks.WarnFormicOld = [] { return TfWarn::FormicOld(DM->ASQLite3DBd); };
        main->BindServices(DM->Services());
        main->show();
        // Lets work queued by the first show run before the result is examined.
        QCoreApplication::processEvents();

        QWidget *warn = main->View(QStringLiteral("fWarn"));
        QCOMPARE(warn != nullptr, opened);
        // When the view was not opened, both sides are null, so this also checks that no other
        // child form became active.
        QCOMPARE(main->ActiveChildForm() == warn, opened);
        if (opened) {
            QCOMPARE(main->sbForms->currentWidget(), warn);
            QCOMPARE(static_cast<TfWarn *>(warn)->PanelCapTop->text(),
                     kTopCaption + QString::number(TfWarn::FormicReturn(DM->ASQLite3DBd)));
        }
        // Destroying the main window must take the view with it and clear fWarn, or cleanup()
        // would delete it a second time.
        main.reset();
        QVERIFY(!fWarn);
    }
};

QTEST_MAIN(tst_WarnForm)
#include "tst_WarnForm.moc"
