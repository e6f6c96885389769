// Small inputs that expand into far more than they weigh once read, against every platform reader
// that builds from outside input: each is refused with a message naming what was too large, or
// read within its ceiling. The inputs are made here, a few megabytes at most.
#include "platform/BuildBudget.h"
#include "platform/DataPacket.h"
#include "platform/RtfReader.h"
#include "platform/XlsxWorkbook.h"
#include "platform/ZipEndRecords.h"
#include "platform/ZipMember.h"
#include "support/OfficeTestFiles.h"
#include "support/ZipBomb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <functional>

namespace {

// Reads one input; raises what the reader raises, fails a check when what it read is wrong.
using Reading = std::function<void(const QString &folder)>;

QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// A workbook with one sheet "S": the shared strings and the rows of the sheet as they are.
QString workbook(const QString &folder, const QByteArray &shared, const QByteArray &rows)
{
    const QString path = folder + QStringLiteral("/book.xlsx");
    const bool written = writeZipPackage(
        path, {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"a\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels",
                "<Relationships><Relationship Id=\"a\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
               {"xl/sharedStrings.xml", "<sst><si><t>" + shared + "</t></si></sst>"},
               {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
    return written ? path : QString();
}

// Every row refers to the one shared string.
Reading sharedStringInRows(int length, int rows)
{
    return [length, rows](const QString &folder) {
        QByteArray sheet;
        for (int r = 1; r <= rows; ++r)
            sheet += "<row><c r=\"A" + QByteArray::number(r) + "\" t=\"s\"><v>0</v></c></row>";
        platform::XlsxWorkbook book;
        book.load(workbook(folder, QByteArray(length, 'x'), sheet));
        QCOMPARE(book.cellText(QStringLiteral("S"), rows, 1), QString(length, QLatin1Char('x')));
    };
}

// fields fields declared as wide as width, rows rows of none of them; with nested, the rows are
// the detail rows of one record.
Reading wideEmptyRows(int fields, int rows, bool nested)
{
    return [=](const QString &) {
        QByteArray definitions;
        for (int f = 0; f < fields; ++f)
            definitions += "<FIELD attrname=\"f" + QByteArray::number(f) + "\" fieldtype=\"string\" WIDTH=\"1000000000\"/>";
        QByteArray packet = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        if (nested)
            packet += "<FIELD attrname=\"d\" fieldtype=\"nested\"><FIELDS>" + definitions + "</FIELDS><PARAMS/></FIELD>";
        else
            packet += definitions;
        packet += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
        if (nested)
            packet += "<ROW><d>" + repeated("<ROWd/>", rows) + "</d></ROW>";
        else
            packet += repeated("<ROW/>", rows);
        packet += "</ROWDATA></DATAPACKET>";
        const platform::DataPacket read = platform::readDataPacket(packet);
        QCOMPARE(read.rows.size(), nested ? 1 : rows);
        if (nested)
            QCOMPARE(read.rows[0].nested[0].size(), rows);
    };
}

// An answer of fields fields, the last a nested one, and one row holding the first and the last
// plain field, unknown unknown child elements and one detail row: each found by its name.
Reading manyFieldsAndChildren(int fields, int unknown)
{
    return [=](const QString &) {
        QByteArray packet = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        for (int f = 0; f < fields - 1; ++f)
            packet += "<FIELD attrname=\"f" + QByteArray::number(f) + "\" fieldtype=\"string\" WIDTH=\"9\"/>";
        packet += "<FIELD attrname=\"d\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"v\" fieldtype=\"i4\"/>"
                  "</FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA><ROW f0=\"a\" f"
                  + QByteArray::number(fields - 2) + "=\"z\">" + repeated("<x/>", unknown / 2) + "<d><ROWd v=\"7\"/></d>"
                  + repeated("<x/>", unknown - unknown / 2) + "</ROW></ROWDATA></DATAPACKET>";
        const platform::DataPacket read = platform::readDataPacket(packet);
        QCOMPARE(read.rows.size(), 1);
        QCOMPARE(read.rows[0].values[0].toString(), QStringLiteral("a"));
        QCOMPARE(read.rows[0].values[fields - 2].toString(), QStringLiteral("z"));
        QVERIFY(read.rows[0].values[1].isNull());
        QCOMPARE(read.rows[0].nested[fields - 1].size(), 1);
        QCOMPARE(read.rows[0].nested[fields - 1][0].values[0].toInt(), 7);
    };
}

QByteArray rtf(const QByteArray &body)
{
    return "{\\rtf1\\ansi " + body + "}";
}

// The tables of the text.
Reading rtfTableCells(int cells)
{
    return [cells](const QString &) {
        const QList<platform::RtfTable> tables =
            platform::rtfTables(rtf("\\trowd\\intbl " + repeated("x\\cell ", cells) + "\\row "));
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables[0].size(), 1);
        QCOMPARE(tables[0][0].size(), cells);
    };
}

// Runs of changing format and no table: only the tables are built, so nothing is.
Reading rtfRunsForTables(int pairs)
{
    return [pairs](const QString &) { QVERIFY(platform::rtfTables(rtf(repeated("\\b a\\b0 b", pairs))).isEmpty()); };
}

// The text of body for display: whole when it fits, else the text up to the ceiling.
Reading rtfText(const QByteArray &piece, const QString &shown, int count, bool whole)
{
    return [=](const QString &) {
        const QByteArray data = rtf(repeated(piece, count));
        const QString text = platform::rtfToPlainText(data);
        QString full;
        for (int i = 0; i < count; ++i)
            full += shown;
        if (full.endsWith(QLatin1Char('\n')))
            full.chop(1); // the last paragraph's mark opens no line
        if (whole) {
            QCOMPARE(text, full);
        } else {
            QVERIFY(!text.isEmpty());
            QVERIFY(text.size() < full.size());
            QVERIFY(full.startsWith(text));
        }
        QTextDocument document;
        platform::rtfToDocument(data, document);
        QCOMPARE(document.toPlainText().size(), text.size());
    };
}

// An archive of a few members whose end record declares members of them.
Reading membersInArchive(quint16 members)
{
    return [members](const QString &folder) {
        const QString path = folder + QStringLiteral("/many.zip");
        QVERIFY(writeZipPackage(path, {{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray declared = withDeclaredMembers(file.readAll(), members);
        QVERIFY(!declared.isEmpty());
        QVERIFY(file.seek(0) && file.write(declared) == declared.size());
        file.close();
        const platform::ZipReader zip(path, platform::sizeLimit::kUpdateArchive);
        QCOMPARE(zip.count(), qint64(2));
    };
}

} // namespace

Q_DECLARE_METATYPE(Reading)

class TestReaderCeilings : public QObject
{
    Q_OBJECT

private slots:
    void hostileInputs_data()
    {
        QTest::addColumn<Reading>("reading");
        QTest::addColumn<QString>("refusal"); // empty: read within the ceiling
        const QString built = QStringLiteral("в прочитанном виде больше допустимого размера");
        QTest::newRow("workbook: a 100 000-character shared string in 200 000 rows")
            << sharedStringInRows(100000, 200000) << built;
        QTest::newRow("workbook: the same string in 100 rows") << sharedStringInRows(100000, 100) << QString();
        QTest::newRow("packet: 3 000 wide fields, 30 000 empty rows") << wideEmptyRows(3000, 30000, false) << built;
        QTest::newRow("packet: the same fields, 100 rows") << wideEmptyRows(3000, 100, false) << QString();
        QTest::newRow("packet: 3 000 wide fields, 30 000 empty detail rows") << wideEmptyRows(3000, 30000, true) << built;
        // Each child element and attribute is found by its name, not against every field.
        QTest::newRow("packet: 60 000 fields, 175 000 unknown children (a 4 MB answer)")
            << manyFieldsAndChildren(60000, 175000) << QString();
        QTest::newRow("rtf tables: 3 million cells") << rtfTableCells(3000000) << built;
        QTest::newRow("rtf tables: 1 000 cells") << rtfTableCells(1000) << QString();
        QTest::newRow("rtf tables: 500 000 runs outside tables") << rtfRunsForTables(500000) << QString();
        QTest::newRow("rtf text: 1 000 000 runs") << rtfText("\\b a\\b0 b", QStringLiteral("ab"), 500000, false)
                                                << QString();
        QTest::newRow("rtf text: 1 000 runs") << rtfText("\\b a\\b0 b", QStringLiteral("ab"), 1000, true) << QString();
        QTest::newRow("rtf text: 1 000 000 paragraphs") << rtfText("a\\par ", QStringLiteral("a\n"), 1000000, false)
                                                        << QString();
        QTest::newRow("rtf text: 1 000 paragraphs") << rtfText("a\\par ", QStringLiteral("a\n"), 1000, true) << QString();
        QTest::newRow("archive: 10 001 members declared") << membersInArchive(10001) << platform::zipio::tooManyMembersText();
        QTest::newRow("archive: 2 members, as declared") << membersInArchive(2) << QString();
    }
    void hostileInputs()
    {
        QFETCH(Reading, reading);
        QFETCH(QString, refusal);
        QTemporaryDir folder;
        try {
            reading(folder.path());
            QVERIFY2(refusal.isEmpty(), "read past the ceiling");
        } catch (const platform::Exception &e) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        }
    }

    // The one rule: text counts twice its length, an item its overhead; nothing is charged past
    // the ceiling, and the message names the input and the ceiling.
    void budget()
    {
        platform::BuildBudget budget(QStringLiteral("Книга \"a.xlsx\""), 100);
        QVERIFY(budget.take(10, 1)); // 52
        QVERIFY(!budget.take(25));   // 50 more would pass 100
        QVERIFY(budget.take(24));    // 48: exactly at the ceiling
        QVERIFY(!budget.take(0, 1));
        QVERIFY(!budget.take(-1));
        QCOMPARE(budget.message(),
                 QStringLiteral("Книга \"a.xlsx\" в прочитанном виде больше допустимого размера (0 МБ)"));
        QVERIFY_THROWS_EXCEPTION(platform::EDataPacketError, budget.keep<platform::EDataPacketError>(1));
    }
};

QTEST_MAIN(TestReaderCeilings)
#include "tst_ReaderCeilings.moc"
