#include "platform/OfficeConverter.h"
#include "platform/XlsxWorkbook.h"

#include "support/OfficeTestFiles.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kContentTypes = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
const QByteArray kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"Лист\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const QByteArray kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"/xl/worksheets/one.xml\"/></Relationships>";
const QByteArray kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>plain</t></si>"
    "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r><rPh><t>phonetic</t></rPh></si></sst>";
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
        QCOMPARE(book.cellText("Лист", 2, 27), QStringLiteral("2"));
        QCOMPARE(book.cellText("Лист", 1, 4), QString()); // shared index out of range
        QCOMPARE(book.cellText("Лист", 5, 5), QString());
        QVERIFY_THROWS_EXCEPTION(platform::EXlsxError, book.cellText("Нет", 1, 1));
    }

    void unusableFiles()
    {
        QTemporaryDir dir;
        const QString legacy = dir.filePath("old.xls");
        QVERIFY(writeTestFile(legacy, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(100, '\0')));
        const QString broken = dir.filePath("broken.xlsx");
        QVERIFY(writeZipPackage(broken, {{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/_rels/workbook.xml.rels", kRels}}));
        for (const QString &path : {legacy, broken, dir.filePath("none.xlsx")}) {
            platform::XlsxWorkbook book;
            QVERIFY_THROWS_EXCEPTION(platform::EXlsxError, book.load(path));
        }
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
        QVERIFY(timer.elapsed() < 10000);
        platform::setOfficeConverterProgram(fakeConverter(dir, "exit 0"));
        QVERIFY_THROWS_EXCEPTION(platform::EOfficeConvertError, platform::convertOfficeFile(source, "docx"));
        // A converter that writes its result where it was asked to.
        platform::setOfficeConverterProgram(fakeConverter(dir, "for a; do last=$a; done\n"
                                                               "out=$(dirname \"$last\")/out\n"
                                                               "echo converted > \"$out/source.docx\""));
        QCOMPARE(platform::convertOfficeFile(source, "docx"), QByteArray("converted\n"));
        platform::setOfficeConverterProgram(QString());
    }
};

QTEST_GUILESS_MAIN(TestXlsxWorkbook)
#include "tst_XlsxWorkbook.moc"
