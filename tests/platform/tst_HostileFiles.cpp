// Deeply nested documents and archives that unpack to far more than they weigh, against every
// platform reader of such files: each ends with a clear error, quickly and within its memory.
#include "platform/DataPacket.h"
#include "platform/DocxDocument.h"
#include "platform/MessageCatalogue.h"
#include "platform/ReportEngine.h"
#include "platform/XmlDepth.h"
#include "platform/ZipMember.h"
#include "support/ZipBomb.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// levels elements named name nested in one another, between head and tail.
QByteArray nested(const QByteArray &head, int levels, const QByteArray &open, const QByteArray &close,
                  const QByteArray &tail)
{
    QByteArray xml = head;
    xml.reserve(head.size() + levels * (open.size() + close.size()) + tail.size());
    for (int i = 0; i < levels; ++i)
        xml += open;
    for (int i = 0; i < levels; ++i)
        xml += close;
    return xml + tail;
}

const QByteArray kPacketHead = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                               "<FIELD attrname=\"n\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
                               "<ROWDATA><ROW n=\"1\">";
const QByteArray kPacketTail = "</ROW></ROWDATA></DATAPACKET>";

// count attributes a0="v" a1="v" ... (each value value).
QByteArray attributes(int count, const QByteArray &value = "1")
{
    QByteArray list;
    list.reserve(count * (value.size() + 12));
    for (int i = 0; i < count; ++i)
        list += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return list;
}

QByteArray utf16(const QByteArray &latin1)
{
    const QString text = QString::fromLatin1(latin1);
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A .docx package holding only word/document.xml.
QByteArray docxWith(const QByteArray &documentXml)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_t *content = zip_source_buffer(za, documentXml.constData(), zip_uint64_t(documentXml.size()), 0);
    zip_file_add(za, "word/document.xml", content, 0);
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(target, &st);
    QByteArray bytes(qsizetype(st.size), '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void deepDataPackets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        // Nested field definitions made the reader recurse until the stack ran out.
        QTest::newRow("60 000 nested fields")
            << nested("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>", 60000,
                      "<FIELD attrname=\"u\" fieldtype=\"nested\"><FIELDS>", "</FIELDS></FIELD>",
                      "</FIELDS></METADATA><ROWDATA/></DATAPACKET>");
        QTest::newRow("200 000 unknown elements") << nested(kPacketHead, 200000, "<x>", "</x>", kPacketTail);
        QTest::newRow("unclosed") << nested(kPacketHead, 100000, "<x>", "", "");
    }
    void deepDataPackets()
    {
        QFETCH(QByteArray, packet);
        try {
            platform::readDataPacket(packet);
            QFAIL("a packet nested that deep was read");
        } catch (const platform::EDataPacketError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("вложенность XML глубже 256 уровней")), qPrintable(e.message()));
        }
    }

    void packetWithinTheBoundReads()
    {
        const platform::DataPacket packet = platform::readDataPacket(nested(kPacketHead, 200, "<x>", "</x>", kPacketTail));
        QCOMPARE(packet.rows.size(), 1);
    }

    void domDocuments()
    {
        QDomDocument document;
        QString error;
        int line = 0;
        const QByteArray deep = nested("<?xml version=\"1.0\"?>\n<a>", 60000, "<b>", "</b>", "</a>");
        QVERIFY(!platform::setXmlContent(document, deep, &error, &line));
        QVERIFY2(error.contains(QStringLiteral("глубже 256")), qPrintable(error));
        QCOMPARE(line, 2);
        QVERIFY(document.documentElement().isNull());
        QVERIFY(!platform::setXmlContent(document, QString::fromLatin1(deep), &error));
        // Within the bound, and a document that is not well-formed, are the parser's as before.
        QVERIFY(platform::setXmlContent(document, nested("<a>", 255, "<b>", "</b>", "</a>")));
        QVERIFY(!platform::setXmlContent(document, QByteArray("<a><b></a>"), &error));
        QVERIFY(!error.contains(QStringLiteral("глубже")));
    }

    // Qt's reader compares every attribute of an element with all the ones before it: a million
    // attributes took about an hour. These run in well under a second when the bound is checked
    // before Qt parses the tag.
    void manyAttributes_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("refused");
        const QByteArray million = attributes(1000000);
        QTest::newRow("a million") << "<a" + million + "/>" << true;
        QTest::newRow("a million, in UTF-16") << utf16("<a" + million + "/>") << true;
        QTest::newRow("values holding '>' and quotes")
            << "<a x=\">\" y='\">'" + million + "/>" << true;
        // A literal that a naive scan would take for a comment start must not hide the tag after it.
        QTest::newRow("after a declaration holding '<!--'")
            << "<!DOCTYPE r [<!ENTITY e \"<b><!--\">]><r><a" + million + "/></r><!-- -->" << true;
        QTest::newRow("the bound itself") << "<a" + attributes(1024) + "/>" << false;
        QTest::newRow("many elements of few attributes")
            << "<r>" + QByteArray("<a" + attributes(600) + "/>").repeated(20) + "</r>" << false;
        QTest::newRow("'=' in text and quoted values") << "<r x=\"" + QByteArray(5000, '=') + "\">" + QByteArray(5000, '=') + "</r>"
                                                       << false;
    }
    void manyAttributes()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, refused);
        const QString error = platform::xmlDepthError(xml);
        QCOMPARE(error.contains(QStringLiteral("больше 1024 атрибутов")), refused);
        QDomDocument document;
        QString domError;
        QCOMPARE(platform::setXmlContent(document, xml, &domError), !refused);
        if (refused)
            QCOMPARE(domError, error);
    }

    void manyAttributesInReaders()
    {
        try {
            platform::readDataPacket(kPacketHead + "</ROW><ROW" + attributes(1000000) + ">" + kPacketTail);
            QFAIL("a row of a million attributes was read");
        } catch (const platform::EDataPacketError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("больше 1024 атрибутов")), qPrintable(e.message()));
        }
        // A stream reader's file is scanned in chunks and left at its start.
        QByteArray file = "<a" + attributes(1000000) + "/>";
        QBuffer device(&file);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(platform::xmlAttributeError(device).contains(QStringLiteral("(строка 1)")));
        QCOMPARE(device.pos(), 0);
        QByteArray fine = "<a x=\"1\">\n<b" + attributes(1000) + "/></a>";
        QBuffer fineDevice(&fine);
        QVERIFY(fineDevice.open(QIODevice::ReadOnly));
        QCOMPARE(platform::xmlAttributeError(fineDevice), QString());
    }

    void otherReaders()
    {
        const QByteArray deep = nested("<messages><message id=\"1\">", 100000, "<b>", "</b>", "</message></messages>");
        QTemporaryDir dir;
        writeAll(dir.filePath(QStringLiteral("messages.xml")), deep);
        QCOMPARE(platform::lookupMessage(dir.filePath(QStringLiteral("messages.xml")), 1), QString());

        platform::Report report;
        QVERIFY_THROWS_EXCEPTION(platform::EReportError,
                                 report.loadFromXml(nested("<report>", 100000, "<page>", "</page>", "</report>")));

        platform::DocxDocument docx;
        QVERIFY_THROWS_EXCEPTION(platform::EDocxError,
                                 docx.loadFromBytes(docxWith(nested("<w:document xmlns:w=\"w\"><w:body>", 60000,
                                                                    "<w:tbl>", "</w:tbl>", "</w:body></w:document>"))));
    }

    // A member is refused by its declared size before anything is allocated, and by its true
    // size when the declared one lies; nothing is unpacked past the bound either way.
    void zipBombs_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        QTest::newRow("1 GiB of zeros, declared") << zipOfZeros("k.cod", 1024ull * 1024 * 1024)
                                                  << platform::sizeLimit::kDataFile << "больше допустимого размера (256 МБ)";
        QTest::newRow("about 4 GiB declared") << zipOfZeros("k.cod", 4095ull * 1024 * 1024)
                                              << platform::sizeLimit::kUpdateArchive << "больше допустимого размера (1024 МБ)";
        // The size that lies is named as the fault (libzip's own text for it is "No error").
        QTest::newRow("64 MiB declared as 1000 bytes") << zipOfZeros("k.cod", 64ull * 1024 * 1024, 1000)
                                                       << platform::sizeLimit::kDataFile
                                                       << "файл k.cod распаковывается в большее число байт, чем указано в архиве (1000 байт)";
        QTest::newRow("1 MiB declared as 2 MiB") << zipOfZeros("k.cod", 1024 * 1024, 2 * 1024 * 1024)
                                                 << platform::sizeLimit::kDataFile
                                                 << "файл k.cod распаковывается в меньшее число байт, чем указано в архиве (2097152 байт)";
    }
    void zipBombs()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("k.zip"));
        writeAll(path, archive);
        try {
            platform::readZipMember(path, QStringLiteral("K.COD"), QByteArray(), limit);
            QFAIL("the member was read");
        } catch (const platform::EZipError &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1String("No error")), qPrintable(e.message()));
        }
    }

    void wordDocumentBomb()
    {
        platform::DocxDocument docx;
        try {
            docx.loadFromBytes(zipOfZeros("word/document.xml", 1024ull * 1024 * 1024), QStringLiteral("bomb.docx"));
            QFAIL("the document was read");
        } catch (const platform::EDocxError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("больше допустимого размера")), qPrintable(e.message()));
        }
    }
};

QTEST_MAIN(TestHostileFiles)
#include "tst_HostileFiles.moc"
