// Report engine: template XML, layout, object access and rendering.
#include "platform/ReportEngine.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// Takes the report engine from template XML through layout to painted images and PDF, comparing
// the prepared pages with positions worked out by hand in millimetres. Several tests load this
// template, bind the goods list and the two handlers through setUp, then call prepare before they
// read preparedPages; others load a small template made for one rule. Object edits, handlers and
// data sets have to be in place before prepare, since the pages are laid out there. The goods list
// and the start counter are shared by the tests and refilled by init before each one.
const char *kTemplate = R"(<?xml version="1.0"?>
<report version="1" onStart="start">
  <page name="Page1" paperWidth="210" paperHeight="297" leftMargin="10" topMargin="5">
    <memo name="d1" left="20" top="30" width="80" height="8" fontSize="12" bold="true">Номер</memo>
    <memo name="Caption" left="20" top="50" width="80" height="8" halign="center" frame="true">ПОДПИСЬ</memo>
    <rich name="Rich1" left="20" top="70" width="120" height="30">{\rtf1\ansi\ansicpg1251 {\b \'cf\'f0\'e8\'e2\'e5\'f2}\par}</rich>
    <line name="Line1" left="0" top="0" width="0" height="100" lineWidth="0.5"/>
    <shape name="Shape1" left="5" top="5" width="20" height="10" color="#ff0000"/>
  </page>
  <page name="Page2" paperWidth="210" paperHeight="100" topMargin="10" bottomMargin="10">
    <band name="PageHeader1" kind="pageHeader" height="10">
      <memo name="H1" left="0" top="0" width="100" height="10">Заголовок</memo>
    </band>
    <band name="MasterData1" kind="masterData" height="20" dataSet="goods" onBeforePrint="row">
      <memo name="G1" left="0" top="0" width="100" height="20">[goods."name"]</memo>
    </band>
    <band name="PageFooter1" kind="pageFooter" height="10">
      <memo name="F1" left="0" top="0" width="100" height="10">Итого</memo>
    </band>
  </page>
</report>
)";

// A data set with a single column, "name", backed by a string list. Both methods read the list at
// the moment they are called, so a test may change the rows after the set has been bound to a
// report.
class ListDataSet : public ReportDataSet
{
public:
    // Public so that a test can replace the rows directly; the number of strings is the number of
    // detail rows printed.
    QStringList names;
    int rowCount() override { return int(names.size()); }
    QVariant value(int row, const QString &field) override
    {
        // QStringList::value gives an empty string for a row outside the list instead of
        // asserting, and a field other than "name" gives an invalid QVariant.
        return field == QLatin1String("name") ? QVariant(names.value(row)) : QVariant();
    }
};

// 78 characters without a space, far wider than the 30 and 40 mm boxes it is put in, so ordinary
// wrapping between words cannot place it on one line.
const QString kLongWord = QStringLiteral("SN:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz0123456789XYZ");

// Counts the page dictionaries in the raw PDF bytes without parsing the file. This works only
// while those dictionaries are written uncompressed.
int pdfPageCount(const QByteArray &pdf)
{
    // The lookahead leaves out "/Type /Pages", the node of the page tree; without it a three-page
    // file would count at least four. The \s* accepts the key and value with or without a space
    // between them.
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?!s))"));
    int n = 0;
    // Latin-1 maps each byte to exactly one character, so binary streams inside the PDF cannot
    // upset the decoding.
    auto it = page.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Tells whether a pixel darker than mid-grey lies in the area, stopping at the first one found.
// Faint antialiasing does not count as ink. The area is in image pixels and must lie inside the
// image.
bool hasInk(const QImage &image, const QRect &area)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data. setUp stands outside the slots section, so it is a plain helper that a test must call
// itself.
class tst_ReportEngine : public QObject
{
    Q_OBJECT

    ListDataSet goods;
    // Raised by the "start" handler that setUp registers; layoutIsDeterministic uses it to see how
    // often a report start is announced.
    int starts = 0;

    // Makes a report ready for prepare. Both handlers named in the template must be registered
    // even when they do nothing, because prepare throws for a name it cannot find. The report gets
    // a pointer to the fixture's own list, not a list of its own to fill.
    void setUp(Report &report)
    {
        report.loadFromXml(kTemplate);
        report.setDataSet(QStringLiteral("goods"), &goods);
        report.registerHandler(QStringLiteral("start"), [this](ReportEvent &) { ++starts; });
        report.registerHandler(QStringLiteral("row"), [](ReportEvent &) {});
    }

private slots:
    // "grows" says whether the text needs more than the 6 mm the band has in its template.
    void growingRowsHoldTheirText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");
        QTest::newRow("one short line") << "сто" << false;
        QTest::newRow("several lines") << QString("Сто двадцать пять тысяч триста сорок шесть евро 50 центов ").repeated(3) << true;
        // Each line here is short enough for the box, so the growth comes from the line breaks
        // alone and not from wrapping.
        QTest::newRow("line breaks") << "раз\nдва\nтри\nчетыре" << true;
        // Needs more height than one page has, so the first box can only be as tall as the page
        // allows and the rest must go on further pages.
        QTest::newRow("longer than a page") << QString("слово ").repeated(3000) << true;
    }

    // A growing band takes the height of its longest text; its framed boxes grow with it, the
    // next row starts below it, and nothing reaches past the page.
    void growingRowsHoldTheirText()
    {
        QFETCH(QString, text);
        QFETCH(bool, grows);
        Report report;
        report.loadFromXml(R"(<?xml version="1.0"?>
<report version="1">
  <page name="P" paperWidth="210" paperHeight="100" topMargin="10" bottomMargin="10">
    <band name="Rows" kind="masterData" height="6" canGrow="true" dataSet="goods">
      <memo name="Key" left="0" top="0" width="30" height="6" fontSize="8" frame="true">ключ</memo>
      <memo name="Text" left="30" top="0" width="40" height="6" fontSize="8" frame="true">[goods."name"]</memo>
    </band>
  </page>
</report>)");
        // Checks the attribute on loading and again on saving, since a flag lost in either place
        // would turn growing off without an error.
        QVERIFY(report.findPage(QStringLiteral("P"))->findBand(QStringLiteral("Rows"))->canGrow);
        QVERIFY(report.saveToXml().contains("canGrow=\"true\""));
        // The short second row shows where the layout goes on after the grown one.
        goods.names = {text, QStringLiteral("после")};
        report.setDataSet(QStringLiteral("goods"), &goods);
        report.prepare();
        // Items come in template order, so the first page starts with Key and then Text of the
        // first row.
        const PreparedItem &key = report.preparedPages().first().items.at(0);
        const PreparedItem &first = report.preparedPages().first().items.at(1);
        QCOMPARE(first.name, QStringLiteral("Text"));
        // The one-word Key box must end level with its neighbour, or the frames of the row would
        // not meet at the bottom.
        QCOMPARE(key.rect.height(), first.rect.height());
        QCOMPARE(first.rect.height() > 6, grows);
        // A separate object with the width and font size of Text, so the needed height is measured
        // apart from the layout under test.
        ReportObject measured;
        measured.width = 40;
        measured.fontSize = 8;
        // The usable height is 100 - 10 - 10 = 80 mm, and a box on one page cannot be asked for
        // more than that however long its text is.
        QVERIFY(first.rect.height() >= std::min(memoTextHeight(measured, text), 80.0));
        // Item positions count from the edge of the paper, so the lowest allowed point is 100 - 10
        // = 90 mm. The tiny allowance is for rounding in the sums.
        QVERIFY(first.rect.bottom() <= 90 + 1e-9);
        // The next row below the grown one, on this page or the next.
        const PreparedItem &next = report.preparedPages().last().items.last();
        QCOMPARE(next.text, QStringLiteral("после"));
        // Tops can be compared only on the same page; after a page break the next row counts from
        // the top margin again.
        if (report.preparedPageCount() == 1)
            QCOMPARE(next.rect.top(), first.rect.bottom());
        // Back at the template height: the growth of one row must not be carried over into the
        // next.
        QCOMPARE(next.rect.height(), 6.0);
    }

    // A band taller than the pages goes on over them: every word once and in order, each part
    // inside its box, the objects' handlers once, a memo without a handler repeated on each part
    // and one with a handler printed once; the footer knows which pages the band goes on from.
    void tallBandGoesOnOverThePages()
    {
        Report report;
        report.loadFromXml(R"(<?xml version="1.0"?>
<report version="1">
  <page name="P" paperWidth="210" paperHeight="100" topMargin="10" bottomMargin="10">
    <band name="Head" kind="pageHeader" height="8">
      <memo name="H" left="0" top="0" width="100" height="8">Заголовок</memo>
    </band>
    <band name="Rows" kind="masterData" height="6" canGrow="true" dataSet="goods">
      <memo name="Num" left="0" top="0" width="10" height="6" fontSize="8">№</memo>
      <memo name="Text" left="10" top="0" width="40" height="6" fontSize="8">[goods."name"]</memo>
      <memo name="Sum" left="50" top="0" width="20" height="6" fontSize="8" onBeforePrint="count">5</memo>
    </band>
    <band name="Foot" kind="pageFooter" height="10" onBeforePrint="foot">
      <memo name="F" left="0" top="0" width="100" height="10">Итого</memo>
    </band>
  </page>
</report>)");
        QStringList words;
        // The words are numbered so that a lost, doubled or swapped one shows up in the comparison
        // below.
        for (int w = 1; w <= 400; ++w)
            words << QStringLiteral("слово%1").arg(w);
        words << kLongWord;
        // Short rows before and after the tall one show that it shares its first and last pages
        // with its neighbours.
        goods.names = {QStringLiteral("перед"), words.join(QLatin1Char(' ')), QStringLiteral("после")};
        report.setDataSet(QStringLiteral("goods"), &goods);
        int counted = 0;
        QList<bool> goesOn;
        report.registerHandler(QStringLiteral("count"), [&counted](ReportEvent &) { ++counted; });
        // The flag is read while the footer is being printed, which is when a template would
        // choose between a carry-over line and a total.
        report.registerHandler(QStringLiteral("foot"), [&goesOn](ReportEvent &e) { goesOn << e.report.pageGoesOn(); });
        report.prepare();
        QVERIFY(report.preparedPageCount() >= 3);
        // One call for each of the three rows, although the middle row is printed in several
        // parts.
        QCOMPARE(counted, 3);
        QStringList printed, sums, numbers;
        // Has the width and font size of the Text memo, to measure each printed part on its own.
        ReportObject text;
        text.width = 40;
        text.fontSize = 8;
        for (const PreparedPage &page : report.preparedPages()) {
            // Looked up before the other checks because the footer's top edge is the lower limit
            // for the Text boxes on the same page.
            const PreparedItem *footer = nullptr;
            for (const PreparedItem &item : page.items)
                if (item.name == QLatin1String("F"))
                    footer = &item;
            // Each page needs its footer; this also ends the test before the null pointer could be
            // used below.
            QVERIFY(footer);
            for (const PreparedItem &item : page.items) {
                if (item.name == QLatin1String("Text")) {
                    // A cut between words can leave a space at the end of a part. Skipping empty
                    // pieces keeps such spaces from counting as words.
                    printed << item.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    QVERIFY2(memoTextHeight(text, item.text) <= item.rect.height() + 1e-6, qPrintable(item.text.left(40)));
                    QVERIFY(item.rect.bottom() <= footer->rect.top() + 1e-6);
                } else if (item.name == QLatin1String("Sum")) {
                    sums << item.text;
                } else if (item.name == QLatin1String("Num")) {
                    numbers << item.text;
                }
            }
        }
        // Joined over all the pages, the words must equal the input. The long word has to come
        // back as one entry too, so no page break may fall inside it here.
        QCOMPARE(printed, QStringList{"перед"} + words + QStringList{"после"});
        // Later parts of the tall row may hold a Sum box without text; only the boxes with a value
        // are compared.
        sums.removeAll(QString());
        QCOMPARE(sums, QStringList({"5", "5", "5"}));
        // The tall row has a part on every page, and the two short rows add one each: with three
        // pages that is 1 + 3 + 1 = 5.
        QCOMPARE(numbers.size(), report.preparedPageCount() + 2); // one per part and row
        QCOMPARE(numbers.count(QStringLiteral("№")), numbers.size());
        // With three pages the footers must have seen true, true, false: the band is finished on
        // the last page and has nothing to carry over.
        QList<bool> expected(report.preparedPageCount(), true);
        expected.last() = false;
        QCOMPARE(goesOn, expected);
        // The flag must not stay set once the layout is done.
        QVERIFY(!report.pageGoesOn());
    }

    // The renderer breaks a word wider than the box inside itself, and nothing else; the part of
    // a text that fits a height is cut between words.
    void wideWordsAndFittingParts()
    {
        // Two sides of text breaking: memoTextAsPainted shows where the renderer puts extra
        // breaks, and memoTextFitting says how many leading characters go into a given height.
        PreparedItem item;
        item.rect = QRectF(0, 0, 30, 6);
        item.fontSize = 9;
        item.text = QStringLiteral("Прибор ") + kLongWord + QStringLiteral(" в футляре");
        // The breaks are worked out for a resolution, so the rules are checked at coarse and fine
        // ones alike.
        for (double dpi : {150.0, 300.0, 1200.0}) {
            const QString painted = memoTextAsPainted(item, dpi);
            // Two extra breaks mean that the long word is spread over at least three lines.
            QVERIFY(painted.count(QLatin1Char('\n')) >= 2);
            // Taking the breaks out must give back the original text, so nothing is dropped,
            // doubled or hyphenated.
            QCOMPARE(QString(painted).remove(QLatin1Char('\n')), item.text);
            QVERIFY(painted.startsWith(QStringLiteral("Прибор ")));
        }
        PreparedItem plain = item;
        plain.text = QStringLiteral("Прибор измерительный в футляре с ремнём");
        // Ordinary wrapping at spaces is not reported as a line break, so a text without an
        // overwide word comes back unchanged.
        QCOMPARE(memoTextAsPainted(plain, 300), plain.text);
        // A row number range too wide for its 12 mm box breaks after its hyphen.
        PreparedItem range = item;
        range.rect = QRectF(0, 0, 12, 6);
        range.text = QStringLiteral("1003-1004");
        QCOMPARE(memoTextAsPainted(range, 300), QStringLiteral("1003-\n1004"));

        ReportObject memo;
        memo.width = 30;
        memo.fontSize = 9;
        const QString text = QStringLiteral("один два три четыре пять шесть семь восемь девять десять ").repeated(4).trimmed();
        // The height of one word serves as the unit, which keeps the limits below independent of
        // the metrics of the installed font.
        const double oneLine = memoTextHeight(memo, QStringLiteral("один"));
        const qsizetype fits = memoTextFitting(memo, text, oneLine * 2);
        QVERIFY(fits > 0 && fits < text.size());
        // The last character that fits is a space, so the remainder starts with a whole word.
        QVERIFY(text.at(fits - 1).isSpace());
        QVERIFY(memoTextHeight(memo, text.left(fits)) <= oneLine * 2);
        // With height to spare the result is the full length, which a caller can take to mean that
        // nothing is left over.
        QCOMPARE(memoTextFitting(memo, text, 1000), text.size());
        QCOMPARE(memoTextFitting(memo, kLongWord, 1000), kLongWord.size());
        const qsizetype wordPart = memoTextFitting(memo, kLongWord, oneLine);
        QVERIFY(wordPart > 0 && wordPart < kLongWord.size()); // a word alone on its lines is cut inside
    }

    // Qt Test calls this before each test and each data row, undoing changes that tests make to
    // the shared list. Five names matter for the page counts: at three rows a page they need two
    // pages.
    void init()
    {
        goods.names = {QStringLiteral("один"), QStringLiteral("два"), QStringLiteral("три"),
                       QStringLiteral("четыре"), QStringLiteral("пять")};
        starts = 0;
    }

    // Compares one save with the next instead of with the template text, whose spacing and
    // attribute order need not survive. A value dropped on loading would be missing from both
    // saves and still compare equal, so single fields are checked as well.
    void roundTrip()
    {
        Report report;
        report.loadFromXml(kTemplate);
        const QByteArray saved = report.saveToXml();
        Report again;
        again.loadFromXml(saved);
        QCOMPARE(again.saveToXml(), saved);
        QCOMPARE(again.pages.size(), size_t(2));
        const ReportObject &d1 = again.object(QStringLiteral("d1"));
        QCOMPARE(d1.text, QStringLiteral("Номер"));
        QCOMPARE(d1.left, 20.0);
        QVERIFY(d1.bold);
        // The template sets only the horizontal alignment; the vertical one must come out as the
        // default, top.
        QCOMPARE(again.object(QStringLiteral("Caption")).alignment, Qt::AlignHCenter | Qt::AlignTop);
        QCOMPARE(again.object(QStringLiteral("Rich1")).rtf, report.object(QStringLiteral("Rich1")).rtf);
        QCOMPARE(again.object(QStringLiteral("Shape1")).color, QColor(Qt::red));
        QCOMPARE(again.findPage(QStringLiteral("Page2"))->findBand(QStringLiteral("MasterData1"))->dataSet,
                 QStringLiteral("goods"));
        QCOMPARE(again.onStart, QStringLiteral("start"));
    }

    // Each row is one kind of damage with the text that the message must mention, such as the
    // attribute or element at fault. Rows with an empty fragment are checked only for the common
    // start of the message.
    void loaderErrors_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("not xml") << QByteArray("garbage") << QString();
        // The cut falls after the first page has been opened, so the loader has already read valid
        // elements when it meets the error.
        QTest::newRow("truncated") << QByteArray(kTemplate).left(400) << QString();
        QTest::newRow("other root") << QByteArray("<pages/>") << QStringLiteral("report");
        QTest::newRow("dtd") << QByteArray("<!DOCTYPE report [<!ENTITY a \"b\">]><report/>") << QStringLiteral("DTD");
        QTest::newRow("script element")
            << QByteArray("<report><page name=\"P\"><script>x</script></page></report>") << QStringLiteral("script");
        QTest::newRow("unknown attribute")
            << QByteArray("<report><page name=\"P\" onClick=\"x\"/></report>") << QStringLiteral("onClick");
        QTest::newRow("bad number")
            << QByteArray("<report><page name=\"P\"><memo name=\"m\" left=\"abc\"/></page></report>") << QStringLiteral("left");
        // "inf" converts to a double without an error in Qt, so a check for failed conversion
        // alone would let it through.
        QTest::newRow("infinite")
            << QByteArray("<report><page name=\"P\"><memo name=\"m\" top=\"inf\"/></page></report>") << QStringLiteral("top");
        // Finite and well formed, yet outside the accepted range for a size.
        QTest::newRow("huge")
            << QByteArray("<report><page name=\"P\" paperHeight=\"1e300\"/></report>") << QStringLiteral("paperHeight");
        QTest::newRow("negative size")
            << QByteArray("<report><page name=\"P\"><memo name=\"m\" width=\"-1\"/></page></report>") << QStringLiteral("width");
        QTest::newRow("duplicate name")
            << QByteArray("<report><page name=\"P\"><memo name=\"m\"/><memo name=\"m\"/></page></report>") << QStringLiteral("m");
        QTest::newRow("no name") << QByteArray("<report><page/></report>") << QString();
        // A handler attribute holds the name of a registered function and is never run as code;
        // anything else is refused and quoted in the message.
        QTest::newRow("handler with code")
            << QByteArray("<report onStart=\"a(); b\"/>") << QStringLiteral("a(); b");
        QTest::newRow("band in band")
            << QByteArray("<report><page name=\"P\"><band name=\"b\" kind=\"masterData\"><band name=\"c\" kind=\"masterData\"/></band></page></report>")
            << QString();
        QTest::newRow("two headers")
            << QByteArray("<report><page name=\"P\"><band name=\"a\" kind=\"pageHeader\"/><band name=\"b\" kind=\"pageHeader\"/></page></report>")
            << QString();
        QTest::newRow("element in memo")
            << QByteArray("<report><page name=\"P\"><memo name=\"m\">a<b/>c</memo></page></report>") << QString();
    }

    void loaderErrors()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, fragment);
        Report report;
        // A good template is loaded first so that the last check proves something: after a failed
        // load the old pages must be gone too, not only the new ones.
        report.loadFromXml(kTemplate);
        try {
            report.loadFromXml(xml);
            QFAIL("a damaged template was accepted");
        } catch (const EReportError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Шаблон отчёта повреждён")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
        }
        QVERIFY(report.pages.empty()); // nothing half-loaded
    }

    void missingFile()
    {
        // The folder exists and is empty, so only the file itself is missing.
        QTemporaryDir dir;
        Report report;
        QVERIFY_THROWS_EXCEPTION(EReportError, report.loadFromFile(dir.filePath(QStringLiteral("none.fr3"))));
    }

    // Runs prepare twice on one report: pages, positions and handler calls of the first run must
    // not add up in the second.
    void layoutIsDeterministic()
    {
        Report report;
        setUp(report);
        report.prepare();
        // A copy, because the next prepare rebuilds the report's own list.
        const PreparedPages first = report.preparedPages();
        report.prepare();
        QCOMPARE(report.preparedPages(), first);
        QCOMPARE(starts, 2);
        // Page1 once; Page2: 100 mm paper, 80 mm usable, header 10 + footer 10 leaves 60: 3 rows a page.
        QCOMPARE(report.preparedPageCount(), 3);
        const PreparedPage &face = first.at(0);
        QCOMPARE(face.items.size(), 5);
        QCOMPARE(face.items.at(0).rect, QRectF(30, 35, 80, 8)); // margins added
        QStringList rows;
        // Skips Page1, which has no bands, and collects each row's text with its top edge.
        for (const PreparedPage &page : first.mid(1))
            for (const PreparedItem &item : page.items)
                if (item.name == QLatin1String("G1"))
                    rows << QStringLiteral("%1@%2").arg(item.text).arg(item.rect.top());
        // The first row starts below the 10 mm margin and the 10 mm header, at 20, and each row
        // adds 20. The fourth would end at 100, past the footer's top at 80, so it starts at 20 on
        // a new page.
        QCOMPARE(rows, QStringList({"один@20", "два@40", "три@60", "четыре@20", "пять@40"}));
        const PreparedItem footer = first.at(1).items.last();
        QCOMPARE(footer.name, QStringLiteral("F1"));
        // Top margin 10 plus usable height 80 less the footer's 10 gives 80, even on a page that
        // its rows do not fill.
        QCOMPARE(footer.rect.top(), 80.0); // bottom of the usable height
    }

    void objectsByName()
    {
        Report report;
        setUp(report);
        // object() hands out the report's own object, so these changes act on the next prepare
        // without being written back.
        ReportObject &d1 = report.object(QStringLiteral("d1"));
        d1.left = 40;
        d1.top = 10;
        d1.width = 50;
        d1.text = QStringLiteral("RU/123/24/0001");
        report.object(QStringLiteral("Caption")).visible = false;
        // The two lookups differ on an unknown name: findObject returns null, object throws.
        QVERIFY(!report.findObject(QStringLiteral("nothing")));
        QVERIFY_THROWS_EXCEPTION(EReportError, report.object(QStringLiteral("nothing")));
        report.prepare();
        const PreparedPage &face = report.preparedPages().first();
        // Margins are added to the changed position as well: 40 + 10 = 50 and 10 + 5 = 15. The
        // height of 8 was not touched.
        QCOMPARE(face.items.at(0).rect, QRectF(50, 15, 50, 8));
        QCOMPARE(face.items.at(0).text, QStringLiteral("RU/123/24/0001"));
        // A hidden object gets no prepared item at all, so the items after it move up in the list.
        for (const PreparedItem &item : face.items)
            QVERIFY(item.name != QLatin1String("Caption"));
        // Counts H1, G1 and F1, the objects inside the bands, and not the bands themselves.
        QCOMPARE(report.findPage(QStringLiteral("Page2"))->allObjects().size(), 3);
    }

    void handlersChangeTheLayout()
    {
        Report report;
        setUp(report);
        // Hide every second row and start a new page before the last one.
        report.registerHandler(QStringLiteral("row"), [](ReportEvent &e) {
            // Rows count from 0, so rows 0, 2 and 4 stay. The band is shared by all rows, which is
            // why the flag is set on each call and not only cleared.
            e.band->visible = e.row % 2 == 0;
            if (e.row == 4)
                e.report.newPage();
        });
        report.prepare();
        // Page1, then rows 0 and 2, then row 4 alone. There was still room for a third row on the
        // second of these pages, so the break comes from newPage.
        QCOMPARE(report.preparedPageCount(), 3);
        QStringList texts;
        for (const PreparedItem &item : report.preparedPages().at(2).items)
            texts << item.text;
        // The break takes effect before the row that asked for it, and the new page gets its own
        // header and footer.
        QCOMPARE(texts, QStringList({"Заголовок", "пять", "Итого"}));
    }

    void unknownHandlerOrDataSet()
    {
        Report report;
        report.loadFromXml(kTemplate);
        report.setDataSet(QStringLiteral("goods"), &goods);
        QVERIFY_THROWS_EXCEPTION(EReportError, report.prepare()); // "start" not registered
        // A failed prepare leaves no pages behind that could be printed by mistake.
        QCOMPARE(report.preparedPageCount(), 0);
        report.registerHandler(QStringLiteral("start"), [](ReportEvent &) {});
        report.registerHandler(QStringLiteral("row"), [](ReportEvent &) {});
        // With both handlers now registered, the null data set is the only thing left for prepare
        // to object to.
        report.setDataSet(QStringLiteral("goods"), nullptr);
        QVERIFY_THROWS_EXCEPTION(EReportError, report.prepare());
    }

    // The footer's handler asks for a new page, and ending that page needs the footer again, so
    // the layout would never finish by itself. prepare must give up with an error.
    void runawayLayoutStops()
    {
        Report report;
        report.loadFromXml("<report><page name=\"P\"><band name=\"F\" kind=\"pageFooter\" height=\"5\" onBeforePrint=\"more\"/></page></report>");
        report.registerHandler(QStringLiteral("more"), [](ReportEvent &e) { e.report.newPage(); });
        QVERIFY_THROWS_EXCEPTION(EReportError, report.prepare());
    }

    // savePositions records the objects of a page so that passing shifts can be undone.
    void positions()
    {
        Report report;
        setUp(report);
        ReportPositions list;
        list.savePositions(*report.findPage(QStringLiteral("Page2")));
        QCOMPARE(list.elements().size(), 3);
        ReportObject &g1 = report.object(QStringLiteral("G1"));
        g1.top = 7;
        // Moves G1 from 0 to 2 * 5 = 10. The "Left" in the name is the property; the object itself
        // goes to the right.
        list.shiftLeft(2, 5);
        QCOMPARE(g1.left, 10.0);
        list.restorePositions();
        // Top was changed directly and not through the list, and is put back all the same.
        QCOMPARE(g1.top, 0.0);
        QCOMPARE(g1.left, 0.0);
        // Restoring without an earlier save is an error, not a silent no-op.
        QVERIFY_THROWS_EXCEPTION(EReportError, ReportPositions().restorePositions());
    }

    void richTextRenders()
    {
        Report report;
        setUp(report);
        report.prepare();
        const QImage image = renderPageImage(report.preparedPages().first(), 100);
        // Pixels per millimetre at 100 dpi, about 3.94; the rectangles below are worked out in
        // millimetres and converted with it.
        const double px = 100 / 25.4;
        // Rich1 at 30,75 mm (margins included); its text starts in its top-left corner.
        const QRect rich(qRound(30 * px), qRound(75 * px), qRound(40 * px), qRound(8 * px));
        QVERIFY(hasInk(image, rich));
        // An empty area stays white.
        QVERIFY(!hasInk(image, QRect(qRound(150 * px), qRound(200 * px), 50, 50)));
        // Without its RTF the same area is blank.
        report.object(QStringLiteral("Rich1")).rtf.clear();
        // The pages have to be laid out again for the change to the object to reach the image.
        report.prepare();
        QVERIFY(!hasInk(renderPageImage(report.preparedPages().first(), 100), rich));
    }

    void pdfOutput()
    {
        Report report;
        setUp(report);
        report.prepare();
        const QByteArray pdf = pdfBytes(report.preparedPages());
        QVERIFY(pdf.startsWith("%PDF"));
        // Each prepared page must become exactly one PDF page.
        QCOMPARE(pdfPageCount(pdf), report.preparedPageCount());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.pdf"));
        writePdf(report.preparedPages(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(4), QByteArray("%PDF"));
        // A path whose folder does not exist must raise an error, so that a caller does not take
        // an unwritten file for a finished one.
        QVERIFY_THROWS_EXCEPTION(EReportError, writePdf(report.preparedPages(), dir.filePath(QStringLiteral("no/such/dir.pdf"))));
    }
};

QTEST_MAIN(tst_ReportEngine)
#include "tst_ReportEngine.moc"
