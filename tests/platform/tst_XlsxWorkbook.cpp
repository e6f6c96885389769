/*
 * Checks XlsxWorkbook on packages built on the spot, and convertOfficeFile with shell scripts in
 * place of the office program. A workbook is read by following each sheet's r:id through the
 * relationships to its part, and cells of type "s" through their index into the shared strings;
 * cut, missing and oversized parts are tried as well. The converter tests set the program for
 * later calls and clear it at the end, since their scripts vanish with the temporary folder.
 */
#include "platform/OfficeConverter.h"
#include "platform/XlsxWorkbook.h"

#include "support/OfficeTestFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QByteArray kContentTypes = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
const QByteArray kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"Лист\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// This target starts with a slash and so counts from the package root; others below, such as
// worksheets/s.xml, are relative to xl/.
const QByteArray kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"/xl/worksheets/one.xml\"/></Relationships>";
// String 1 consists of two runs, "ri" and "ch", that join to "rich"; the phonetic text is a
// reading aid and must stay out.
const QByteArray kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>plain</t></si>"
    "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r><rPh><t>phonetic</t></rPh></si></sst>";
// A1 points at shared string 1 and D1 at 99, which does not exist. AA2 has a formula with its
// stored result 2, and its reference puts it in row 2 although the row element says 1. One cell
// has no reference at all.
const QByteArray kSheet =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
    "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"AA2\"><f>1+1</f><v>2</v></c><c t=\"s\"><v>0</v></c>"
    "<c r=\"D1\" t=\"s\"><v>99</v></c></row></sheetData></worksheet>";

// A stand-in for the office suite: a shell script.
QString fakeConverter(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath("soffice");
    writeTestFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A book of the sheets (name, part) with the parts (name, XML), and shared strings when given.
QString book(const QTemporaryDir &dir, const QList<QPair<QString, QString>> &sheets,
             const QList<QPair<QString, QByteArray>> &parts, const QByteArray &shared = QByteArray())
{
    // The elements have no namespace and r: is bound to a made-up one, so these books load only
    // while the reader does not insist on the real ones.
    QByteArray workbook = "<workbook xmlns:r=\"r\"><sheets>";
    QByteArray rels = "<Relationships>";
    for (int i = 0; i < sheets.size(); ++i) {
        workbook += QStringLiteral("<sheet name=\"%1\" r:id=\"rId%2\"/>").arg(sheets[i].first).arg(i).toUtf8();
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Target=\"%2\"/>").arg(i).arg(sheets[i].second).toUtf8();
    }
    QList<QPair<QString, QByteArray>> members{{"xl/workbook.xml", workbook + "</sheets></workbook>"},
                                              {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"}};
    // A null array means no shared strings part at all; an empty but non-null one would still be
    // written.
    if (!shared.isNull())
        members.append({"xl/sharedStrings.xml", shared});
    const QString path = dir.filePath("book.xlsx");
    return writeZipPackage(path, members + parts) ? path : QString();
}

QString loadFailure(const QString &path)
{
    // An empty result means that the file loaded. Exceptions of other types pass through and fail
    // the test.
    try {
        platform::XlsxWorkbook book;
        book.load(path);
    } catch (const platform::EXlsxError &e) {
        return e.message();
    }
    return QString();
}

// True while the process runs (a zombie waiting for its parent has ended).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line looks like "12 (sh) Z 1", and the name in brackets may itself hold spaces or
    // brackets. The state letter is therefore taken two places after the last closing bracket.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

class TestXlsxWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void cells()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        QVERIFY(writeZipPackage(path, {{"[Content_Types].xml", kContentTypes},
                                       {"xl/workbook.xml", kWorkbook},
                                       {"xl/_rels/workbook.xml.rels", kRels},
                                       {"xl/sharedStrings.xml", kShared},
                                       {"xl/worksheets/one.xml", kSheet}}));
        platform::XlsxWorkbook book;
        book.load(path);
        QCOMPARE(book.sheetNames(), QStringList("Лист"));
        QCOMPARE(book.cellText("Лист", 1, 1), QStringLiteral("rich"));
        QCOMPARE(book.cellText("Лист", 1, 2), QStringLiteral("inline"));
        QCOMPARE(book.cellText("Лист", 1, 3), QStringLiteral("TRUE"));
        // Rows and columns count from 1, and AA is column 1 * 26 + 1 = 27.
        QCOMPARE(book.cellText("Лист", 2, 27), QStringLiteral("2"));
        QCOMPARE(book.cellText("Лист", 1, 4), QString()); // shared index out of range
        QCOMPARE(book.cellText("Лист", 5, 5), QString());
        QVERIFY_THROWS_EXCEPTION(platform::EXlsxError, book.cellText("Нет", 1, 1));
    }

    void withoutSharedStrings()
    {
        QTemporaryDir dir;
        const QString path = book(dir, {{"Лист", "/xl/worksheets/one.xml"}},
                                  {{"xl/worksheets/one.xml", "<worksheet><sheetData><row><c r=\"A1\"><v>5</v></c>"
                                                             "<c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}});
        platform::XlsxWorkbook workbook;
        workbook.load(path);
        QCOMPARE(workbook.cellText("Лист", 1, 1), QStringLiteral("5"));
        // Index 0 has no list to point into, which gives empty text rather than a failed load.
        QCOMPARE(workbook.cellText("Лист", 1, 2), QString());
    }

    void unusableFiles()
    {
        QTemporaryDir dir;
        const QString legacy = dir.filePath("old.xls");
        QVERIFY(writeTestFile(legacy, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(100, '\0')));
        const QString broken = dir.filePath("broken.xlsx");
        // The workbook XML stops before its closing tags, so this package opens as a zip but fails
        // in parsing.
        QVERIFY(writeZipPackage(broken, {{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/_rels/workbook.xml.rels", kRels}}));
        for (const QString &path : {legacy, broken, dir.filePath("none.xlsx")}) {
            platform::XlsxWorkbook book;
            QVERIFY_THROWS_EXCEPTION(platform::EXlsxError, book.load(path));
        }
    }

    // The shared strings are optional; a part named by many sheets is read once (twenty readings
    // of it would pass what one import may unpack).
    void partsReadOnce()
    {
        QTemporaryDir dir;
        QByteArray sheet = "<worksheet><sheetData><row><c r=\"A1\" t=\"inlineStr\"><is><t>в строке</t></is></c>"
                           "<c r=\"B1\"><v>7</v></c></row>";
        // The repeated row is 32 bytes long, so this adds 262144 rows or 8 MiB; twenty readings
        // would come to 160 MiB. Neither the row nor its cell has a reference.
        sheet += QByteArray("<row><c t=\"n\"><v>1</v></c></row>").repeated(8 * 1024 * 1024 / 32);
        sheet += "</sheetData></worksheet>";
        QList<QPair<QString, QString>> sheets;
        for (int i = 0; i < 20; ++i)
            sheets.append({QStringLiteral("Лист%1").arg(i), QStringLiteral("worksheets/s.xml")});
        const QString path = book(dir, sheets, {{"xl/worksheets/s.xml", sheet}});
        platform::XlsxWorkbook workbook;
        workbook.load(path);
        QCOMPARE(workbook.sheetNames().size(), 20);
        QCOMPARE(workbook.cellText("Лист19", 1, 1), QStringLiteral("в строке"));
        QCOMPARE(workbook.cellText("Лист0", 1, 2), QStringLiteral("7"));
    }

    void bounds_data()
    {
        QTest::addColumn<QByteArray>("shared");
        QTest::addColumn<QString>("message");
        // The 2200000 empty items are just 11 MB of XML; it is the list built from them that must
        // hit the bound.
        QTest::newRow("shared strings building past the bound")
            << "<sst>" + QByteArray("<si/>").repeated(2200000) + "</sst>" << "в прочитанном виде больше допустимого размера";
        QTest::newRow("shared strings cut short") << QByteArray("<sst><si><t>a</t>") << "ошибка XML";
        // These elements are not closed either, so the depth has to be noticed as they open,
        // before the end of the data gives an ordinary XML error.
        QTest::newRow("too deep") << "<sst>" + QByteArray("<si>").repeated(300) + "</sst>" << "глубже 256";
    }
    void bounds()
    {
        QFETCH(QByteArray, shared);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The sheet is empty, so the failure has to come from the shared strings.
        const QString path = book(dir, {{"Лист", "worksheets/s.xml"}}, {{"xl/worksheets/s.xml", "<worksheet/>"}}, shared);
        const QString error = loadFailure(path);
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // The converter runs in its own process group, all of which ends at its time limit, before
    // its private folder is removed; nothing it started lives on to re-create the folder.
    void converterGroupEnds()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("old.doc");
        QVERIFY(writeTestFile(source, "x"));
        const QString report = dir.filePath("report");
        // The background loop ignores SIGTERM and keeps making a folder in the script's working
        // directory, so a polite request does not end it; it takes SIGKILL. Its process id and
        // that directory go to the report, which lies in the test's own folder and can be read
        // afterwards. exec turns the script itself into a sleep that far outlasts the limit of
        // 1000 ms.
        platform::setOfficeConverterProgram(fakeConverter(
            dir, QStringLiteral("work=$(pwd)\n"
                                "(trap '' TERM; while :; do mkdir -p \"$work/profile\"; sleep 0.05; done) &\n"
                                "echo \"$! $work\" > '%1'\n"
                                "exec sleep 600")
                     .arg(report)
                     .toUtf8()));
        QVERIFY_THROWS_EXCEPTION(platform::EOfficeConvertError, platform::convertOfficeFile(source, "docx", 1000));
        platform::setOfficeConverterProgram(QString());
        const QList<QByteArray> started = readTestFile(report).trimmed().split(' ');
        QCOMPARE(started.size(), 2);
        QVERIFY(!running(started.at(0).toLongLong()));
        QVERIFY(!QDir(QString::fromLocal8Bit(started.at(1))).exists());
    }

    // The converter is bounded in time and its failure is told, not taken as an empty file.
    void converterFailures()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("old.doc");
        QVERIFY(writeTestFile(source, "x"));
        platform::setOfficeConverterProgram(fakeConverter(dir, "exec sleep 20"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(platform::EOfficeConvertError, platform::convertOfficeFile(source, "docx", 300));
        // The limit is 300 ms and the script sleeps for 20 s. Staying under 10 s shows that the
        // call did not wait for the script, with room for a slow machine.
        QVERIFY(timer.elapsed() < 10000);
        // Exit code 0 without an output file must count as a failure too.
        platform::setOfficeConverterProgram(fakeConverter(dir, "exit 0"));
        QVERIFY_THROWS_EXCEPTION(platform::EOfficeConvertError, platform::convertOfficeFile(source, "docx"));
        // A converter that writes its result where it was asked to.
        platform::setOfficeConverterProgram(fakeConverter(dir, "for a; do last=$a; done\n"
                                                               "out=$(dirname \"$last\")/out\n"
                                                               "echo converted > \"$out/source.docx\""));
        // The script takes its last argument as the input file and writes into the folder "out"
        // beside it. The result is picked up as source.docx although the file given was old.doc,
        // so its name does not follow the caller's file. The line feed comes from echo.
        QCOMPARE(platform::convertOfficeFile(source, "docx"), QByteArray("converted\n"));
        platform::setOfficeConverterProgram(QString());
    }
};

QTEST_GUILESS_MAIN(TestXlsxWorkbook)
#include "tst_XlsxWorkbook.moc"
