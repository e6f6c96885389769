/*
 * Tests how ClientDataSet writes its records as an XML DATAPACKET and reads them back. Several
 * tests fill a dataset, save it to bytes, look for exact pieces of the text, then load the bytes
 * into a second dataset and compare. Others load packets from fixture files or deliberately broken
 * ones, where the load has to raise platform::Exception and leave the dataset closed. Saving again
 * what was loaded must give the same bytes, so a change to the writer's attribute order or number
 * format shows up here.
 */
#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"
#include "platform/DataPacket.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace platform;

namespace {

QByteArray readFixture(const QString &name)
{
    QFile file(fixturePath(name));
    // qFatal ends the whole test program, so an unreadable fixture cannot pass for an empty
    // packet, which is an input of its own in the damaged packet rows.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QByteArray allBytes()
{
    // The 256 values include zero, control characters and bytes that are not valid UTF-8, so a
    // blob holding them survives only if the packet encodes it.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// A workstation-like dataset: settings with nested users.
QList<FieldDef> settingsFields()
{
    // nestedPacketLayoutAndVer checks these sizes as WIDTH values in the packet, and the damaged
    // packet test checks that the four outer names outlive a failed load. Changing a name, size or
    // the order here means changing the expected text there.
    return {
        FieldDef(QStringLiteral("ReferMin"), FieldType::Integer),
        FieldDef(QStringLiteral("ArchPatch"), FieldType::String, 256),
        FieldDef(QStringLiteral("beginSave"), FieldType::Boolean),
        FieldDef::nested(QStringLiteral("u"),
                         {FieldDef(QStringLiteral("id"), FieldType::AutoInc),
                          FieldDef(QStringLiteral("UserName"), FieldType::WideString, 64),
                          FieldDef(QStringLiteral("Password"), FieldType::Blob, 32)}),
    };
}

} // namespace

// Lets FieldDef be a column of a test data table, whose values Qt stores by meta type. The macro
// has to stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(platform::FieldDef)

class TestDataPacket : public QObject
{
    Q_OBJECT
private slots:
    // Every field type survives save and load with its value, its null and the packet's bytes.
    void roundTripOfEveryType_data()
    {
        QTest::addColumn<FieldDef>("def");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("attribute"); // the value's text in the packet; empty: not checked

        const QString cyr = QStringLiteral("Торгово-промышленная палата «РФ» №1");
        const QString wide = QStringLiteral("Ünïcødé 中文 ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" Ё");
        // A null QString in the last column skips the text check, so for this row only the value
        // read back and the repeated bytes count.
        QTest::newRow("string cyrillic") << FieldDef("f", FieldType::String, 64) << QVariant(cyr) << QString();
        QTest::newRow("string empty") << FieldDef("f", FieldType::String, 8) << QVariant(QString("")) << QString();
        // Raw quotes, ampersands and angle brackets would break the attribute, and an XML reader
        // turns a raw tab inside an attribute into a space, so these characters have to be escaped
        // to come back.
        QTest::newRow("string quotes and markup") << FieldDef("f", FieldType::String, 64)
                                                  << QVariant(QStringLiteral("a\"b'<c>&d\te")) << QString();
        QTest::newRow("wide unicode") << FieldDef("f", FieldType::WideString, 64) << QVariant(wide) << QString();
        // XML readers turn raw line breaks in attributes into spaces. Both "\r\n" and a lone "\n"
        // have to return exactly as they were set.
        QTest::newRow("wide with line breaks") << FieldDef("f", FieldType::WideString, 64)
                                               << QVariant(QStringLiteral("one\r\ntwo\nthree")) << QString();
        QTest::newRow("i2 min") << FieldDef("f", FieldType::SmallInt) << QVariant(-32768) << QString("-32768");
        QTest::newRow("i4 max") << FieldDef("f", FieldType::Integer) << QVariant(2147483647) << QString("2147483647");
        QTest::newRow("autoinc") << FieldDef("f", FieldType::AutoInc) << QVariant(41) << QString("41");
        QTest::newRow("boolean true") << FieldDef("f", FieldType::Boolean) << QVariant(true) << QString("TRUE");
        QTest::newRow("boolean false") << FieldDef("f", FieldType::Boolean) << QVariant(false) << QString("FALSE");
        // 0.1 has no exact binary form, yet the packet must hold the short text "0.1" and not a
        // longer run of digits.
        QTest::newRow("r8 fraction") << FieldDef("f", FieldType::Float) << QVariant(0.1) << QString("0.1");
        QTest::newRow("r8 negative") << FieldDef("f", FieldType::Float) << QVariant(-1234.5) << QString("-1234.5");
        QTest::newRow("r8 large") << FieldDef("f", FieldType::Float) << QVariant(1.5e20) << QString();
        QTest::newRow("date") << FieldDef("f", FieldType::Date) << QVariant(QDate(2024, 2, 29)) << QString("20240229");
        // The milliseconds follow the seconds as three digits without a separator, so 9 seconds
        // and 45 ms become "09045". Without the padding zero, 45 ms could not be told from 450 ms.
        QTest::newRow("time") << FieldDef("f", FieldType::Time) << QVariant(QTime(7, 5, 9, 45)) << QString("07:05:09045");
        QTest::newRow("dateTime") << FieldDef("f", FieldType::DateTime)
                                  << QVariant(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 999)))
                                  << QString("20231231T23:59:58999");
        QTest::newRow("blob binary") << FieldDef("f", FieldType::Blob) << QVariant(allBytes()) << QString();
        // QString("") is empty but not null, so f="" is really looked for. An empty blob is thus
        // written as an empty attribute, apart from a null one.
        QTest::newRow("blob empty") << FieldDef("f", FieldType::Blob) << QVariant(QByteArray("")) << QString("");
        // The value of a Memo field is a byte array in code page 1251, so the text is converted
        // before it is set.
        QTest::newRow("memo text") << FieldDef("f", FieldType::Memo) << QVariant(toCp1251(cyr + "\r\nstroka 2"))
                                   << QString();
        // The bytes are UTF-16 with the low byte first: 41 00 is A, 42 00 is B and 2F 04 is
        // U+042F. The length 6 has to be given because the literal contains zero bytes.
        QTest::newRow("widememo text") << FieldDef("f", FieldType::WideMemo)
                                       << QVariant(QByteArray("A\0B\0\x2F\x04", 6)) << QString("AB\u042F");
        FieldDef unknown("f", FieldType::Unknown);
        // The type name travels with the definition, because FieldType::Unknown alone does not say
        // what to write as fieldtype.
        unknown.typeName = QStringLiteral("i8");
        QTest::newRow("unknown kept as text") << unknown << QVariant(QString("12345678901234")) << QString("12345678901234");
    }
    void roundTripOfEveryType()
    {
        QFETCH(FieldDef, def);
        QFETCH(QVariant, value);
        QFETCH(QString, attribute);

        ClientDataSet ds;
        // The field under test stands second, at index 1. The first field n is set in both
        // records, so the record with the null still has a value of its own.
        ds.setFieldDefs({FieldDef("n", FieldType::Integer), def});
        ds.createDataSet();
        ds.append();
        ds.setValue("n", 1);
        // An AutoInc field is read-only, so the row that stores 41 needs the lock lifted before
        // setValue. For the other types the call changes nothing that matters here.
        ds.field(1).setReadOnly(false);
        ds.setValue(1, value);
        ds.post();
        ds.append();
        ds.setValue("n", 2); // the field stays null
        ds.post();
        const QByteArray xml = ds.saveToByteArray();

        // The name is part of the search, so the date row looks for f="20240229" and a match
        // elsewhere in the packet does not count.
        if (!attribute.isNull())
            QVERIFY2(xml.contains(QStringLiteral("f=\"%1\"").arg(attribute).toUtf8()), xml.constData());

        ClientDataSet back;
        back.loadFromByteArray(xml);
        QCOMPARE(back.recordCount(), 2);
        QCOMPARE(back.field(1).type(), def.type);
        back.first();
        QCOMPARE(back.value(1), value);
        // Two QVariants of different number types can compare equal, so the type is checked
        // separately from the value.
        QCOMPARE(back.value(1).metaType(), value.metaType());
        back.next();
        if (def.type == FieldType::AutoInc)
            QCOMPARE(back.value(1), QVariant(42)); // numbered on from the highest value
        else
            QVERIFY(back.field(1).isNull());
        // Writing what was read gives the same bytes.
        QCOMPARE(back.saveToByteArray(), xml);
    }

    void memoTextIsWrittenAsItsText()
    {
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef("m", FieldType::Memo), FieldDef("w", FieldType::WideMemo)});
        ds.createDataSet();
        // Both fields get a QString here, while the type table sets byte arrays. The packet has to
        // show readable text either way, although the fieldtype is bin.hex.
        ds.append();
        ds.setValue("m", QStringLiteral("Строка\nдва"));
        ds.setValue("w", QStringLiteral("Ж"));
        ds.post();
        const QString xml = QString::fromUtf8(ds.saveToByteArray());
        // The line break is written as a character reference, since a raw one would be read back
        // as a space.
        QVERIFY2(xml.contains(QStringLiteral("m=\"Строка&#10;два\"")), qPrintable(xml));
        QVERIFY2(xml.contains(QStringLiteral("w=\"Ж\"")), qPrintable(xml));
        QVERIFY(xml.contains(QStringLiteral("<FIELD attrname=\"m\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>")));
        QVERIFY(xml.contains(QStringLiteral("<FIELD attrname=\"w\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"/>")));
    }

    // The layout the system's files have, with Ver after Version in double quotes, nested rows
    // as "ROW"+name elements inside an element named after the nested field.
    void nestedPacketLayoutAndVer()
    {
        ClientDataSet ds;
        ds.setFieldDefs(settingsFields());
        ds.createDataSet();
        ds.append();
        ds.setValue("ReferMin", 10);
        ds.setValue("ArchPatch", QStringLiteral("C:\\Архив"));
        ds.setValue("beginSave", true);
        // The nested rows belong to the outer record being appended. They are added and posted
        // before ds.post(), so that the outer record is stored together with them.
        ClientDataSet *users = ds.nestedDataSet("u");
        users->append();
        users->setValue("UserName", QStringLiteral("Администратор"));
        users->setValue("Password", QByteArray("0123456789ABCDEF0123456789ABCDEF"));
        users->post();
        users->append();
        users->setValue("UserName", QStringLiteral("Иванов И. И."));
        users->post();
        ds.post();

        // Ver is not a field but an extra attribute of the root element, handed over with the
        // save.
        const QByteArray xml = ds.saveToByteArray({{QStringLiteral("Ver"), QStringLiteral("7")}});
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\" Ver=\"7\">"));
        const QString text = QString::fromUtf8(xml);
        QVERIFY2(text.contains(QStringLiteral("<FIELD attrname=\"id\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>")),
                 qPrintable(text));
        // WIDTH counts two bytes for each character of a WideString, so size 64 becomes 128. The
        // plain String below keeps its 256.
        QVERIFY(text.contains(QStringLiteral("<FIELD attrname=\"UserName\" fieldtype=\"string.uni\" WIDTH=\"128\"/>")));
        QVERIFY(text.contains(QStringLiteral("<FIELD attrname=\"ArchPatch\" fieldtype=\"string\" WIDTH=\"256\"/>")));
        QVERIFY(text.contains(QStringLiteral("<FIELD attrname=\"Password\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" WIDTH=\"32\"/>")));
        QVERIFY(text.contains(QStringLiteral("<FIELD attrname=\"u\" fieldtype=\"nested\"><FIELDS>")));
        // The id was not set by the test: AutoInc numbers the users 1 and 2. The search stops at
        // the opening quote of Password, so it leaves the form of the encoded bytes open.
        QVERIFY(text.contains(QStringLiteral("<u><ROWu id=\"1\" UserName=\"Администратор\" Password=\"")));
        // The second user has no password, and a null value is left out of the row instead of
        // being written as an empty attribute.
        QVERIFY(text.contains(QStringLiteral("<ROWu id=\"2\" UserName=\"Иванов И. И.\"/></u></ROW>")));

        ClientDataSet back;
        back.loadFromByteArray(xml);
        QCOMPARE(back.packetAttribute("Ver"), QStringLiteral("7"));
        QCOMPARE(back.value("ArchPatch").toString(), QStringLiteral("C:\\Архив"));
        ClientDataSet *backUsers = back.nestedDataSet("u");
        QCOMPARE(backUsers->recordCount(), 2);
        QCOMPARE(backUsers->value("UserName").toString(), QStringLiteral("Администратор"));
        QCOMPARE(backUsers->value("Password").toByteArray(), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
        QVERIFY(backUsers->field("id").isReadOnly());
        // The attributes read with the packet are passed in again so that Ver returns to its place
        // and the bytes can match in full.
        QCOMPARE(back.saveToByteArray(back.packetAttributes()), xml);
    }

    // A packet from another writer: attributes in any order, missing values null, no declaration,
    // character references, an unknown field type, a saved change log applied.
    void foreignPacket()
    {
        ClientDataSet ds;
        ds.loadFromByteArray(readFixture(QStringLiteral("packets/foreign.xml")));
        QCOMPARE(ds.packetAttribute("Ver"), QStringLiteral("12"));
        QCOMPARE(ds.packetParams(), (PacketAttributes{{QStringLiteral("LCID"), QStringLiteral("1049")}}));
        QCOMPARE(ds.fieldNames(), (QStringList{"Language", "LangId", "Big", "Note", "L"}));
        QCOMPARE(ds.field("Language").def().size, 34);
        // A type the reader does not know does not stop the load. The field stays as Unknown, its
        // value is read as text, and its type name i8 is written back below.
        QCOMPARE(ds.field("Big").type(), FieldType::Unknown);
        QCOMPARE(ds.recordCount(), 3); // the deleted row is gone, the modified pair is one row

        ds.first();
        QCOMPARE(ds.value("Language").toString(), QStringLiteral("Английский"));
        QCOMPARE(ds.value("LangId").toInt(), 1033);
        QCOMPARE(ds.value("Big").toString(), QStringLiteral("12345678901234"));
        QCOMPARE(ds.field("Note").asString(), QStringLiteral("a{b\nВ"));
        // The pointer is taken once. When the outer dataset moves to another row, l shows the
        // nested rows of that row, which is why its count is 0 after the next ds.next().
        ClientDataSet *l = ds.nestedDataSet("L");
        QCOMPARE(l->recordCount(), 2);
        QCOMPARE(l->value("xoqName").toString(), QStringLiteral("Палата"));
        l->next();
        QVERIFY(l->field("xoqName").isNull());

        ds.next();
        QCOMPARE(ds.value("LangId").toInt(), 1036);
        QVERIFY(ds.field("Language").isNull());
        QVERIFY(ds.field("Note").isNull());
        QCOMPARE(l->recordCount(), 0);

        ds.next();
        QCOMPARE(ds.value("LangId").toInt(), 1049);
        // Of the modified pair the later version counts, and it stands as an ordinary row.
        QCOMPARE(ds.value("Language").toString(), QStringLiteral("after"));
        // Changes applied during the load do not count as pending changes of this dataset.
        QCOMPARE(ds.changeCount(), 0);

        // Written back: no change log, the unknown type as it was read.
        const QString xml = QString::fromUtf8(ds.saveToByteArray());
        QVERIFY(!xml.contains(QStringLiteral("RowState")));
        QVERIFY(!xml.contains(QStringLiteral("CHANGE_LOG")));
        QVERIFY(xml.contains(QStringLiteral("<FIELD attrname=\"Big\" fieldtype=\"i8\"/>")));
        QVERIFY(xml.contains(QStringLiteral("<PARAMS LCID=\"1049\"/></METADATA>")));
    }

    // A packet written by an ANSI writer: code page 1251 bytes without an encoding.
    void ansiPacket()
    {
        ClientDataSet ds;
        ds.loadFromByteArray(readFixture(QStringLiteral("packets/ansi.xml")));
        QCOMPARE(ds.value("name").toString(), QStringLiteral("Привет, мир"));

        QByteArray declared = readFixture(QStringLiteral("packets/ansi.xml"));
        // The same 1251 bytes now name their encoding and must give the same text. In an XML
        // declaration the encoding has to come before standalone. The replacement relies on the
        // fixture spelling standalone="yes" exactly so.
        declared.replace("standalone=\"yes\"", "encoding=\"windows-1251\" standalone=\"yes\"");
        ds.loadFromByteArray(declared);
        QCOMPARE(ds.value("name").toString(), QStringLiteral("Привет, мир"));
    }

    void byteOrderMarkAndLeadingWhitespace()
    {
        ClientDataSet ds;
        QByteArray xml = readFixture(QStringLiteral("packets/ansi.xml"));
        xml.replace("standalone", "encoding=\"UTF-8\" standalone");
        // The fixture is recoded from 1251 to UTF-8 to agree with the encoding just declared. The
        // three bytes in front are the UTF-8 byte order mark, which must not reach the text or
        // upset the declaration after it.
        ds.loadFromByteArray("\xEF\xBB\xBF" + platform::fromCp1251(xml).toUtf8());
        QCOMPARE(ds.value("name").toString(), QStringLiteral("Привет, мир"));
    }

    void controlCharactersAreLeftOutSoThePacketReadsBack()
    {
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef("s", FieldType::WideString, 20)});
        ds.createDataSet();
        ds.append();
        // The literal is split because a hex escape takes in as many hex digits as follow, so
        // "\x01b" would be one character. XML 1.0 forbids U+0001 and U+001F but allows the tab, so
        // "abc\td" is what comes back.
        ds.setValue("s", QStringLiteral("a\x01" "b\x1F" "c\td"));
        ds.post();
        ClientDataSet back;
        back.loadFromByteArray(ds.saveToByteArray());
        QCOMPARE(back.value("s").toString(), QStringLiteral("abc\td"));
    }

    void damagedPacketRaisesAndLeavesTheDataSetClosed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // head stops inside the open FIELDS element so that a row can add a faulty field. fields
        // closes the metadata with three valid fields, so the damage then lies in the rows or at
        // the end of the packet.
        const QByteArray head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        const QByteArray fields = head + "<FIELD attrname=\"n\" fieldtype=\"i4\"/><FIELD attrname=\"d\" fieldtype=\"date\"/>"
                                         "<FIELD attrname=\"b\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/></FIELDS><PARAMS/></METADATA>";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("Error raise while loading");
        // The explicit length keeps the bytes after the zero byte in the test data.
        QTest::newRow("enciphered bytes") << QByteArray("\x8f\x13\xd2\x00\x99\xfe\x41<\x02\xc7", 10);
        QTest::newRow("truncated") << (fields + "<ROWDATA><ROW n=\"1\"/><ROW n=");
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><PACKET Version=\"2.0\"/>");
        QTest::newRow("no metadata") << QByteArray("<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>");
        QTest::newRow("field without type") << (head + "<FIELD attrname=\"n\"/></FIELDS></METADATA></DATAPACKET>");
        QTest::newRow("field without name") << (head + "<FIELD fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>");
        // Field names are compared without regard to case, so n and N count as the same field.
        QTest::newRow("duplicate field") << (head + "<FIELD attrname=\"n\" fieldtype=\"i4\"/><FIELD attrname=\"N\" fieldtype=\"i2\"/>"
                                                    "</FIELDS></METADATA></DATAPACKET>");
        QTest::newRow("bad width") << (head + "<FIELD attrname=\"s\" fieldtype=\"string\" WIDTH=\"x\"/></FIELDS></METADATA></DATAPACKET>");
        QTest::newRow("bad integer") << (fields + "<ROWDATA><ROW n=\"12x\"/></ROWDATA></DATAPACKET>");
        // The text has the right length and only digits, but month 13 and day 32 do not exist, so
        // checking the form alone would let it through.
        QTest::newRow("bad date") << (fields + "<ROWDATA><ROW d=\"20241332\"/></ROWDATA></DATAPACKET>");
        QTest::newRow("bad base64") << (fields + "<ROWDATA><ROW b=\"@@@\"/></ROWDATA></DATAPACKET>");
        QTest::newRow("bad RowState") << (fields + "<ROWDATA><ROW RowState=\"x\"/></ROWDATA></DATAPACKET>");
        // All that is present is well formed. The fault shows only when the input ends without the
        // closing root tag.
        QTest::newRow("unclosed root") << (fields + "<ROWDATA/>");
        QTest::newRow("rows before metadata") << QByteArray("<DATAPACKET Version=\"2.0\"><ROWDATA/><METADATA/></DATAPACKET>");
        // The writer drops such characters, but in a packet being read a reference to one is an
        // error.
        QTest::newRow("bad character reference") << (fields + "<ROWDATA><ROW n=\"&#1;\"/></ROWDATA></DATAPACKET>");
        // The root element is complete, so the reader has to go on past its end to notice the
        // second element.
        QTest::newRow("trailing garbage") << (fields + "<ROWDATA/></DATAPACKET><x/>");
    }
    void damagedPacketRaisesAndLeavesTheDataSetClosed()
    {
        QFETCH(QByteArray, xml);
        ClientDataSet ds;
        // The dataset starts open with one record, so the checks can tell that a failed load drops
        // the old data and does not just leave it in place.
        ds.setFieldDefs(settingsFields());
        ds.createDataSet();
        ds.append();
        ds.setValue("ReferMin", 5);
        ds.post();
        bool raised = false;
        try {
            ds.loadFromByteArray(xml);
        } catch (const platform::Exception &e) {
            raised = true;
            // The exception is caught by hand because its message must be checked too: an error
            // without text would tell the user nothing.
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(raised);
        QVERIFY(!ds.isActive());
        QCOMPARE(ds.state(), DataSetState::Inactive);
        QCOMPARE(ds.recordCount(), 0);
        // The field definitions outlast the failed load. The names are the ones set above, not
        // names such as n or d from the damaged packet.
        QCOMPARE(ds.fieldNames(), (QStringList{"ReferMin", "ArchPatch", "beginSave", "u"}));
        QVERIFY(!ds.nestedDataSet("u")->isActive());
    }

    void fileRoundTripGoesThroughATemporaryFile()
    {
        TempProgramFolder folder;
        const QString path = folder.data() + QStringLiteral("/Use.cod");
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef("part", FieldType::SmallInt), FieldDef("wsName", FieldType::WideString, 1024)});
        ds.createDataSet();
        ds.append();
        ds.setValue("part", 2);
        ds.setValue("wsName", QStringLiteral("Выставка"));
        ds.post();
        ds.saveToFile(path, {{QStringLiteral("Ver"), QStringLiteral("3")}});
        // Use.cod has to be the only file left, so a temporary file used for the save may not stay
        // behind in this folder.
        QCOMPARE(QDir(folder.data()).entryList(QDir::Files), QStringList{QStringLiteral("Use.cod")});

        ClientDataSet back;
        back.loadFromFile(path);
        QCOMPARE(back.packetAttribute("Ver"), QStringLiteral("3"));
        QCOMPARE(back.value("wsName").toString(), QStringLiteral("Выставка"));

        bool raised = false;
        try {
            // back is still open with the record loaded above. A missing file must raise and close
            // it, just as a damaged packet does.
            back.loadFromFile(folder.data() + QStringLiteral("/missing.cod"));
        } catch (const platform::Exception &) {
            raised = true;
        }
        QVERIFY(raised);
        QVERIFY(!back.isActive());
    }
};

QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_DataPacket.moc"
