/*
 * Saves the layout of real widgets to XML and applies it to newly built forms, comparing sizes,
 * positions, column order and splitter panes. Forms and widgets are matched by object name and
 * grid columns by field name, so a second TestForm with the same name can take over what the first
 * one stored. SaveFormParams and LoadFormParams work on a given path, while StoreLayout and
 * RestoreLayout choose between the user's file and the common one. Before each test init() points
 * both places at new temporary folders, so no test sees a layout left by another.
 */
#include "globals/FormLayoutStore.h"

#include "globals/grids/DataGrid.h"
#include "platform/ClientDataSet.h"
#include "platform/Exception.h"
#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QXmlStreamReader>

#include <memory>

namespace {

// A form with a splitter of two panes, a grid whose model names its fields, a grid without field
// names, a freely placed label and a tool bar.
struct TestForm
{
    // Owns the whole tree: the widgets and models below are its direct or indirect children, so
    // the plain pointers are valid only as long as this form lives.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QSplitter *splitter = nullptr;
    QTableView *grid = nullptr;
    QTableView *plainGrid = nullptr;
    QLabel *free = nullptr;
    QToolBar *toolBar = nullptr;
    QStandardItemModel *model = nullptr;

    explicit TestForm(const QString &name = QStringLiteral("fTest"),
                      const QStringList &fields = {QStringLiteral("code"), QStringLiteral("name"),
                                                   QStringLiteral("note")})
    {
        // The name is the key of the form's entry in the file. Two TestForms with the same name
        // share an entry; different names get separate ones.
        form->setObjectName(name);
        form->resize(600, 400);
        auto *layout = new QHBoxLayout(form.get());
        toolBar = new QToolBar(form.get());
        toolBar->setObjectName(QStringLiteral("ToolBar1"));
        layout->addWidget(toolBar);
        splitter = new QSplitter(form.get());
        splitter->setObjectName(QStringLiteral("Splitter1"));
        layout->addWidget(splitter);
        grid = new QTableView(splitter);
        grid->setObjectName(QStringLiteral("DBGridMain"));
        model = new QStandardItemModel(2, int(fields.size()), grid);
        for (int i = 0; i < fields.size(); ++i) {
            // The visible header is the field name in upper case, and the name itself sits in its
            // own role. Code that took the header text for the field would store CODE, and the
            // checks would notice.
            model->setHeaderData(i, Qt::Horizontal, fields[i].toUpper());
            model->setHeaderData(i, Qt::Horizontal, fields[i], kLayoutFieldNameRole);
        }
        grid->setModel(model);
        auto *pane = new QWidget(splitter);
        pane->setObjectName(QStringLiteral("PanelRight"));
        plainGrid = new QTableView(pane);
        plainGrid->setObjectName(QStringLiteral("StringGrid"));
        plainGrid->setModel(new QStandardItemModel(1, 2, plainGrid));
        free = new QLabel(pane); // placed freely: pane has no layout
        free->setObjectName(QStringLiteral("LabelFree"));
        free->setGeometry(5, 5, 50, 20);
    }

    // Walks the columns as shown from left to right and maps each position to its model column.
    // After a move the result changes although the model's own order does not.
    QStringList order() const
    {
        QStringList out;
        for (int v = 0; v < grid->horizontalHeader()->count(); ++v)
            out << model->headerData(grid->horizontalHeader()->logicalIndex(v), Qt::Horizontal,
                                     kLayoutFieldNameRole).toString();
        return out;
    }
    int widthOf(const QString &field) const
    {
        for (int i = 0; i < model->columnCount(); ++i)
            if (model->headerData(i, Qt::Horizontal, kLayoutFieldNameRole).toString() == field)
                return grid->columnWidth(i);
        // -1 marks an unknown field. It cannot be mistaken for a width, since 0 is what a hidden
        // column reports.
        return -1;
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one, so a check that some text is
    // absent would also pass on a missing file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // The folder of the user's layout does not exist at first, and opening a file for writing does
    // not create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failure here is recorded for the running test but leaves only this function; the calling
    // test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The Name attributes of the root's children, in order.
QStringList storedForms(const QString &path)
{
    QStringList out;
    QXmlStreamReader reader(readAll(path));
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The root element brings depth to 1 and its children to 2. Deeper elements, the
            // widgets of a form, are counted but not listed.
            if (++depth == 2)
                out << reader.attributes().value(QStringLiteral("Name")).toString();
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    return out;
}

} // namespace

class tst_FormLayoutStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTripRestoresGeometrySplitterAndColumns();
    void columnOrderFollowsFieldNames();
    void zeroAndBadValuesLeaveProperties();
    void storingAgainMovesTheFormToTheEnd();
    void toolBarsAreNeverStored();
    void restoreUsesCommonCopyUntilTheUserHasOne();
    void damagedUserCopyIsKeptAndCommonLayoutsSurvive();
    void unwritableFileRaises();
    void embeddedFormIsLeftToItself();
    void dataGridColumnsRoundTrip();

private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<TempProgramFolder> program_;
};

void tst_FormLayoutStore::init()
{
    // Comes first because the next line needs its path.
    home_ = std::make_unique<QTemporaryDir>();
    // Qt takes the user's data folder from this variable on Linux. It is set anew for each test,
    // which also undoes the change made in unwritableFileRaises.
    qputenv("XDG_DATA_HOME", home_->path().toUtf8());
    // These two names become folders in the user's layout path, which the round trip test checks
    // literally.
    QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
    program_ = std::make_unique<TempProgramFolder>();
}

void tst_FormLayoutStore::cleanup()
{
    // Destroying a temporary folder deletes it from the disk, so no layout file outlives its test.
    program_.reset();
    home_.reset();
}

void tst_FormLayoutStore::roundTripRestoresGeometrySplitterAndColumns()
{
    // Checked before anything is stored: the path must lie in the temporary home and not in the
    // real one.
    QVERIFY(UserLayoutPath().startsWith(home_->path()));
    QVERIFY(UserLayoutPath().endsWith(QStringLiteral("/Brosquel/Pelmaro/StorageCarnet.xml")));
    QList<int> sizes;
    {
        TestForm t;
        RestoreLayout(t.form.get());
        t.form->show();
        // The layout gives the splitter its real width when the form is shown; sizes set earlier
        // would be spread again.
        QVERIFY(QTest::qWaitForWindowExposed(t.form.get()));
        t.form->setGeometry(40, 50, 700, 420);
        t.splitter->setSizes({150, 500});
        t.grid->horizontalHeader()->moveSection(2, 0); // note, code, name
        // Widths go by model column, which the move above did not change: 0 is still code, 1 name
        // and 2 note.
        t.grid->setColumnWidth(0, 33);
        t.grid->setColumnWidth(1, 144);
        t.grid->setColumnWidth(2, 55);
        t.plainGrid->setColumnWidth(1, 77);
        t.free->setGeometry(9, 11, 61, 23);
        // Pending layout events have to run before the sizes are read and stored.
        QCoreApplication::processEvents();
        // The splitter may adjust the 150 and 500 asked for to the room it has, so the sizes it
        // really took are what the second form must match.
        sizes = t.splitter->sizes();
        QString error;
        QVERIFY2(StoreLayout(t.form.get(), &error), qPrintable(error));
    }
    const QByteArray xml = readAll(UserLayoutPath());
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    // Index is the position on screen: note is model column 2 but was moved to 0, and it carries
    // its own width of 55.
    QVERIFY(xml.contains("<Col Width=\"55\" FieldName=\"note\" Index=\"0\"/>"));

    TestForm t;
    RestoreLayout(t.form.get()); // before show, as forms do on create
    t.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.form.get()));
    // The size is compared but not the position, which a window system may choose for itself.
    QCOMPARE(t.form->size(), QSize(700, 420));
    QCOMPARE(t.order(), (QStringList{QStringLiteral("note"), QStringLiteral("code"), QStringLiteral("name")}));
    QCOMPARE(t.widthOf(QStringLiteral("code")), 33);
    QCOMPARE(t.widthOf(QStringLiteral("name")), 144);
    QCOMPARE(t.widthOf(QStringLiteral("note")), 55);
    QCOMPARE(t.plainGrid->columnWidth(1), 77);
    QCOMPARE(t.free->geometry(), QRect(9, 11, 61, 23));
    QCOMPARE(t.splitter->sizes(), sizes);
}

void tst_FormLayoutStore::columnOrderFollowsFieldNames()
{
    const QString path = home_->path() + QStringLiteral("/layout.xml");
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ParamsOfForms>"
                    "<TfTest Name=\"fTest\"><QTableView Name=\"DBGridMain\">"
                    "<Col Width=\"70\" FieldName=\"name\" Index=\"0\"/>"
                    "<Col Width=\"71\" FieldName=\"gone\" Index=\"1\"/>"
                    "<Col Width=\"72\" FieldName=\"note\" Index=\"2\"/>"
                    "<Col Width=\"73\" FieldName=\"code\" Index=\"9\"/>"
                    "</QTableView></TfTest></ParamsOfForms>");
    TestForm t;
    // Differs from the 72 that the file gives for note, so the last check can tell a kept width
    // from a loaded one.
    t.grid->setColumnWidth(2, 88);
    t.grid->setColumnHidden(2, true); // a hidden column keeps its width
    LoadFormParams(t.form.get(), path);
    // name moves to 0; "gone" exists no more, so position 1 keeps its column (code) and gives it
    // the width; position 9 is outside the grid.
    QCOMPARE(t.order(), (QStringList{QStringLiteral("name"), QStringLiteral("code"), QStringLiteral("note")}));
    QCOMPARE(t.widthOf(QStringLiteral("name")), 70);
    QCOMPARE(t.widthOf(QStringLiteral("code")), 71);
    // A hidden column reports width 0, so it has to be shown again before its width can be read.
    t.grid->setColumnHidden(2, false);
    QCOMPARE(t.widthOf(QStringLiteral("note")), 88);
}

void tst_FormLayoutStore::zeroAndBadValuesLeaveProperties()
{
    const QString path = home_->path() + QStringLiteral("/layout.xml");
    // The entry of fOther must not reach this form. In the entry of fTest, "abc" is no number and
    // Left is 0, so both properties stay, while the negative Top is valid and applied. The unknown
    // NoSuchWidget is passed over without an error.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ParamsOfForms>"
                    "<Other Name=\"fOther\" Height=\"10\" Left=\"10\" Top=\"10\" Width=\"10\"/>"
                    "<TfTest Name=\"fTest\" Height=\"abc\" Left=\"0\" Top=\"-30\" Width=\"650\">"
                    "<TPanel Name=\"LabelFree\" Height=\"0\" Left=\"17\" Top=\"x\" Width=\"0\"/>"
                    "<TPanel Name=\"NoSuchWidget\" Height=\"99\"/>"
                    "</TfTest></ParamsOfForms>");
    TestForm t;
    t.form->move(25, 26);
    LoadFormParams(t.form.get(), path);
    // Width comes from the file, and height keeps the 400 that TestForm set.
    QCOMPARE(t.form->size(), QSize(650, 400));
    QCOMPARE(t.form->pos(), QPoint(25, -30));
    // The element name is never compared: "TPanel" applies to the label.
    QCOMPARE(t.free->geometry(), QRect(17, 5, 50, 20));

    LoadFormParams(nullptr, path); // nothing happens
    // A missing file and, below, one that is not well-formed are ignored without an exception, and
    // the form keeps what it had.
    LoadFormParams(t.form.get(), home_->path() + QStringLiteral("/missing.xml"));
    writeFile(path, "<ParamsOfForms><unclosed>");
    LoadFormParams(t.form.get(), path);
    QCOMPARE(t.form->size(), QSize(650, 400));
    // A file nested deeper than any layout is not read (its tree would be built and freed level
    // by level).
    writeFile(path, "<ParamsOfForms>" + QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000)
                        + "<TfTest Name=\"fTest\" Width=\"700\"/></ParamsOfForms>");
    // The entry after the deep nesting asks for width 700. A width still at 650 shows that nothing
    // of this file was applied.
    LoadFormParams(t.form.get(), path);
    QCOMPARE(t.form->size(), QSize(650, 400));
}

void tst_FormLayoutStore::storingAgainMovesTheFormToTheEnd()
{
    // The folder "sub" does not exist yet, so saving has to create it.
    const QString path = home_->path() + QStringLiteral("/sub/layout.xml");
    TestForm a(QStringLiteral("fA")), b(QStringLiteral("fB"));
    SaveFormParams(a.form.get(), path);
    SaveFormParams(b.form.get(), path);
    a.form->resize(321, 222);
    SaveFormParams(a.form.get(), path);
    // Stored as fA, fB, fA again: the old entry of fA is taken out and the new one added at the
    // end, so the name occurs once.
    QCOMPARE(storedForms(path), (QStringList{QStringLiteral("fB"), QStringLiteral("fA")}));
    TestForm again(QStringLiteral("fA"));
    LoadFormParams(again.form.get(), path);
    QCOMPARE(again.form->size(), QSize(321, 222));
}

void tst_FormLayoutStore::toolBarsAreNeverStored()
{
    const QString path = home_->path() + QStringLiteral("/layout.xml");
    // An older file holds an element for the tool bar; the next store drops it.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ParamsOfForms>"
                    "<TfTest Name=\"fTest\"><TToolBar Name=\"ToolBar1\" Width=\"5\"/></TfTest>"
                    "</ParamsOfForms>");
    TestForm t;
    const QSize before = t.toolBar->size();
    LoadFormParams(t.form.get(), path);
    // The width of 5 in the file must have no effect, so tool bars are skipped when loading as
    // well as when storing.
    QCOMPARE(t.toolBar->size(), before);
    SaveFormParams(t.form.get(), path);
    const QByteArray xml = readAll(path);
    QVERIFY(!xml.contains("ToolBar1"));
    // Shows that the tool bar was left out by itself and that the other widgets of the form were
    // still written.
    QVERIFY(xml.contains("Name=\"Splitter1\""));
    QVERIFY(xml.contains("Name=\"LabelFree\""));
}

void tst_FormLayoutStore::restoreUsesCommonCopyUntilTheUserHasOne()
{
    TestForm a(QStringLiteral("fA")), b(QStringLiteral("fB"));
    a.form->resize(301, 201);
    b.form->resize(302, 202);
    SaveFormParams(a.form.get(), CommonLayoutPath());
    SaveFormParams(b.form.get(), CommonLayoutPath());
    QVERIFY(CommonLayoutPath().startsWith(program_->data()));

    TestForm a2(QStringLiteral("fA"));
    RestoreLayout(a2.form.get());
    // 301 by 201 is in the common file alone, as the user has none at this point.
    QCOMPARE(a2.form->size(), QSize(301, 201));
    // The first store makes the user's copy, holding only that form; from then on it alone counts.
    QVERIFY(StoreLayout(a2.form.get()));
    // fB is not copied over from the common file, which is why the restore below finds nothing for
    // it.
    QCOMPARE(storedForms(UserLayoutPath()), QStringList{QStringLiteral("fA")});
    TestForm b2(QStringLiteral("fB"));
    RestoreLayout(b2.form.get());
    // 600 by 400 is the size TestForm starts with. 302 by 202 would mean that the common file was
    // still consulted for a form absent from the user's.
    QCOMPARE(b2.form->size(), QSize(600, 400));
}

void tst_FormLayoutStore::damagedUserCopyIsKeptAndCommonLayoutsSurvive()
{
    TestForm a(QStringLiteral("fA")), b(QStringLiteral("fB"));
    a.form->resize(301, 201);
    b.form->resize(302, 202);
    SaveFormParams(a.form.get(), CommonLayoutPath());
    SaveFormParams(b.form.get(), CommonLayoutPath());
    // Ends in the middle of a tag, so the file cannot be parsed although it names fA.
    const QByteArray damaged = "<?xml version=\"1.0\"?><ParamsOfForms><TfA Name=\"fA\"";
    writeFile(UserLayoutPath(), damaged);

    // Until the next store the common copy serves.
    TestForm b2(QStringLiteral("fB"));
    // A user file that exists but cannot be read does not block the common one.
    RestoreLayout(b2.form.get());
    QCOMPARE(b2.form->size(), QSize(302, 202));

    TestForm c(QStringLiteral("fC"));
    QVERIFY(StoreLayout(c.form.get()));
    // The damaged file must be kept byte for byte under a new name before a fresh one takes its
    // place.
    QCOMPARE(readAll(UserLayoutPath() + QStringLiteral(".bad")), damaged);
    // The new user file starts from the common layouts, and fC is added after them. This differs
    // from a first store without any user file, which holds the stored form alone.
    QCOMPARE(storedForms(UserLayoutPath()),
             (QStringList{QStringLiteral("fA"), QStringLiteral("fB"), QStringLiteral("fC")}));
    TestForm a2(QStringLiteral("fA"));
    RestoreLayout(a2.form.get());
    QCOMPARE(a2.form->size(), QSize(301, 201));
}

void tst_FormLayoutStore::unwritableFileRaises()
{
    // A plain file where the folder should be.
    const QString blocker = home_->path() + QStringLiteral("/blocker");
    // A path below a plain file cannot be created by anyone, root included, so the failure does
    // not depend on the rights of the user running the test.
    writeFile(blocker, "x");
    TestForm t;
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
                             SaveFormParams(t.form.get(), blocker + QStringLiteral("/layout.xml")));
    // Now the user's own layout path runs through the plain file as well. StoreLayout must turn
    // the failure into false and a text, where SaveFormParams throws.
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    QString error;
    QVERIFY(!StoreLayout(t.form.get(), &error));
    QVERIFY(!error.isEmpty());
}

void tst_FormLayoutStore::embeddedFormIsLeftToItself()
{
    TestForm outer(QStringLiteral("fMain"));
    auto *inner = new QWidget(outer.form.get());
    inner->setObjectName(QStringLiteral("fList"));
    auto *innerGrid = new QTableView(inner);
    innerGrid->setObjectName(QStringLiteral("DBGridList"));
    // inner goes through RestoreLayout as a form of its own, with no stored layout to apply.
    // Saving the outer form afterwards must leave out the grid inside it.
    RestoreLayout(inner);
    const QString path = home_->path() + QStringLiteral("/layout.xml");
    SaveFormParams(outer.form.get(), path);
    QVERIFY(!readAll(path).contains("DBGridList"));
    SaveFormParams(inner, path);
    // The inner form gets its own entry beside fMain, not inside it, although its widget is a
    // child of the outer form.
    QCOMPARE(storedForms(path), (QStringList{QStringLiteral("fMain"), QStringLiteral("fList")}));
    QVERIFY(readAll(path).contains("DBGridList"));
}

void tst_FormLayoutStore::dataGridColumnsRoundTrip()
{
    // Declared before the forms so that it is destroyed after them; their grids hold a pointer to
    // it.
    platform::ClientDataSet ds;
    ds.setFieldDefs({platform::FieldDef(QStringLiteral("code"), platform::FieldType::String, 2),
                     platform::FieldDef(QStringLiteral("name"), platform::FieldType::String, 64),
                     platform::FieldDef(QStringLiteral("note"), platform::FieldType::String, 64)});
    ds.createDataSet();
    auto makeForm = [&ds](bool columnLayout) {
        auto form = std::make_unique<QWidget>();
        form->setObjectName(QStringLiteral("fGrid"));
        auto *grid = new TqvDBGrid(form.get());
        grid->setObjectName(QStringLiteral("DBGrid"));
        grid->setDataSet(&ds);
        // The property tells the layout code to leave the columns of this grid alone.
        if (!columnLayout)
            grid->setProperty(kNoColumnLayoutProperty, true);
        return form;
    };
    // Lists the columns as "field:width" in the order of the grid's own index, so one comparison
    // covers both order and widths.
    auto fields = [](QWidget *form) {
        QStringList out;
        auto *grid = form->findChild<TqvDBGrid *>();
        for (int i = 0; i < grid->columnCount(); ++i)
            out << grid->column(i).FieldName + QLatin1Char(':') + QString::number(grid->columnWidth(i));
        return out;
    };
    const QString path = home_->path() + QStringLiteral("/layout.xml");
    {
        auto form = makeForm(true);
        auto *grid = form->findChild<TqvDBGrid *>();
        // Unlike with QTableView above, the index follows the move: note is now column 0, so 41
        // goes to note, 42 to code and 43 to name.
        grid->moveColumn(2, 0);
        grid->setColumnWidth(0, 41);
        grid->setColumnWidth(1, 42);
        grid->setColumnWidth(2, 43);
        SaveFormParams(form.get(), path);
    }
    auto restored = makeForm(true);
    LoadFormParams(restored.get(), path);
    QCOMPARE(fields(restored.get()),
             (QStringList{QStringLiteral("note:41"), QStringLiteral("code:42"), QStringLiteral("name:43")}));

    // A grid whose owner keeps its columns is left as designed.
    auto plain = makeForm(false);
    // Taken before loading. The file is the one that has just rearranged the other grid, so an
    // unchanged list shows that the property was respected.
    const QStringList designed = fields(plain.get());
    LoadFormParams(plain.get(), path);
    QCOMPARE(fields(plain.get()), designed);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_FormLayoutStore)
#include "tst_FormLayoutStore.moc"
