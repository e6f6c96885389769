#include "platform/DocxDocument.h"
#include "platform/DocxTemplate.h"
#include "platform/ZipMember.h"

#include "support/OfficeTestFiles.h"
#include "support/TestFiles.h"
#include "support/ZipBomb.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Tables = QList<QList<QStringList>>;

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const QByteArray kOpen = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>";
const QByteArray kClose = "</w:body></w:document>";

QByteArray cell(const QByteArray &inner)
{
    return "<w:tc><w:tcPr><w:tcW w:w=\"100\"/></w:tcPr>" + inner + "</w:tc>";
}

QByteArray run(const QByteArray &text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

QByteArray docx(const QByteArray &documentXml, const QList<QPair<QString, QByteArray>> &more = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.docx"));
    QList<QPair<QString, QByteArray>> members{{QStringLiteral("[Content_Types].xml"), "<Types/>"}};
    if (!documentXml.isNull())
        members.append({QStringLiteral("word/document.xml"), documentXml});
    members += more;
    return writeZipPackage(path, members) ? readTestFile(path) : QByteArray();
}

Tables read(const QByteArray &package)
{
    platform::DocxDocument doc;
    doc.loadFromBytes(package, QStringLiteral("d.docx"));
    Tables tables;
    for (int t = 1; t <= doc.tableCount(); ++t)
        tables.append(doc.table(t));
    return tables;
}

QString failure(const QByteArray &package)
{
    try {
        read(package);
    } catch (const platform::EDocxError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestDocxDocument : public QObject
{
    Q_OBJECT

private slots:
    void cellTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Tables>("tables");
        QTest::newRow("paragraphs, breaks and tabs")
            << QByteArray("<w:tbl><w:tr>" + cell(run("a") + run("b")) +
                          cell("<w:p><w:r><w:t>x</w:t><w:br/><w:t>y</w:t><w:cr/><w:tab/><w:t>z</w:t></w:r></w:p>") +
                          "</w:tr></w:tbl>")
            << Tables{{{"a\nb", "x\ny\n\tz"}}};
        QTest::newRow("properties and other namespaces give no text")
            << QByteArray("<w:tbl><w:tblPr><w:tblW w:w=\"0\"/></w:tblPr><w:tr><w:trPr/>" +
                          cell("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"100\"/></w:tabs></w:pPr>"
                               "<w:r><w:rPr><w:b/></w:rPr><w:t>kept</w:t></w:r>"
                               "<mc:AlternateContent><w:r><w:t>skipped</w:t></w:r></mc:AlternateContent></w:p>") +
                          "</w:tr></w:tbl>")
            << Tables{{{"kept"}}};
        QTest::newRow("a nested table is text of its cell, not a table")
            << QByteArray("<w:p/><w:tbl><w:tr>" + cell(run("out") + "<w:tbl><w:tr>" + cell(run("in")) + "</w:tr></w:tbl>") +
                          "</w:tr></w:tbl><w:tbl><w:tr>" + cell(run("second")) + "</w:tr><w:tr/></w:tbl>")
            << Tables{{{"out\nin"}}, {{"second"}, {}}};
        QTest::newRow("references, character data and an empty cell")
            << QByteArray("<w:tbl><w:tr>" + cell(run("&lt;a&amp;b&gt; &#1046;<![CDATA[<c>]]>")) + cell("") +
                          "<w:tc/></w:tr></w:tbl>")
            << Tables{{{"<a&b> Ж<c>", "", ""}}};
        QTest::newRow("no tables") << QByteArray("<w:p/>") << Tables{};
    }
    void cellTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(Tables, tables);
        QCOMPARE(read(docx(kDeclaration + kOpen + body + kClose)), tables);
    }

    void defaultNamespace()
    {
        const QByteArray xml = "<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><body>"
                               "<tbl><tr><tc><p><r><t>plain</t></r></p></tc></tr></tbl></body></document>";
        QCOMPARE(read(docx(xml)), (Tables{{{"plain"}}}));
    }

    void unusable_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("message");
        const QByteArray table = "<w:tbl><w:tr>" + cell(run("a")) + "</w:tr></w:tbl>";
        QTest::newRow("legacy .doc") << QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(500, '\0')
                                     << "старого формата";
        QTest::newRow("no zip") << QByteArray("plain text") << "не читается";
        QTest::newRow("no main document") << docx(QByteArray()) << "нет основного документа";
        QTest::newRow("bad XML") << docx(kOpen + table + "</w:body>") << "ошибка XML";
        QTest::newRow("cut short") << docx(kOpen + table) << "ошибка XML";
        QTest::newRow("undeclared prefix") << docx("<x:document><x:body/></x:document>") << "ошибка XML";
        QTest::newRow("deeper than the bound")
            << docx(kOpen + QByteArray("<w:tbl>").repeated(300) + QByteArray("</w:tbl>").repeated(300) + kClose)
            << "глубже 256";
        QTest::newRow("unpacks past its bound") << zipOfZeros("word/document.xml", 256ull * 1024 * 1024)
                                                << "больше допустимого размера (128 МБ)";
        QTest::newRow("unpacks past its bound, declared small")
            << zipOfZeros("word/document.xml", 256ull * 1024 * 1024, 1000) << "word/document.xml";
        // About 15 MB of XML that would become millions of empty cells.
        QTest::newRow("builds past its bound")
            << docx(kOpen + "<w:tbl><w:tr>" + QByteArray("<w:tc/>").repeated(2200000) + "</w:tr></w:tbl>" + kClose)
            << "в прочитанном виде больше допустимого размера (64 МБ)";
        QList<QPair<QString, QByteArray>> many;
        for (int i = 0; i < 10001; ++i)
            many.append({QStringLiteral("m%1").arg(i), QByteArray()});
        QTest::newRow("too many members") << docx(kOpen + kClose, many) << "больше 10000 файлов";
    }
    void unusable()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, message);
        const QString error = failure(package);
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void progressCountsRows()
    {
        QList<int> counts;
        platform::DocxDocument doc;
        doc.setProgress([&counts](int rows) { counts.append(rows); });
        doc.loadFromBytes(docx(kOpen + "<w:tbl><w:tr/><w:tr/></w:tbl><w:tbl><w:tr/></w:tbl>" + kClose));
        QCOMPARE(counts, (QList<int>{1, 2, 3}));
    }

    void cellOutOfRange()
    {
        platform::DocxDocument doc;
        doc.loadFromBytes(docx(kOpen + "<w:tbl><w:tr>" + cell(run("a")) + "</w:tr></w:tbl>" + kClose));
        QCOMPARE(doc.cellText(1, 1, 1), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.cellText(1, 1, 2));
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.cellText(1, 2, 1));
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.cellText(2, 1, 1));
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.table(0));
    }

    // The template keeps its cells' formats; added rows take the shape of the table's last row at
    // the first one added, go after the rows the template keeps, and their texts are escaped.
    void templateFilled()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("t.docx"));
        const QByteArray formatted = "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr></w:r></w:p>";
        const QByteArray xml = kDeclaration + kOpen + "<w:tbl><w:tr>" + cell(formatted) + "</w:tr><w:tr>" +
                               cell(run("old")) + "</w:tr></w:tbl><w:p/><w:tbl><w:tblPr/><w:tr>" + cell(run("head")) +
                               cell(run("")) + "</w:tr><w:tr>" + cell(formatted) + cell(run("blank")) +
                               "</w:tr></w:tbl>" + kClose;
        QVERIFY(writeZipPackage(source, {{"[Content_Types].xml", "<Types/>"},
                                         {"word/document.xml", xml},
                                         {"word/styles.xml", "<styles>kept</styles>"}}));
        platform::DocxTemplate doc;
        doc.load(source);
        doc.setCellText(1, 1, 1, QStringLiteral("Палата"));
        doc.setCellText(1, 2, 1, QString());
        doc.appendRow(2, {QStringLiteral("a<b>&c"), QStringLiteral("line 1\r\nline 2\rline 3")});
        doc.appendRow(2, {QString("bell\x07 gone"), QStringLiteral("only")});
        doc.appendRow(2, {QStringLiteral("short row")});
        doc.deleteRow(2, 2);
        QCOMPARE(doc.appendedRows(2), 3);
        QCOMPARE(doc.appendedRows(1), 0);
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.appendRow(3, {}));
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError, doc.setCellText(1, 3, 1, "x"));
        const QString target = dir.filePath(QStringLiteral("out.docx"));
        doc.save(target);

        platform::DocxDocument out;
        out.load(target);
        QCOMPARE(out.table(1), (QList<QStringList>{{"Палата"}, {""}}));
        QCOMPARE(out.table(2), (QList<QStringList>{{"head", ""},
                                                   {"a<b>&c", "line 1\nline 2\nline 3"},
                                                   {"bell gone", "only"},
                                                   {"short row", ""}}));
        const QByteArray written = platform::readZipMember(target, QStringLiteral("word/document.xml"), QByteArray());
        // The first run's format and the paragraph's properties stay in filled and added cells.
        QCOMPARE(written.count("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">"), 4);
        QCOMPARE(written.count("<w:jc w:val=\"center\"/>"), 4);
        QVERIFY(!written.contains("pelmaro"));
        QCOMPARE(platform::readZipMember(target, QStringLiteral("word/styles.xml"), QByteArray()),
                 QByteArray("<styles>kept</styles>"));
    }
};

QTEST_GUILESS_MAIN(TestDocxDocument)
#include "tst_DocxDocument.moc"
