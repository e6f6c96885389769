/*
 * Exercises the import of carnet packets, mostly by calling TRollback directly and in two tests
 * through RunTamblor, which adds the reply line. The tests write an XML packet and, beside it, a
 * language list and temp.sqb; they run the import and then read Ccod, Gcod and Options2 through a
 * connection of their own. Two numberings run through the checks: Rollback takes and returns a
 * position counted from 0, while a stored carnet's id is that position plus one. A result of -1
 * means the run reached the end without a failing carnet. Logged events are caught by a
 * CapturingEventSink created before the run.
 */
#include "worker/Tamblor.h"
#include "worker/uRollback.h"

#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfWriter.h"
#include "platform/WideBytes.h"
#include "store/UploadPacket.h"

#include "WorkerTestDatabase.h"
#include "support/CapturingEventSink.h"
#include "support/TempProgramFolder.h"
#include "support/TestFiles.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

// Language ids 1 and 2 exist here. The default packet row uses 1 and gets "Русский"; importWhole
// uses 9 to show that an id without an entry leaves gLanguage null.
const QByteArray kLanguages = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA/><ROWDATA>"
                              "<ROW LangId=\"1\" Language=\"Русский\"/><ROW LangId=\"2\" Language=\"English\"/>"
                              "</ROWDATA></DATAPACKET>";

// A row of the packet with every attribute the import needs; extra replaces or adds attributes,
// a null value leaves the attribute out.
QByteArray row(const QString &carnetNo, const QString &guid, const QMap<QString, QString> &extra = {},
               const QByteArray &goods = "<uGoodsList/>")
{
    // A complete, importable carnet. Tests take one attribute away to make a carnet fail, so an
    // attribute the import starts to require must be added here too, or the good rows fail as
    // well.
    QMap<QString, QString> attributes = {
        {"xoqNumber", "077"},         {"armNumber", "5"},       {"ingoingCountriesCount", "2"},
        {"transitCountriesCount", "1"}, {"language", "1"},      {"currency", "RUB"},
        {"holder", "{\\rtf1 \\'c8}"},   {"usage", "Use"},       {"expiration", "01.02.2011"},
        {"issued", "01.02.2010"},     {"status", "1"},          {"expert", "Пётр"},
        {"guid", guid},               {"carnetNo", carnetNo},   {"sumText", "сто"},
        {"xoqInfo", "Палата"},        {"city", "Москва"},       {"outgoingCountriesCount", "3"},
        {"created", "01.02.2010"},    {"modified", "05.03.2010"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // Null and empty differ here: QString() drops the attribute, while "" keeps it with an
        // empty value.
        if (it.value().isNull())
            attributes.remove(it.key());
        else
            attributes[it.key()] = it.value();
    }
    // Values are escaped, so RTF or quotes in them cannot break the XML. The goods are appended as
    // they are, which lets a test pass broken or unclosed markup through this function.
    QString text = "<row";
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        text += " " + it.key() + "=\"" + it.value().toHtmlEscaped() + "\"";
    return text.toUtf8() + ">" + goods + "</row>";
}

// Expected dates go through DateToDayNumber, so the comparisons show which date landed in a
// column, not which number a date ought to have.
qint64 day(int y, int m, int d)
{
    return DateToDayNumber(QDate(y, m, d));
}

} // namespace

class TestRollback : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempProgramFolder> program_;
    // Declared after program_ and so destroyed before it: the database closes while its folder
    // still exists.
    std::unique_ptr<Database> temp_;

    // Wraps the children in a dataPacket element and adds nothing else, so the first child is
    // position 0. The path is the same for each call, so a second packet in one test takes the
    // place of the first.
    QString writePacket(const QByteArray &children)
    {
        const QString path = program_->data() + "/packet.xml";
        writeTestFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dataPacket version=\"1\">" + children
                                + "</dataPacket>");
        return path;
    }

    // Returns copies of the records, which stay usable after the query is gone. A statement that
    // fails gives an empty list, just as one that finds no rows does.
    QList<QSqlRecord> rows(const QString &sql)
    {
        QList<QSqlRecord> list;
        QSqlQuery query = temp_->connection().exec(sql);
        while (query.next())
            list << query.record();
        return list;
    }

    // An empty result stands for "no option stored"; the tests rely on this to show that a run did
    // not write one.
    QString lastChange()
    {
        QSqlQuery query = temp_->connection().exec("select Value from Options2");
        return query.next() ? platform::fromWideBytes(query.value(0).toByteArray()) : QString();
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so nothing carries
    // over from one import to the next.
    void init()
    {
        // The order matters: the database goes before the folder that holds its file. Both are
        // reset before the assignments because make_unique builds the new object before the old
        // one is released.
        temp_.reset();
        program_.reset();
        program_ = std::make_unique<TempProgramFolder>();
        temp_ = std::make_unique<Database>(program_->data() + "/temp.sqb");
        QVERIFY(writeTestFile(program_->data() + "/Language.cod", kLanguages));
    }

    void cleanup() { temp_.reset(); }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("dayNumber");
        QTest::newRow("plain") << "05.03.2010" << day(2010, 3, 5);
        QTest::newRow("time after a blank") << "05.03.2010 12:30" << day(2010, 3, 5);
        // The text has the right form but names a day that does not exist; it must be refused, not
        // moved on into March. The -1 is only this table's mark for "throws EConvertError".
        QTest::newRow("no date") << "31.02.2010" << qint64(-1);
        QTest::newRow("words missing") << "05.03" << qint64(-1);
        QTest::newRow("letters") << "a.b.c" << qint64(-1);
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(qint64, dayNumber);
        if (dayNumber < 0)
            QVERIFY_THROWS_EXCEPTION(platform::EConvertError, TRollback::PacketDate(text));
        else
            QCOMPARE(TRollback::PacketDate(text), dayNumber);
        // The second date wins when present, otherwise the first one counts, and 0 stands for
        // neither. The import shows the same rule below: a carnet without "modified" gets its
        // creation day as LastDate.
        QCOMPARE(TRollback::LastDateOf(10, 12), qint64(12));
        QCOMPARE(TRollback::LastDateOf(10, std::nullopt), qint64(10));
        QCOMPARE(TRollback::LastDateOf(std::nullopt, std::nullopt), qint64(0));
    }

    // arm, row, row, Row: the last known change is stored, both carnets land with their goods.
    void importWhole()
    {
        // Covers what must be passed over as well as what is stored: "other" among the goods is
        // ignored, and "Row" with a capital is not taken for a carnet, though it still takes a
        // position.
        const QString path = writePacket(
            "<arm  lastKnownChange=\"77\" cpu=\"x\"/>"
            + row("RU/123/10/0005", "g-1", {{"insuranceCertificate", "Полис"}, {"insuranceCertificateDate", "02.02.2010"}},
                  "<uGoodsList><commodity itemOrder=\"3-5\" description=\"{\\rtf1 Box}\" itemCount=\"4\" "
                  "weight=\"2.5\" cost=\"10\" country=\"DE\"/><other/><commodity itemOrder=\"12\" "
                  "country=\"FR\"/></uGoodsList>")
            + row("RU/123/11/0006", "g-2", {{"language", "9"}, {"modified", QString()}, {"returnExpert", QString()}})
            + "<Row carnetNo=\"x\"/>");
        CapturingEventSink sink;
        {
            TRollback rollback(path);
            QCOMPARE(rollback.Rollback(0), -1);
        }
        // Four child nodes were counted, arm, row, row and Row, so the run ends at 4 and the two
        // carnets have ids 2 and 3.
        QCOMPARE(sink.events().last().strings, QStringList{"Выходим с idC = 4"});
        QCOMPARE(lastChange(), QString("77"));

        const QList<QSqlRecord> carnets = rows("select * from Ccod order by id");
        QCOMPARE(carnets.size(), 2);
        const QSqlRecord first = carnets.at(0);
        QCOMPARE(first.value("id").toInt(), 2);
        QCOMPARE(first.value("GNumber").toInt(), 5);
        // G is the third part of the carnet number: "RU/123/10/0005" gives 10.
        QCOMPARE(first.value("G").toInt(), 10);
        QCOMPARE(first.value("rFullNum").toString(), QString("RU/123/10/0005"));
        QCOMPARE(first.value("gLanguage").toString(), QString("Русский"));
        QCOMPARE(first.value("rcMasterHolder").toByteArray(), QByteArray("{\\rtf1 \\'c8}"));
        QVERIFY(first.value("rcMasterAddress").isNull());
        QVERIFY(first.value("rcRepresentativeAdr").isNull());
        QCOMPARE(first.value("UserNameStart").toString(), QString("Пётр"));
        QCOMPARE(platform::fromWideBytes(first.value("xoqName").toByteArray()), QString("Палата"));
        QCOMPARE(first.value("pFilter").toString(), QString("TRUE"));
        QCOMPARE(first.value("IStartDate").toLongLong(), day(2010, 2, 1));
        QCOMPARE(first.value("LastDate").toLongLong(), day(2010, 3, 5));
        QCOMPARE(first.value("belay_date").toLongLong(), day(2010, 2, 2));
        QCOMPARE(first.value("belay_number").toString(), QString("Полис"));
        const QSqlRecord second = carnets.at(1);
        QCOMPARE(second.value("id").toInt(), 3);
        QVERIFY(second.value("gLanguage").isNull());
        // A missing "modified" is stored as 0, yet LastDate falls back to 1 February 2010, the
        // creation day.
        QCOMPARE(second.value("modified").toLongLong(), qint64(0));
        QCOMPARE(second.value("LastDate").toLongLong(), day(2010, 2, 1));
        QCOMPARE(second.value("UserNameReturn").toString(), QString(""));

        const QList<QSqlRecord> goods = rows("select * from Gcod order by Intf1Num");
        QCOMPARE(goods.size(), 2);
        QCOMPARE(goods.at(0).value("idC").toInt(), 2);
        // The sort number is the start of the item range: "3-5" gives 3, while f1Num keeps the
        // whole text.
        QCOMPARE(goods.at(0).value("Intf1Num").toInt(), 3);
        QCOMPARE(goods.at(0).value("f1Num").toString(), QString("3-5"));
        QCOMPARE(goods.at(0).value("f4Weight").toDouble(), 2.5);
        QCOMPARE(goods.at(0).value("rcf2Goods").toByteArray(), QByteArray("{\\rtf1 Box}"));
        QCOMPARE(goods.at(1).value("Intf1Num").toInt(), 12);
        // Weight and count are absent from this commodity. Qt also turns a null column into 0, so
        // these two lines accept either form, whereas the description must be null.
        QCOMPARE(goods.at(1).value("f4Weight").toDouble(), 0.0);
        QCOMPARE(goods.at(1).value("f3Count").toInt(), 0);
        QVERIFY(goods.at(1).value("rcf2Goods").isNull());
    }

    // A carnet that fails leaves nothing; the next run from its position fails again there, and a
    // run from past the arm element writes no option.
    void failingRowRestarts()
    {
        const QString path = writePacket(
            "<arm lastKnownChange=\"5\"/>" + row("RU/1/10/0001", "g-1")
            + row("RU/1/10/0002", "g-2", {{"status", QString()}},
                  "<uGoodsList><commodity itemOrder=\"1\" country=\"DE\"/></uGoodsList>"));
        {
            CapturingEventSink sink;
            // The arm is position 0 and the good carnet 1, so the one without "status" fails at 2.
            // The closing event names the same node counted from 1, hence 3.
            QCOMPARE(TRollback(path).Rollback(0), 2);
            bool rolledBack = false;
            for (const platform::Event &event : sink.events())
                rolledBack = rolledBack || event.strings.value(0).startsWith("ошибка = Нет атрибута status");
            QVERIFY(rolledBack);
            QCOMPARE(sink.events().last().strings, QStringList{"Выходим с idC = 3"});
        }
        QCOMPARE(rows("select id from Ccod").size(), 1);
        QCOMPARE(rows("select * from Gcod").size(), 0);
        // Starting at 2 skips the arm and the carnet already stored, so the retry meets the
        // failing row at once and does not import the first carnet twice.
        QCOMPARE(TRollback(path).Rollback(2), 2);
        QCOMPARE(rows("select id from Ccod").size(), 1);

        // A database failure inside the transaction: the goods of the carnet go with it.
        temp_->connection().exec("delete from Ccod");
        // The first run stored an option. It has to go, or the check for an empty one after the
        // run from position 1 would prove nothing.
        temp_->connection().exec("delete from Options2");
        const QString broken = writePacket(
            "<arm lastKnownChange=\"5\"/>" + row("RU/1/10/0001", "g-1")
            + row("RU/1/10/0002", "g-2", {}, "<uGoodsList><commodity itemOrder=\"1\"/><commodity itemOrder=\"\"/>"
                                             "</uGoodsList>")
            + row("RU/1/10/0003", "g-3"));
        CapturingEventSink sink;
        QCOMPARE(TRollback(broken).Rollback(1), 2);
        QVERIFY(lastChange().isEmpty());
        QCOMPARE(rows("select * from Gcod").size(), 0);
        // Only the carnet before the failure is there. The valid third row is not imported, so a
        // later run can resume from the returned position without a gap or a duplicate.
        QCOMPARE(rows("select id from Ccod").size(), 1);
        QCOMPARE(sink.eventsWithId(EventId::ProgramMessage).size() > 0, true);
        bool logged = false;
        for (const platform::Event &event : sink.events())
            logged = logged || event.strings.value(0).startsWith("RollBack с id = 2  ");
        QVERIFY(logged);
    }

    // The goods of one carnet are written as they are read, however many there are: 50 000
    // commodities (2 MB) all land; a carnet failing at its 30 000th leaves nothing, and the reading
    // goes on after its row (the arm element behind it still counts).
    void manyGoodsInOneCarnet()
    {
        QByteArray goods = "<uGoodsList>";
        for (int i = 1; i <= 50000; ++i)
            goods += "<commodity itemOrder=\"" + QByteArray::number(i) + "\" itemCount=\"1\" country=\"DE\"/>";
        goods += "</uGoodsList>";
        // Guards the size of the test itself: an entry with a five-digit number takes 57 bytes, so
        // the list comes to about 2.8 million bytes.
        QVERIFY(goods.size() > 2000000);
        QByteArray broken = goods;
        // The closing quote is part of the pattern, so exactly one commodity changes. The list in
        // goods stays intact, because QByteArray detaches its copy on writing.
        broken.replace("itemOrder=\"30000\"", "itemOrder=\"x\"");
        const QString path =
            writePacket(row("RU/1/10/0001", "g-1", {}, goods) + row("RU/1/10/0002", "g-2", {}, broken)
                        + row("RU/1/10/0003", "g-3") + "<arm lastKnownChange=\"8\"/>");
        CapturingEventSink sink;
        QCOMPARE(TRollback(path).Rollback(0), 1);
        QCOMPARE(rows("select id from Ccod").size(), 1);
        QCOMPARE(rows("select count(*) from Gcod").at(0).value(0).toInt(), 50000);
        // Together with the count, the ranges show that the stored goods are those of carnet 1
        // alone: none of the 29 999 good entries before the broken one in carnet 2 remain.
        const QSqlRecord range = rows("select min(Intf1Num), max(Intf1Num), min(idC), max(idC) from Gcod").at(0);
        QCOMPARE(range.value(0).toInt(), 1);
        QCOMPARE(range.value(1).toInt(), 50000);
        QCOMPARE(range.value(2).toInt(), 1);
        QCOMPARE(range.value(3).toInt(), 1);
        // The arm stands behind the failed carnet and its option is still stored, so a failure
        // stops the import of further carnets but not the reading.
        QCOMPARE(lastChange(), QString("8"));
        bool named = false;
        for (const platform::Event &event : sink.events())
            named = named || event.strings.value(0).startsWith("RollBack с id = 1  ");
        QVERIFY(named);
    }

    // Three carnets packed by the upload come back as they were.
    void roundTrip()
    {
        // Has its own connection name because it is open at the same time as temp_.
        Database source(program_->data() + "/Dozazi.sqb", "roll-source");
        source.carnet(1, 100, 1, {{"rcMasterHolder", platform::toCp1251("Иванов")}, {"rFullNum", "RU/77/10/0001"}});
        source.carnet(2, 100, 9, {{"rFullNum", "RU/77/10/0002"}, {"modified", 101}});
        source.carnet(3, 100, 2, {{"rFullNum", "RU/77/11/0003"}, {"xoqName", platform::toWideBytes("ТПП")}});
        source.goods(2, "1-2", "Box", 2, 1.5, 3, "FR");
        TArmInfo arm;
        arm.lastKnownChange = "9";
        const QByteArray packet = BuildUploadPacket(source.connection(), 100, "1.3.3.5", "077", 5, arm);
        QVERIFY(writeTestFile(program_->data() + "/packet.xml", packet));
        QCOMPARE(TRollback(program_->data() + "/packet.xml").Rollback(0), -1);
        const QList<QSqlRecord> carnets = rows("select * from Ccod order by id");
        QCOMPARE(carnets.size(), 3);
        QCOMPARE(carnets.at(0).value("guid").toString(), QString("guid-1"));
        // Ids are not carried over. The packet has one node before the carnets, so source ids 1, 2
        // and 3 come back as 2, 3 and 4, and the goods of source carnet 2 must follow to idC 3.
        QCOMPARE(carnets.at(0).value("id").toInt(), 2);
        // Plain text in the source comes back as RTF, so the holder is compared with the converted
        // form and not with the bytes put in.
        QCOMPARE(carnets.at(0).value("rcMasterHolder").toByteArray(),
                 platform::plainTextToRtf("Иванов", "Arial", 9)); // its line ends too
        QCOMPARE(carnets.at(1).value("LastDate").toInt(), 101);
        QCOMPARE(carnets.at(1).value("STATUS").toInt(), 9);
        QCOMPARE(platform::fromWideBytes(carnets.at(2).value("xoqName").toByteArray()), QString("ТПП"));
        QCOMPARE(carnets.at(2).value("G").toInt(), 11);
        const QList<QSqlRecord> goods = rows("select * from Gcod");
        QCOMPARE(goods.size(), 1);
        QCOMPARE(goods.at(0).value("idC").toInt(), 3);
        QCOMPARE(goods.at(0).value("Intf1Num").toInt(), 1);
        QCOMPARE(goods.at(0).value("f4Weight").toDouble(), 1.5);
        QCOMPARE(lastChange(), QString("9"));
    }

    // Positions count every child node of the document element but blank text: comments,
    // processing instructions, text and CDATA keep theirs; a last known change after the rows is
    // stored too.
    void positionsOfOtherNodes()
    {
        const QString path = writePacket("\n  <!-- export -->\n  text" + row("RU/1/10/0001", "g-1")
                                         + "<?pi data?><![CDATA[x]]>\n" + row("RU/1/10/0002", "g-2")
                                         + "<arm lastKnownChange=\"44\"/>");
        CapturingEventSink sink;
        QCOMPARE(TRollback(path).Rollback(0), -1);
        QList<int> ids;
        for (const QSqlRecord &r : rows("select id from Ccod order by id"))
            ids << r.value(0).toInt();
        // Counted from 1: comment 1, text 2, row 3, processing instruction 4, CDATA 5, row 6, arm
        // 7. The line breaks between them are blank text and take no number.
        QCOMPARE(ids, (QList<int>{3, 6}));
        QCOMPARE(lastChange(), QString("44"));
        QStringList texts;
        for (const platform::Event &event : sink.events())
            texts << event.strings.value(0);
        QVERIFY(texts.contains("Всего:7  Пропускаем #comment"));
        QVERIFY(texts.contains("Всего:7  Пропускаем #cdata-section"));
        QCOMPARE(texts.last(), QString("Выходим с idC = 7"));
        // Start, end and the skipped nodes; nothing per carnet.
        QVERIFY(texts.size() < 12);
    }

    // A packet that breaks further on, or nests too deep, leaves nothing of the run, also not the
    // carnets before the damage; the run ends with the failure reply.
    void unreadablePacketLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("error");
        QTest::newRow("damaged") << QByteArray("<row><uGoodsList></row>") << "ошибка = ";
        QByteArray deep;
        // The elements are never closed, so the depth grows with each one and the limit of 256
        // levels is passed long before the end of the data.
        for (int i = 0; i < 200000; ++i)
            deep += "<x>";
        QTest::newRow("nested unknown elements") << deep << "глубже 256 уровней";
        QTest::newRow("nested in a carnet") << row("RU/1/10/0009", "g-9", {}, "<uGoodsList>" + deep) << "глубже 256 уровней";
    }
    void unreadablePacketLeavesNothing()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, error);
        const QString path = program_->data() + "/packet.xml";
        // Written by hand and not with writePacket, because the document element must stay open
        // behind the damage. The two good carnets and the arm come first, so there is something to
        // undo.
        writeTestFile(path, "<dataPacket><arm lastKnownChange=\"5\"/>" + row("RU/1/10/0001", "g-1")
                                + row("RU/1/10/0002", "g-2") + tail);
        CapturingEventSink sink;
        // Differs from a failing carnet, where Rollback returns a position and keeps the earlier
        // carnets: here it throws, and both the carnets and the option are gone.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TRollback(path).Rollback(0));
        QCOMPARE(rows("select id from Ccod").size(), 0);
        QVERIFY(lastChange().isEmpty());
        bool logged = false;
        for (const platform::Event &event : sink.events())
            logged = logged || (event.type == 1 && event.strings.value(0).contains(error));
        QVERIFY(logged);
        QByteArray replies;
        // RunTamblor turns the exception into a reply, so the caller still gets exactly one line,
        // opened by the 77 and 1060 of its command.
        RunTamblor("1,77,1060,0," + path, {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1060 0 1\n"));
    }

    // Operation 1 through the run: the reply carries -1 or the failing position; missing files
    // give the failure reply.
    void operationReply()
    {
        // An arm without a last known change is no error and still takes position 0, so the carnet
        // without "city" fails at position 2.
        const QString path = writePacket("<arm/>" + row("RU/1/10/0001", "g-1") + row("RU/1/10/0002", "g-2", {{"city", QString()}}));
        QByteArray replies;
        RunTamblor("1,77,1060,0," + path, {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1060 2 2\n"));
        replies.clear();
        RunTamblor("1,77,1061,0," + program_->data() + "/none.xml", {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1061 0 1\n"));
        // The packet is in place this time and only the language list is missing; that alone gives
        // the failure reply instead of the position from the first run.
        QFile::remove(program_->data() + "/Language.cod");
        replies.clear();
        RunTamblor("1,77,1062,0," + path, {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1062 0 1\n"));
    }
};

QTEST_MAIN(TestRollback)
#include "tst_uRollback.moc"
