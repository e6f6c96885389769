/*
 * Runs TqvDBGrid against small item models, a ClientDataSet and an SQLite-backed SqlDataSet, and
 * compares cell text, geometry, painting, selection and row tracking with expected values. Each
 * test function builds its own grid, usually binds it with setDataModel or setDataSet, names
 * columns by field, then acts on the grid or the data and looks at the other side. The database
 * tests share one connection and one table of 5000 rows, filled once before the first test, so a
 * test must leave that table as it found it. Tests that send mouse or wheel input first show the
 * window and wait until it is exposed.
 */
#include "globals/grids/DataGrid.h"

#include "platform/ClientDataSet.h"
#include "platform/ClientDataSetModel.h"
#include "platform/Cp1251.h"
#include "platform/SqlDataSet.h"
#include "platform/SqlDataSetModel.h"
#include "platform/WideBytes.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace platform;

namespace {

// A small table model naming its fields the way the dataset models do.
QStandardItemModel *makeModel(const QStringList &fields, const QList<QVariantList> &rows, QObject *parent)
{
    // The parent owns the model, so passing the grid ties the model's life to the grid's. With a
    // null parent the caller has to delete it, which the test of destroyed data relies on.
    auto *model = new QStandardItemModel(int(rows.size()), int(fields.size()), parent);
    for (int c = 0; c < fields.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, fields[c], Qt::DisplayRole);
        // The same text goes in under two roles: DisplayRole gives a title when no column list
        // replaces it, and FieldNameRole carries the field name.
        model->setHeaderData(c, Qt::Horizontal, fields[c], TqvDBGrid::FieldNameRole);
    }
    // QList::value() returns an invalid QVariant past the end, so a row shorter than the field
    // list leaves null cells instead of asserting.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < fields.size(); ++c)
            model->setData(model->index(r, c), rows[r].value(c), Qt::EditRole);
    return model;
}

// Counts the pixels that differ from the background at all, so a faint antialiased edge weighs as
// much as a solid stroke. The counts can be compared only between images drawn with the same font
// size and rectangle.
int inkPixels(const QImage &image, const QColor &background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                ++count;
    return count;
}

} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT
private:
    // The directory is removed when the test object is destroyed. That is after cleanupTestCase
    // has deleted the connection, so the database file is no longer open by then.
    QTemporaryDir dir_;
    SqlConnection *db_ = nullptr;

    // Rebuilds table t from nothing, so it can be called again with another count. Ids run from 1
    // without gaps, which gives the rule the dataset tests use: ordered by id, the zero-based row
    // r holds id r + 1.
    void fillDatabase(int rows)
    {
        db_->exec(QStringLiteral("DROP TABLE IF EXISTS t"));
        db_->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, rc BLOB, STATUS INTEGER)"));
        // One transaction spans all the inserts. Without it SQLite would commit each row
        // separately, which is very slow for thousands of rows.
        SqlTransaction tr(*db_);
        // The loop below reaches the parameters by position, so the order of these add calls fixes
        // what at(0), at(1) and at(2) mean.
        Params p;
        p.add(QStringLiteral("id"), ParamType::Integer);
        p.add(QStringLiteral("name"), ParamType::Text);
        p.add(QStringLiteral("rc"), ParamType::Blob);
        for (int i = 1; i <= rows; ++i) {
            p.at(0).setAsInteger(i);
            p.at(1).setAsText(QStringLiteral("Карнет %1").arg(i));
            // Two spaces follow \b0: the first ends the control word, the second is text. Row 1
            // therefore reads as "Holder 1", the value the query test expects in the cell.
            p.at(2).setValue(QByteArray("{\\rtf1\\ansi \\b Holder\\b0  ") + QByteArray::number(i) + "\\par}");
            db_->exec(QStringLiteral("INSERT INTO t (id, name, rc, STATUS) VALUES (:id, :name, :rc, 6)"), p);
        }
        tr.commit();
    }

private slots:
    // Qt Test calls this once before the first test. The 5000 rows are far more than a window
    // shows, so a row count below 5000 later proves that reading stopped early.
    void initTestCase()
    {
        db_ = new SqlConnection(QStringLiteral("grid"));
        db_->setDatabaseFile(dir_.filePath(QStringLiteral("g.sqb")));
        db_->open();
        fillDatabase(5000);
    }
    void cleanupTestCase()
    {
        delete db_;
    }

    void rowHeightIsMeasuredOnceAndTheOwnersHeightStays()
    {
        TqvDBGrid grid;
        // The expected height is one line of the font plus 3 pixels, plus 1 for the grid line.
        // With a font 15 pixels high that makes 19.
        const int measured = QFontMetrics(grid.font()).height() + 3 + 1; // grid lines on
        QCOMPARE(grid.DefaultRowHeight(), measured);
        QCOMPARE(grid.TitleRowHeight(), measured);

        // Tripling the font size after construction must not change the row height, because the
        // height is measured once. A grid that measured again on a font change would fail here.
        QFont big = grid.font();
        big.setPointSize(big.pointSize() * 3);
        grid.setFont(big);
        QCOMPARE(grid.DefaultRowHeight(), measured);

        // The dataset is attached while closed and opened afterwards, so the rows arrive through
        // the dataset's own signals and must still take the measured height.
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT id, name FROM t ORDER BY id"));
        grid.setDataSet(&ds);
        ds.open();
        QCOMPARE(grid.rowHeight(0), measured);

        // The warnings view makes its data rows four times as high; the title keeps its height.
        grid.setDefaultRowHeight(grid.DefaultRowHeight() * 4);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.rowHeight(0), measured * 4);
        // Closing, reopening and replacing the columns each rebuild part of the view. The fourfold
        // height has to survive all of them, on the first row and on later ones, while the title
        // stays at one line.
        ds.close();
        ds.open();
        grid.setColumns({TqvColumn(QStringLiteral("name"), QStringLiteral("Имя"))});
        QCOMPARE(grid.rowHeight(0), measured * 4);
        QCOMPARE(grid.rowHeight(1), measured * 4);
        QCOMPARE(grid.TitleRowHeight(), measured);
        QCOMPARE(grid.horizontalHeader()->height(), measured);
    }

    void columnsAreBoundByFieldName()
    {
        TqvDBGrid grid;
        // The third field is spelled with a capital so that the lookups below can show that letter
        // case does not matter.
        auto *model = makeModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("Language")},
                                {{1, QStringLiteral("один"), 1033}, {2, QStringLiteral("два"), 1036}}, &grid);
        // No column list: every field, titled by the model.
        grid.setDataModel(model);
        QCOMPARE(grid.columnCount(), 3);
        QCOMPARE(grid.column(2).FieldName, QStringLiteral("Language"));
        QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));

        // The list differs from the model in order, case and content: "NAME" binds to the field
        // "name", "Language" starts hidden, and "missing" has no field behind it. From here on a
        // column number means a position in this list, not in the model, so column 0 is "name"
        // although the model keeps it at 1.
        grid.setColumns({TqvColumn(QStringLiteral("NAME"), QStringLiteral("Наименование")),
                         TqvColumn(QStringLiteral("Language"), QStringLiteral("Язык"), false),
                         TqvColumn(QStringLiteral("id"), QStringLiteral("№"), true, Qt::AlignCenter),
                         TqvColumn(QStringLiteral("missing"), QString())});
        QCOMPARE(grid.model()->columnCount(), 4);
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
        QCOMPARE(grid.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("№"));
        QCOMPARE(grid.cellText(1, 0), QStringLiteral("два"));
        QCOMPARE(grid.cellText(0, 2), QStringLiteral("1"));
        QCOMPARE(grid.cellText(0, 3), QString()); // a field the model lacks: an empty cell
        QVERIFY(grid.isColumnHidden(1));
        QVERIFY(!grid.isColumnHidden(0));
        // A hidden column still has its position and its value: the lookup finds it at 1, and
        // fieldValue reads 1036 from the second row.
        QCOMPARE(grid.columnOfField(QStringLiteral("language")), 1);
        QCOMPARE(grid.fieldValue(1, QStringLiteral("Language")).toInt(), 1036);
        // An unknown field gives an invalid QVariant and raises nothing, so a drawing hook may ask
        // for a field that the data lacks.
        QCOMPARE(grid.fieldValue(1, QStringLiteral("nosuch")), QVariant());

        grid.setColumnWidth(0, 150);
        grid.setColumnWidth(2, 40);
        QCOMPARE(grid.column(0).Width, 150);
        // Moving column 2 to the front turns name, Language, id, missing into id, name, Language,
        // missing. Width and visibility belong to the column, so 40 travels to position 0, 150
        // shifts to 1 and the hidden state shifts to 2.
        grid.moveColumn(2, 0);
        QCOMPARE(grid.column(0).FieldName, QStringLiteral("id"));
        QCOMPARE(grid.columnWidth(0), 40);
        QCOMPARE(grid.columnWidth(1), 150);
        QVERIFY(grid.isColumnHidden(2)); // the hidden column moved along
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("один"));

        grid.setColumnVisible(2, true);
        QVERIFY(!grid.isColumnHidden(2));
        // A column without a field can still be retitled, since the title belongs to the column
        // and not to the model.
        grid.setColumnTitle(3, QStringLiteral("Нет"));
        QCOMPARE(grid.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Нет"));
    }

    void blobCellsReadByTypeBlobOrAsRichText()
    {
        TqvDBGrid grid;
        // Three encodings of text in byte arrays. Column 1 gets no type below and so shows the
        // default reading, code page 1251. In the RTF the four hex escapes are the 1251 bytes of
        // "Держ", and \par becomes the line break before the bold x.
        auto *model = makeModel({QStringLiteral("wide"), QStringLiteral("ansi"), QStringLiteral("rtf")},
                                {{toWideBytes(QStringLiteral("Палата")), toCp1251(QStringLiteral("Город")),
                                  QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e5\\'f0\\'e6\\par \\b x\\b0}")}},
                                &grid);
        grid.setDataModel(model);
        grid.setColumnTypeBlob(0, edsWideString);
        grid.setColumnEditorType(2, edsRTF);
        QCOMPARE(grid.cellText(0, 0), QStringLiteral("Палата"));
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("Город"));
        QCOMPARE(grid.cellText(0, 2), QStringLiteral("Держ\nx"));
        // The explicit length 4 is needed because the literal holds zero bytes. Each pair is one
        // UTF-16 unit, low byte first: 41 00 is A and 42 00 is B.
        QCOMPARE(TqvDBGrid::blobText(QByteArray("A\0B\0", 4), edsWideString), QStringLiteral("AB"));
    }

    void toolTipOnlyForTextThatDoesNotFit_data()
    {
        // The rows pin the limit from both sides: 4 spare pixels are enough for the text to fit, 3
        // are not. The two-line row has 50 pixels to spare in width and still shows a tooltip,
        // because its height does not fit the row.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("spare"); // column width minus the text's width
        QTest::addColumn<bool>("shown");
        QTest::newRow("fits with 4 to spare") << QStringLiteral("Короткий текст") << 4 << false;
        QTest::newRow("3 to spare") << QStringLiteral("Короткий текст") << 3 << true;
        QTest::newRow("much too wide") << QStringLiteral("Очень длинный текст ячейки") << -60 << true;
        QTest::newRow("two lines in a one-line row") << QStringLiteral("a\nb") << 50 << true;
        QTest::newRow("empty") << QString() << -10 << false;
    }
    void toolTipOnlyForTextThatDoesNotFit()
    {
        QFETCH(QString, text);
        QFETCH(int, spare);
        QFETCH(bool, shown);
        TqvDBGrid grid;
        grid.setDataModel(makeModel({QStringLiteral("name")}, {{text}}, &grid));
        grid.setColumns({TqvColumn(QStringLiteral("name"), QStringLiteral("Имя"))});
        grid.setColumnToolTipShow(0, ttsText);
        grid.setToolTips(true);
        // The text is measured with the grid's own font, so the limit holds on a machine with
        // other fonts. For a text of several lines, size() returns the width of the widest one.
        grid.setColumnWidth(0, QFontMetrics(grid.font()).size(Qt::TextExpandTabs, text).width() + spare);
        QCOMPARE(grid.toolTipText(0, 0), shown ? text : QString());
    }

    void columnsWithoutAWidthFitTheirTitlesAndFiguresUseTheComma()
    {
        TqvDBGrid grid;
        // The numbers are doubles on purpose: 2.5 must come out with a comma, and 1250.0 without a
        // decimal part or a thousands separator.
        grid.setDataModel(makeModel({QStringLiteral("n"), QStringLiteral("w"), QStringLiteral("x")},
                                    {{QStringLiteral("Иванов"), 2.5, 1250.0}}, &grid));
        grid.setColumns({TqvColumn(QStringLiteral("n"), QStringLiteral("Ф. И. О.")),
                         TqvColumn(QStringLiteral("w"), QStringLiteral("Адрес держателя, длинный заголовок")),
                         TqvColumn(QStringLiteral("x"), QStringLiteral("X"))});
        // Only the last column gets a width of its own. The loop below leaves it out and checks
        // the two fitted columns, which must hold their title and be no narrower than the header's
        // default section.
        grid.setColumnWidth(2, 30);
        QHeaderView *titles = grid.horizontalHeader();
        for (int c = 0; c < 2; ++c) {
            const QString title = grid.model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(grid.columnWidth(c) >= QFontMetrics(titles->font()).horizontalAdvance(title), qPrintable(title));
            QVERIFY(grid.columnWidth(c) >= titles->defaultSectionSize());
        }
        QCOMPARE(grid.columnWidth(2), 30); // a width of its own stays
        // Figures read as they are typed, whatever the locale.
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("2,5"));
        QCOMPARE(grid.cellText(0, 2), QStringLiteral("1250"));
    }

    void toolTipRules()
    {
        TqvDBGrid grid;
        const QString longText = QStringLiteral("Очень длинный текст, который не помещается");
        // Each cell stands for one rule: a long text, the same text under ttsRTF, raw bytes, and a
        // null. All columns are 30 pixels wide, so the long texts cannot fit and a missing tooltip
        // has to come from a rule and not from the width.
        grid.setDataModel(makeModel({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                    {{longText, longText, QByteArray("long long long long long blob")},
                                     {QVariant(), longText, QVariant()}},
                                    &grid));
        grid.setColumns({TqvColumn(QStringLiteral("a"), QStringLiteral("Заголовок, который не помещается")),
                         TqvColumn(QStringLiteral("b"), QStringLiteral("B")),
                         TqvColumn(QStringLiteral("c"), QStringLiteral("C"))});
        for (int c = 0; c < 3; ++c)
            grid.setColumnWidth(c, 30);
        grid.setColumnToolTipShow(0, ttsText);
        grid.setColumnToolTipShow(1, ttsRTF);
        grid.setColumnToolTipShow(2, ttsText);

        // This has to come before setToolTips(true): the column already asks for ttsText and the
        // text is too wide, so only the grid-wide switch can be holding the tooltip back.
        QCOMPARE(grid.toolTipText(0, 0), QString()); // tooltips off
        grid.setToolTips(true);
        QCOMPARE(grid.toolTipText(0, 0), longText);
        QCOMPARE(grid.toolTipText(1, 0), QString()); // null
        QCOMPARE(grid.toolTipText(0, 1), QString()); // ttsRTF shows none
        QCOMPARE(grid.toolTipText(0, 2), QString()); // raw blob bytes show none
        // Row -1 stands for the title row. Its tooltip follows the width of the title, whatever
        // the cells below contain.
        QCOMPARE(grid.toolTipText(-1, 0), QStringLiteral("Заголовок, который не помещается"));
        QCOMPARE(grid.toolTipText(-1, 1), QString()); // "B" fits
        QCOMPARE(grid.toolTipText(5, 0), QString());  // below the last row
    }

    void sizeHintGrowsWithWrappedAndRichText()
    {
        TqvDBGrid grid;
        // Thirty words of six characters make 180 characters, many lines at 80 pixels but a single
        // line at 2000.
        const QString words = QStringLiteral("слово ").repeated(30);
        grid.setDataModel(makeModel({QStringLiteral("t"), QStringLiteral("rc")},
                                    {{QStringLiteral("слово"), QByteArray("{\\rtf1 one}")},
                                     {words, QByteArray("{\\rtf1 one\\par two\\par three\\par four}")}},
                                    &grid));
        grid.setColumnEditorType(1, edsRTF);
        grid.setColumnWidth(0, 80);
        grid.setColumnWidth(1, 200);
        // The delegate is asked directly, so the grid need not be shown. The option carries a font
        // but no rectangle, which means the wrapping width has to come from the grid's column.
        QAbstractItemDelegate *delegate = grid.itemDelegate();
        QStyleOptionViewItem option;
        option.font = grid.font();
        const int shortHeight = delegate->sizeHint(option, grid.model()->index(0, 0)).height();
        const int longHeight = delegate->sizeHint(option, grid.model()->index(1, 0)).height();
        QCOMPARE(shortHeight, grid.DefaultRowHeight());
        QVERIFY2(longHeight > 5 * QFontMetrics(grid.font()).height(), qPrintable(QString::number(longHeight)));
        const int oneParagraph = delegate->sizeHint(option, grid.model()->index(0, 1)).height();
        const int fourParagraphs = delegate->sizeHint(option, grid.model()->index(1, 1)).height();
        // Four paragraphs need only reach three times the height of one, which leaves room for a
        // part of the height that does not grow with the number of lines.
        QVERIFY(fourParagraphs >= 3 * oneParagraph);
        // Widening the column alone brings the long text back to one default row, which shows that
        // the hint follows the current width.
        grid.setColumnWidth(0, 2000);
        QCOMPARE(delegate->sizeHint(option, grid.model()->index(1, 0)).height(), grid.DefaultRowHeight());
    }

    void richTextIsDrawnFormattedNotAsCodes()
    {
        TqvDBGrid grid;
        const QRect rect(0, 0, 300, 40);
        // Draws into a fresh white image and returns the amount of ink, so two ways of writing the
        // same word can be compared without a reference picture. The painter is ended before the
        // pixels are read, so that all drawing has reached the image.
        auto render = [&](const QByteArray &data) {
            QImage image(rect.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            grid.drawRichText(&painter, rect, data, Qt::black);
            painter.end();
            return inkPixels(image, Qt::white);
        };
        QFont font = grid.font();
        // RTF gives \fs in half-points, so 20 means 10 points. At another grid size the plain and
        // the rich text would differ in ink for that reason alone.
        font.setPointSize(10); // the size "\\fs20" asks for
        grid.setFont(font);
        const int plain = render(QByteArray("Holder"));
        const int rtfPlain = render(QByteArray("{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue0;}\\fs20 Holder}"));
        const int rtfBold = render(QByteArray("{\\rtf1\\ansi\\fs20 \\b Holder\\b0}"));
        QVERIFY(plain > 0);
        // The two may differ by less than a tenth: with 200 pixels of plain ink, 219 passes and
        // 220 fails. RTF codes drawn as letters would add far more than that.
        QVERIFY2(qAbs(rtfPlain - plain) * 10 < plain, qPrintable(QStringLiteral("%1 %2").arg(plain).arg(rtfPlain)));
        // Bold strokes cover more pixels, so more ink than the plain text shows that \b took
        // effect.
        QVERIFY2(rtfBold > plain, qPrintable(QStringLiteral("%1 %2").arg(plain).arg(rtfBold)));
    }

    void ownerDrawHookSeesEveryCellAndMayRecolourIt()
    {
        TqvDBGrid grid;
        grid.setDataModel(makeModel({QStringLiteral("rFullNum"), QStringLiteral("STATUS")},
                                    {{QStringLiteral("A1"), 6}, {QStringLiteral("A2"), 10}}, &grid));
        // STATUS is left out of the columns but stays in the model. The hook can therefore colour
        // a row by a field that is not displayed.
        grid.setColumns({TqvColumn(QStringLiteral("rFullNum"), QStringLiteral("№"))});
        QList<QPair<int, QString>> seen;
        // The hook records each cell it is offered and redraws only the row whose STATUS is 10.
        // The brush must be changed before defaultDrawColumnCell, which paints with the cell as it
        // then stands.
        grid.OnDrawColumnCell = [&](TqvDBGrid &g, TqvDrawCell &cell) {
            seen.append({cell.Row, cell.Column->FieldName});
            if (cell.DataCol == 0 && g.fieldValue(cell.Row, QStringLiteral("STATUS")).toInt() == 10) {
                cell.Brush = QColor(Qt::yellow);
                g.defaultDrawColumnCell(cell);
            }
        };
        grid.resize(300, 200);
        // grab() paints the widget at once, even though it was never shown, so the list of seen
        // cells is complete on the next line.
        const QImage image = grid.grab().toImage();
        QVERIFY(seen.contains(QPair<int, QString>(0, QStringLiteral("rFullNum"))));
        QVERIFY(seen.contains(QPair<int, QString>(1, QStringLiteral("rFullNum"))));
        // visualRect() is relative to the viewport, while the grabbed image covers the whole
        // widget with its headers. The rectangle is shifted by the viewport's offset to match.
        const QRect second = grid.visualRect(grid.model()->index(1, 0))
                                 .translated(grid.viewport()->mapTo(&grid, QPoint(0, 0)));
        const QRect first = grid.visualRect(grid.model()->index(0, 0))
                                .translated(grid.viewport()->mapTo(&grid, QPoint(0, 0)));
        // On a scaled display the image has more pixels than the widget has units, so positions
        // are multiplied by this ratio. The sample points lie just inside the bottom right corner,
        // clear of the cell border and of the short text.
        const qreal dpr = image.devicePixelRatio();
        QCOMPARE(image.pixelColor((second.right() - 3) * dpr, (second.bottom() - 2) * dpr), QColor(Qt::yellow));
        QVERIFY(image.pixelColor((first.right() - 3) * dpr, (first.bottom() - 2) * dpr) != QColor(Qt::yellow));
    }

    void wheelHookReplacesScrolling()
    {
        TqvDBGrid grid;
        // Two hundred rows in a window 150 pixels high ensure that there is something to scroll.
        // Otherwise a value of 0 would prove nothing about the hook.
        QList<QVariantList> rows;
        for (int i = 0; i < 200; ++i)
            rows.append(QVariantList{i});
        grid.setDataModel(makeModel({QStringLiteral("n")}, rows, &grid));
        grid.resize(200, 150);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Sends one wheel event straight to the viewport, where a scroll area receives its input.
        // sendEvent() delivers it before returning, so the result can be read without waiting. A
        // delta of -120 is one notch downwards.
        auto wheel = [&](int delta) {
            const QPointF pos(20, 40);
            QWheelEvent event(pos, grid.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid.viewport(), &event);
        };
        QList<int> deltas;
        // Returning true marks the event as handled, and the grid then must not scroll.
        grid.OnMouseWheel = [&](QWheelEvent *event) {
            deltas.append(event->angleDelta().y());
            return true;
        };
        wheel(-120);
        QCOMPARE(deltas, QList<int>{-120});
        QCOMPARE(grid.verticalScrollBar()->value(), 0);
        // Clearing the hook brings normal scrolling back. The same event now moves the bar, which
        // also shows that the first one would have moved it.
        grid.OnMouseWheel = nullptr;
        wheel(-120);
        QVERIFY(grid.verticalScrollBar()->value() > 0);
    }

    void titleClickSignalsTheColumn()
    {
        TqvDBGrid grid;
        grid.setDataModel(makeModel({QStringLiteral("a"), QStringLiteral("b")}, {{1, 2}}, &grid));
        // The columns are listed in the reverse order of the model, so index 1 is field "a" in the
        // grid but "b" in the model. The signal must carry the grid's index.
        grid.setColumns({TqvColumn(QStringLiteral("b"), QStringLiteral("B")), TqvColumn(QStringLiteral("a"), QStringLiteral("A"))});
        grid.resize(300, 100);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy clicked(&grid, &TqvDBGrid::titleClick);
        QHeaderView *titles = grid.horizontalHeader();
        // The click lands 10 pixels inside the section, away from its edge, where a header starts
        // resizing instead of reporting a click.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(1) + 10, titles->height() / 2));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 1);
        QCOMPARE(grid.column(1).FieldName, QStringLiteral("a"));
    }

    void readOnlyGridOpensNoEditorAndSelectsWholeRows()
    {
        TqvDBGrid grid;
        grid.setDataModel(makeModel({QStringLiteral("a"), QStringLiteral("b")}, {{1, 2}, {3, 4}}, &grid));
        grid.setReadOnly(true);
        grid.resize(300, 100);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The spy proves that the double click really reached a cell. Without it a click that
        // missed would also leave no editor, and the test would pass for the wrong reason.
        QSignalSpy doubleClicked(&grid, &QAbstractItemView::doubleClicked);
        const QRect cell = grid.visualRect(grid.model()->index(1, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(doubleClicked.count(), 1);
        // An open editor would be a child widget of the viewport, so finding none means that none
        // was created.
        QVERIFY(!grid.viewport()->findChild<QWidget *>()); // no editor
        QVERIFY(grid.selectionModel()->isRowSelected(1, QModelIndex()));
        QCOMPARE(grid.currentDataRow(), 1);
        // Below the last row, or on the indicator column: nothing happens.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), grid.viewport()->height() - 2));
        QCOMPARE(grid.currentDataRow(), 1);
        // The vertical header serves as the indicator column. The click is level with row 0 while
        // row 1 is current, so a header that selected rows would change the result.
        QTest::mouseClick(grid.verticalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(3, grid.visualRect(grid.model()->index(0, 0)).center().y()));
        QCOMPARE(grid.currentDataRow(), 1);
    }

    void memoCellIsEditedAsWideTextAndEmptyLeavesNull()
    {
        TqvDBGrid grid;
        // The memo is stored as UTF-16 bytes, so both the editor type and the blob type have to be
        // set before editing for the text to be decoded and encoded again.
        auto *model = makeModel({QStringLiteral("memo")}, {{toWideBytes(QStringLiteral("было"))}}, &grid);
        grid.setDataModel(model);
        grid.setColumnEditorType(0, edsMemo);
        grid.setColumnTypeBlob(0, edsWideString);
        grid.resize(300, 100);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QModelIndex index = grid.model()->index(0, 0);
        grid.setCurrentIndex(index);
        grid.edit(index);
        auto *memo = grid.viewport()->findChild<QPlainTextEdit *>();
        QVERIFY(memo);
        QCOMPARE(memo->toPlainText(), QStringLiteral("было"));
        memo->setPlainText(QStringLiteral("AB"));
        // The delegate is called directly to store the text, so the test does not depend on focus
        // changes or key presses to commit it. The editor remains open and is used again below.
        grid.itemDelegate()->setModelData(memo, grid.model(), index);
        QCOMPARE(model->index(0, 0).data(Qt::EditRole).toByteArray(), QByteArray("A\0B\0", 4));
        memo->setPlainText(QString());
        grid.itemDelegate()->setModelData(memo, grid.model(), index);
        // An emptied memo is stored as an invalid QVariant, that is null, and not as a byte array
        // of length zero.
        QVERIFY(!model->index(0, 0).data(Qt::EditRole).isValid());
    }

    void clientDataSetFollowsTheCurrentRowBothWays()
    {
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef(QStringLiteral("code"), FieldType::String, 2),
                         FieldDef(QStringLiteral("name"), FieldType::WideMemo)});
        ds.createDataSet();
        // After the last post the third record is current. The dataset counts records from 1 and
        // the grid counts rows from 0, so the grid must start on row 2.
        for (const char *code : {"RU", "FR", "DE"}) {
            ds.append();
            ds.setValue(QStringLiteral("code"), QString::fromLatin1(code));
            ds.setValue(QStringLiteral("name"), QStringLiteral("Страна %1").arg(QLatin1String(code)));
            ds.post();
        }
        TqvDBGrid grid;
        QVERIFY(grid.setDataSet(&ds));
        QCOMPARE(grid.columnCount(), 2);
        QCOMPARE(grid.currentDataRow(), 2);
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("Страна RU")); // a wide memo needs no TypeBlob
        ds.first();
        QCOMPARE(grid.currentDataRow(), 0);
        // Now the grid leads: row 1 becomes record 2, which holds FR. Closing the dataset leaves
        // no current row, reported as -1.
        grid.setCurrentIndex(grid.model()->index(1, 0));
        QCOMPARE(ds.recNo(), 2);
        QCOMPARE(ds.value(QStringLiteral("code")).toString(), QStringLiteral("FR"));
        ds.close();
        QCOMPARE(grid.currentDataRow(), -1);
    }

    void dataDestroyedUnderTheGridLeavesItEmpty()
    {
        TqvDBGrid grid;
        grid.resize(300, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // No parent, because this test deletes the model itself while the grid is still showing
        // it.
        auto *model = makeModel({QStringLiteral("a")}, {{1}, {2}}, nullptr);
        grid.setDataModel(model);
        QCOMPARE(grid.model()->rowCount(), 2);
        delete model;
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(grid.fieldValue(0, QStringLiteral("a")), QVariant());
        // Painting again makes the grid go through its rows and columns, so any pointer kept to
        // the deleted data would be used here.
        grid.grab();

        auto *ds = new SqlDataSet(db_);
        ds->setSql(QStringLiteral("SELECT id FROM t ORDER BY id"));
        grid.setDataSet(ds);
        ds->open();
        QVERIFY(grid.model()->rowCount() > 0);
        delete ds;
        QCOMPARE(grid.model()->rowCount(), 0);
        grid.grab();
    }

    void queryDataSetStaysLazyAndFollowsTheCurrentRow()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM t ORDER BY id"));
        // Set before open(), so that the query is read in portions from the start.
        ds.setReadByPages(true);
        TqvDBGrid grid;
        grid.setReadOnly(true);
        // The columns are set before there is a dataset. They must survive both the binding and
        // the later reopening, which the last comparison confirms.
        grid.setColumns({TqvColumn(QStringLiteral("name"), QStringLiteral("Имя")),
                         TqvColumn(QStringLiteral("rc"), QStringLiteral("Держатель"))});
        grid.setColumnEditorType(1, edsRTF);
        SqlDataSetModel *model = grid.setDataSet(&ds);
        QVERIFY(model);
        ds.open();
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY2(grid.model()->rowCount() < 5000, qPrintable(QString::number(grid.model()->rowCount())));
        QCOMPARE(grid.currentDataRow(), 0);
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("Holder 1"));

        // The dataset moves: the grid follows, reading no further than it must.
        ds.setRow(300);
        QCOMPARE(grid.currentDataRow(), 300);
        QVERIFY(grid.selectionModel()->isRowSelected(300, QModelIndex()));
        // Id 3001 lies on row 3000. Finding it means reading that far, but the total must stay
        // under 5000, so the search may not fetch the whole table.
        QVERIFY(ds.locate(QStringLiteral("id"), 3001));
        QCOMPARE(grid.currentDataRow(), 3000);
        QCOMPARE(grid.cellText(3000, 0), QStringLiteral("Карнет 3001"));
        QVERIFY(grid.model()->rowCount() < 5000);

        // The grid moves: the dataset follows.
        grid.setCurrentIndex(grid.model()->index(12, 0));
        QCOMPARE(ds.row(), 12);
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), 13);
        // From row 12 the key moves to 13, and next() on the dataset then moves to 14, so one step
        // from each side continues from where the other stopped.
        QTest::keyClick(grid.viewport(), Qt::Key_Down);
        QCOMPARE(ds.row(), 13);

        ds.next();
        QCOMPARE(grid.currentDataRow(), 14);
        // Only the last record forces everything to be read: the count reaches 5000, and the
        // current row is 4999.
        ds.last();
        QCOMPARE(grid.model()->rowCount(), 5000);
        QCOMPARE(grid.currentDataRow(), 4999);

        // Reopened: back on the first row.
        ds.close();
        QCOMPARE(grid.currentDataRow(), -1);
        ds.open();
        QCOMPARE(grid.currentDataRow(), 0);
        // Reopening starts the portions afresh, so the rows read before closing no longer count.
        QVERIFY(grid.model()->rowCount() < 5000);
        QCOMPARE(grid.columnCount(), 2);
    }
};

// Supplies main() with a QApplication, which widgets require. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDataGrid)
#include "tst_DataGrid.moc"
