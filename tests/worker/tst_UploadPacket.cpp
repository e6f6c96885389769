/*
 * Checks the upload and export packets built from the carnet database and the posting of them to
 * the server, from the bytes of the XML up to the reply line of a whole run. Each test fills a
 * fresh database with carnets and goods, then either builds a packet directly and parses or
 * compares it, or lets the client post it to a local test server. That server answers through the
 * fixture's route method, which reads two members that a test sets before it posts. Tests of
 * posting then look at the returned number, the requests the server saw and the events caught by a
 * sink. The sink has to exist before the call whose events it is to catch.
 */
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "platform/Cp1251.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"
#include "store/UploadPacket.h"

#include "WorkerTestDatabase.h"
#include "WorkerTestServer.h"
#include "support/CapturingEventSink.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

const QByteArray kKey = "K3Y-secret-77";
// Built from kKey, so it has to stay below it: globals of one source file are initialised in the
// order of their definition. packetOf expects this exact text at the start of a posted body.
const QByteArray kQuery = "xoqn=077&plcn=5&xoqk=" + kKey + "&pver=1.3.3.5";

// Both lists are compared with Node::names(), which keeps document order, so a reordered attribute
// fails a test just as a lost one does.
const QStringList kHeadAttributes = {"version", "Name", "ProgramFullVersion", "NumXOQ", "NumARM", "DateOfCreate"};
const QStringList kArmAttributes = {"lastKnownChange", "netVersion", "programPath",    "memory",   "driveCapacity",
                                    "freeSpace",       "cpu",        "defaultBrowser", "osVersion"};

// Expected form of a plain text in the packet. It goes through the same platform functions with
// font and size fixed here, so a comparison shows that a value was wrapped, not that the RTF
// itself is right.
QString rtf(const QString &text)
{
    return platform::fromCp1251(platform::plainTextToRtf(text, "Arial", 9));
}

// Expected form of a day number in the packet, with two digits for day and month: 17 December 2026
// reads 17.12.2026.
QString date(int day)
{
    return DayNumberToDate(quint32(day)).toString("dd.MM.yyyy");
}

// One parsed element: its name, attributes in document order, and children.
struct Node
{
    QString name;
    QList<QPair<QString, QString>> attributes;
    QList<Node> children;

    // Needed to tell an absent attribute from an empty one, since operator[] gives an equal result
    // for both.
    QStringList names() const
    {
        QStringList list;
        for (const auto &a : attributes)
            list << a.first;
        return list;
    }
    // Returns the first match, or a null string when there is none. A null QString compares equal
    // to an empty one, so tests of absence ask names() instead.
    QString operator[](const QString &name) const
    {
        for (const auto &a : attributes)
            if (a.first == name)
                return a.second;
        return QString();
    }
};

// Builds the tree in one pass. The document element is copied into root, and every later element
// is appended to the children of the element open at that moment.
Node parse(const QByteArray &text)
{
    QXmlStreamReader reader(text);
    Node root;
    // Path from the root to the innermost open element, as pointers into the children lists.
    // Appending may move the earlier siblings in a list, but those are closed and already removed
    // from here, so no pointer still in use goes stale.
    QList<Node *> open;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            Node node;
            node.name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                node.attributes.append({a.name().toString(), a.value().toString()});
            if (open.isEmpty()) {
                root = node;
                open << &root;
            } else {
                open.last()->children << node;
                open << &open.last()->children.last();
            }
        } else if (reader.isEndElement()) {
            // The end tag closes the innermost element, so the next start tag becomes a child of
            // its parent again.
            open.removeLast();
        }
    }
    // An XML error only prints a warning, and the tree read so far is returned. For an empty
    // packet that is a node without name and children, so the caller's own comparisons have to
    // notice it.
    if (reader.hasError())
        qWarning() << reader.errorString();
    return root;
}

// Workstation values chosen for the edge cases of an attribute: an empty netVersion that must
// still be written, a path with all of & < > and quotes, and a cpu text with line breaks.
TArmInfo armInfo()
{
    TArmInfo arm;
    arm.lastKnownChange = "42";
    arm.netVersion = "";
    arm.programPath = "/opt/R&D <\"x\">";
    arm.memory = "2048";
    arm.driveCapacity = "100";
    arm.freeSpace = "50";
    arm.cpu = "Intel\r\n4\r\n2400~MHz";
    arm.defaultBrowser = "firefox";
    arm.osVersion = "Debian 12";
    return arm;
}

} // namespace

// The first carnet of the day in the packet tests: texts to clean, to convert and to escape.
QVariantMap firstCarnet()
{
    // The form feed at the end must vanish: the packet is expected to hold plain EUR. In
    // SumMoneyText the tab stays while the form feed goes, so not every control character is
    // dropped.
    return {{"Money", "EUR\x0c"},
            {"rcMasterHolder", platform::toCp1251("Иванов и К")},
            {"UserNameStart", "Пётр"},
            {"SumMoneyText", "сто\tрублей\x0c"},
            {"xoqName", platform::toWideBytes("Палата\x01 №5")},
            {"xoqCity", "Москва"},
            {"belay_number", "Полис 7"},
            {"belay_date", 90},
            {"modified", 101}};
}

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// data row. A slot whose name ends in _data supplies the rows for the test of the same name.
class TestUploadPacket : public QObject
{
    Q_OBJECT

    WorkerFixture worker_;
    std::unique_ptr<Database> db_;
    // Body that route returns for a save with status 200. It is read at the time of the request,
    // so a test may change it between two runs.
    QByteArray saveAnswer_;

    // Any value but 200 makes route answer a save with a redirect of that status.
    int saveStatus_ = 200;

    // A redirected save points at an address that would take the packet, with the query it got.
    QByteArray movedTo() const
    {
        return "https://127.0.0.1:" + QByteArray::number(worker_.port()) + "/carnet/saved?" + kQuery;
    }

    // Answers each request the test server receives. The target of the redirect is answered with
    // success, so a client that followed it would be seen by its second request and by a good
    // result instead of -3.
    QByteArray route(const SeenRequest &request)
    {
        // Its page repeats the address, the chamber key included.
        if (request.target == "/carnet/save" && saveStatus_ != 200)
            return httpRedirect(saveStatus_, movedTo(), "<html>moved to <a href=\"" + movedTo() + "\">here</a></html>");
        if (request.target == "/carnet/save" || request.target == "/carnet/saved")
            return httpAnswer(200, saveAnswer_);
        return httpAnswer(404, "<html>нет</html>");
    }

    // The packet text of a request's body; the body must start with the exchange query.
    static QByteArray packetOf(const SeenRequest &request)
    {
        // The whole query is compared, so a wrong version, number or key in the body gives an
        // empty packet and fails the test that parses it.
        const QByteArray prefix = kQuery + "&certBody=";
        if (!request.body.startsWith(prefix))
            return QByteArray();
        QByteArray encoded = request.body.mid(prefix.size());
        // Plus signs have to become spaces before the percent decoding. For "a%2Bb+c" this gives
        // "a+b c"; in the other order the encoded plus would turn into a space too.
        encoded.replace('+', ' ');
        return QByteArray::fromPercentEncoding(encoded);
    }

    // QVERIFY returns only from this helper. When writing fails the test is marked as failed, but
    // its remaining lines still run.
    void writeParams(quint16 port) { QVERIFY(worker_.writeParams("host/carnet/", port)); }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, not just this step.
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        // One server serves all tests. The lambda holds this, so each request sees the members as
        // the running test has set them.
        QVERIFY(worker_.startServer([this](const SeenRequest &r) { return route(r); }));
    }

    void init()
    {
        // The Database of an earlier test is released before its program folder is renewed, and
        // the new one is created only once the folder is there.
        db_.reset();
        QVERIFY(worker_.freshProgramFolder(kKey));
        db_ = std::make_unique<Database>(worker_.program().data() + "/Dozazi.sqb");
        // Defaults for a save that succeeds. They are set again for every test, so an answer or
        // redirect from one test does not reach the next.
        saveAnswer_ = "<answer><status>0</status><status-text>ok</status-text><certificates/></answer>";
        saveStatus_ = 200;
    }

    void cleanup() { db_.reset(); }

    void armLine()
    {
        TArmInfo arm;
        arm.lastKnownChange = "0";
        arm.programPath = "C:\\A&B";
        arm.cpu = "a<b\"c";
        // Compared as raw text because a parser would hide what matters here: the double space,
        // the chosen escapes and the empty attributes written for fields that were never set.
        QCOMPARE(ArmElementLine(arm),
                 QString("<arm  lastKnownChange=\"0\" netVersion=\"\" programPath=\"C:\\A&amp;B\" memory=\"\" "
                         "driveCapacity=\"\" freeSpace=\"\" cpu=\"a&lt;b&quot;c\" defaultBrowser=\"\" osVersion=\"\"/>"));
        // Unescaped, the quotes in this version would end the attribute and start another one
        // named x. The expected text also fixes the line break and the space between two
        // attributes.
        QVERIFY(UploadPacketHead("1\"x=\"2", "0<7", 5, QDate(2026, 1, 2), arm)
                    .contains(" ProgramFullVersion=\"1&quot;x=&quot;2\"\r\n NumXOQ=\"0&lt;7\""));
        // An empty last change becomes "0", while a given value is passed on as it is.
        QCOMPARE(CurrentArmInfo("").lastKnownChange, QString("0"));
        QCOMPARE(CurrentArmInfo("7").lastKnownChange, QString("7"));
    }

    // Two carnets of a day with their goods: the elements, their attributes in order and the
    // encodings of the values.
    void packetOfDay()
    {
        db_->carnet(1, 100, 9, firstCarnet());
        // Counterpart to the first carnet: an empty usage must still be written as RTF of an empty
        // text, while a modified day of 0 must leave its attribute out.
        db_->carnet(2, 100, 9, {{"rcUse", QByteArray()}, {"modified", 0}});
        db_->carnet(3, 100, 6); // a project: never sent
        db_->carnet(4, 101, 1);
        db_->goods(1, "1", platform::toCp1251("Ноутбук\x07"), 3, 2.5, 1000.25, "DE");
        // The three null values must drop itemCount, weight and cost from the element rather than
        // write them empty, and the country R must come out as RU.
        db_->goods(1, "2", "Bag", QVariant(), QVariant(), QVariant(), "R");
        // A description that is already RTF has to pass unchanged, where the plain ones of the
        // first carnet are wrapped.
        db_->goods(2, "1", "{\\rtf1 Box}", 1, 0.125, 7, "FR");

        const QByteArray text = BuildUploadPacket(db_->connection(), 100, "1.3.3.5", "077", 5, armInfo(), {},
                                                  QDate(2026, 12, 17));
        // Checked on the bytes, since the parsed tree does not keep the XML declaration.
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        const Node root = parse(text);
        QCOMPARE(root.name, QString("dataPacket"));
        QCOMPARE(root.names(), kHeadAttributes);
        QCOMPARE(root["Name"], QString("Pelmaro"));
        QCOMPARE(root["ProgramFullVersion"], QString("1.3.3.5"));
        QCOMPARE(root["NumXOQ"], QString("077"));
        QCOMPARE(root["NumARM"], QString("5"));
        QCOMPARE(root["DateOfCreate"], QString("17.12.2026"));
        // One arm element and the rows of carnets 1 and 2. Carnet 3 is a project and carnet 4
        // belongs to day 101.
        QCOMPARE(root.children.size(), 3);

        const Node arm = root.children.at(0);
        QCOMPARE(arm.name, QString("arm"));
        QCOMPARE(arm.names(), kArmAttributes);
        QCOMPARE(arm["programPath"], QString("/opt/R&D <\"x\">"));
        QCOMPARE(arm["lastKnownChange"], QString("42"));
        // A line break written as a character reference would survive parsing, so this shows that
        // none was written in that form either. What stands between the parts of the text is left
        // open.
        QVERIFY(!arm["cpu"].contains('\n') && !arm["cpu"].contains('\r'));
        QVERIFY(arm["cpu"].startsWith("Intel ") && arm["cpu"].endsWith("2400~MHz"));

        const Node first = root.children.at(1);
        QCOMPARE(first.name, QString("row"));
        // This carnet has every optional value, so the full list of row attributes and their order
        // can be fixed here. The second carnet shows which of them may be missing.
        QCOMPARE(first.names(),
                 QStringList({"xoqNumber", "armNumber", "ingoingCountriesCount", "transitCountriesCount", "language",
                              "currency", "holder", "address", "representative", "usage", "expiration", "issued",
                              "status", "expert", "returnExpert", "guid", "carnetNo", "sumText", "xoqInfo", "city",
                              "outgoingCountriesCount", "insuranceCertificateDate", "insuranceCertificate",
                              "created", "modified", "returned"}));
        QCOMPARE(first["armNumber"], QString("5"));
        QCOMPARE(first["currency"], QString("EUR"));
        QCOMPARE(first["holder"], rtf("Иванов и К"));
        QCOMPARE(first["address"], QString("{\\rtf1 Address}"));
        QCOMPARE(first["representative"], rtf(""));
        QCOMPARE(first["expiration"], date(200));
        QCOMPARE(first["issued"], date(50));
        QCOMPARE(first["status"], QString("9"));
        QCOMPARE(first["expert"], QString("Пётр"));
        QCOMPARE(first["sumText"], QString("сто\tрублей"));
        QCOMPARE(first["xoqInfo"], QString("Палата №5"));
        QCOMPARE(first["city"], QString("Москва"));
        QCOMPARE(first["insuranceCertificateDate"], date(90));
        QCOMPARE(first["insuranceCertificate"], QString("Полис 7"));
        QCOMPARE(first["created"], date(40));
        QCOMPARE(first["modified"], date(101));
        // Both dates show day 101, the value given for modified. With modified 0 the second row
        // has neither attribute.
        QCOMPARE(first["returned"], date(101));
        QCOMPARE(first.children.size(), 1);
        const Node goods = first.children.at(0);
        QCOMPARE(goods.name, QString("uGoodsList"));
        QCOMPARE(goods.children.size(), 2);
        const Node laptop = goods.children.at(0);
        QCOMPARE(laptop.name, QString("commodity"));
        QCOMPARE(laptop.names(), QStringList({"itemOrder", "description", "itemCount", "weight", "cost", "country"}));
        QCOMPARE(laptop["description"], rtf("Ноутбук"));
        QCOMPARE(laptop["itemCount"], QString("3"));
        QCOMPARE(laptop["weight"], QString("2.5"));
        QCOMPARE(laptop["cost"], QString("1000.25"));
        QCOMPARE(laptop["country"], QString("DE"));
        const Node bag = goods.children.at(1);
        QCOMPARE(bag.names(), QStringList({"itemOrder", "description", "country"}));
        QCOMPARE(bag["country"], QString("RU"));

        const Node second = root.children.at(2);
        QCOMPARE(second["guid"], QString("guid-2"));
        QCOMPARE(second["usage"], rtf(""));
        QVERIFY(!second.names().contains("modified") && !second.names().contains("returned"));
        QVERIFY(!second.names().contains("insuranceCertificate"));
        QCOMPARE(second.children.at(0).children.at(0)["description"], QString("{\\rtf1 Box}"));
        QCOMPARE(second.children.at(0).children.at(0)["weight"], QString("0.125"));

        // Day 0 takes every carnet that is not a project; a day without carnets gives nothing.
        const Node all = parse(BuildUploadPacket(db_->connection(), 0, "1.3.3.5", "077", 5, armInfo()));
        // The arm element plus carnets 4, 1 and 2.
        QCOMPARE(all.children.size(), 4);
        QCOMPARE(all.children.at(1)["guid"], QString("guid-4")); // latest day first
        // The result is empty, not a head without rows, so a caller can tell that there is nothing
        // to send.
        QVERIFY(BuildUploadPacket(db_->connection(), 99, "1.3.3.5", "077", 5, armInfo()).isEmpty());
    }

    // The packets' bytes stay exactly what the server and the export's readers were given so far
    // (texts that need escaping, a literal "&#xA;", line breaks, goods with and without values).
    void packetBytesAsBefore()
    {
        QVariantMap first = firstCarnet();
        first["rcMasterHolder"] = platform::toCp1251("Иванов & К <\"1\">");
        // Holds the literal characters "&#xA;" beside a real line break. The ampersand of the
        // literal has to be escaped, or a reader would take both for the same thing.
        first["SumMoneyText"] = "сто\tрублей\x0c&#xA;\r\nдва > один";
        db_->carnet(1, 100, 9, first);
        db_->carnet(2, 100, 9, {{"rcUse", QByteArray()}, {"modified", 0}});
        db_->carnet(3, 100, 6);
        db_->carnet(4, 101, 1, {{"IStartDate", 60}});
        db_->goods(1, "1", platform::toCp1251("Ноутбук\x07 \"A&B\"\nвторая строка"), 3, 2.5, 1000.25, "DE");
        db_->goods(1, "2", "Bag", QVariant(), QVariant(), QVariant(), "R");
        // Numbers that depend on the formatting: 0.1 + 0.2 is not exactly 0.3 as a double, and
        // 1e21 is too large for a 64-bit integer.
        db_->goods(2, "1", "{\\rtf1 Box}", 1, 0.1 + 0.2, 1e21, "FR");
        // The creation date is part of the packet, so without a fixed day the bytes would differ
        // from the stored files on every other date.
        const QDate today(2026, 12, 17);
        const QList<QPair<QString, QByteArray>> packets = {
            {"upload-day.xml", BuildUploadPacket(db_->connection(), 100, "1.3.3.5", "077", 5, armInfo(), {}, today)},
            {"upload-all.xml", BuildUploadPacket(db_->connection(), 0, "1.3.3.5", "077", 5, armInfo(), {}, today)},
            {"export-all.xml", BuildExportPacket(db_->connection(), "1.3.3.5", "077", 5, armInfo(), {}, today)}};
        for (const auto &[name, bytes] : packets)
            QCOMPARE(bytes, readTestFile(fixturePath("packets/" + name)));
    }

    // Values the usual forms do not hold (numbers in text columns and text in number columns,
    // text that is no valid UTF-8, UTF-16 with a lone surrogate, characters XML cannot carry,
    // numbers whose 16th digit is a tie, days beyond the year 9999): the bytes as before, and a
    // goods row that fails names the text written last.
    void oddValuesAsBefore()
    {
        // The file is split at line breaks, so each statement in it has to stand on a single line.
        // Blank lines are skipped.
        for (const QByteArray &statement : readTestFile(fixturePath("packets/odd-values.sql")).split('\n'))
            if (!statement.trimmed().isEmpty())
                db_->connection().exec(QString::fromUtf8(statement));
        const QDate today(2026, 12, 17);
        QCOMPARE(BuildUploadPacket(db_->connection(), 100, "1.3.3.5", "077", 5, armInfo(), {}, today),
                 readTestFile(fixturePath("packets/upload-odd.xml")));
        QCOMPARE(BuildExportPacket(db_->connection(), "1.3.3.5", "077", 5, armInfo(), {}, today),
                 readTestFile(fixturePath("packets/export-odd.xml")));
        // Added only after both comparisons, because this row makes the export throw. The text
        // "abc" stands where the count belongs.
        db_->goods(4, "2", "{\\rtf1 <e> & \"f\"}", "abc", 1, 2, "ES");
        try {
            BuildExportPacket(db_->connection(), "1.3.3.5", "077", 5, armInfo(), {}, today);
            QFAIL("no failure");
        } catch (const platform::Exception &e) {
            // The description is written before itemCount, so it is the last text written when the
            // count fails, and the message quotes it.
            QCOMPARE(e.message(), QString("'abc' is not a valid integer value Вероятно не смогли затолкать строку в xml: "
                                          "{\\rtf1 <e> & \"f\"}"));
        }
    }

    void nullCurrencyFailsThePacket()
    {
        // A null currency is an error, unlike a null count or weight of goods, which only leaves
        // its attribute out.
        db_->carnet(1, 100, 1, {{"Money", QVariant()}});
        QStringList failures;
        try {
            BuildUploadPacket(db_->connection(), 100, "1.3.3.5", "077", 5, armInfo(),
                              [&](const QString &message) { failures << message; });
            QFAIL("no failure");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("error 01"));
        }
        // The message reaches the callback exactly once, besides being thrown to the caller.
        QCOMPARE(failures, QStringList{"error 01"});
    }

    // Days 100, 103 and 107 hold carnets, 105 only a project: each run sends the next day.
    void postDays()
    {
        db_->carnet(1, 100, 1);
        db_->carnet(2, 103, 1);
        db_->carnet(3, 105, 6);
        db_->carnet(4, 107, 1);
        writeParams(worker_.port());
        CapturingEventSink sink;
        TCentralServerClient oskam;
        // The result is the day to ask for next. From 101 the first day with a carnet is 103, so
        // day 103 is sent and 104 comes back.
        QCOMPARE(oskam.ExecutePostDay("1.3.3.5", 101), 104);
        QCOMPARE(worker_.server().requests.size(), 1);
        const SeenRequest request = worker_.server().requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/carnet/save"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("agent of the Brosquel"));
        const Node packet = parse(packetOf(request));
        // The arm element and one row: a run sends a single day, although day 107 is waiting too.
        QCOMPARE(packet.children.size(), 2);
        QCOMPARE(packet.children.at(1)["guid"], QString("guid-2"));

        // Day 105 holds just a project and is passed over. Day 107 is sent and 108 returned.
        QCOMPARE(oskam.ExecutePostDay("1.3.3.5", 104), 108);
        QCOMPARE(parse(packetOf(worker_.server().requests.at(1))).children.at(1)["guid"], QString("guid-4"));
        // -1 means that no later day has carnets. The count of requests stays at 2, so nothing was
        // posted for it.
        QCOMPARE(oskam.ExecutePostDay("1.3.3.5", 108), -1);
        QCOMPARE(worker_.server().requests.size(), 2);

        const QList<platform::Event> events = sink.events();
        bool answerLogged = false;
        for (const platform::Event &event : events) {
            // The exchange is logged, but the key that the request carries may not appear in any
            // event.
            QVERIFY(!event.strings.join(' ').contains(kKey));
            if (event.strings.value(0).startsWith("[TOskam.ExecutePostDay] ответ сервера на отправку = <answer>"))
                answerLogged = true;
        }
        QVERIFY(answerLogged);
    }

    // Each row gives the server's answer and what must follow. 101 is the posted day 100 plus one,
    // so the upload moves on; -3 means that the day failed. Status 1 is logged as a complaint and
    // still counts as accepted.
    void saveAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("errorEvent"); // the server's complaint logged under 0x40007500
        QTest::addColumn<QString>("failure");
        QTest::newRow("status 0") << QByteArray("<a><status>0</status></a>") << 101 << false << "";
        QTest::newRow("status 1 accepted") << QByteArray("<a><status>1</status><certificates><certificate id=\"1\" "
                                                         "status-text=\"x\"><error>e</error></certificate>"
                                                         "</certificates></a>")
                                           << 101 << true << "";
        QTest::newRow("status 2 rejected") << QByteArray("<a><status>2</status></a>") << -3 << true
                                           << "[TOskam.ExecutePostDay] ошибка = неприемлемые ошибки в сертификатах";
        // Without a readable status the day fails as well, but no complaint of the server is
        // logged under the exchange id.
        QTest::newRow("no status") << QByteArray("<a/>") << -3 << false << "[TOskam.ExecutePostDay] ошибка = ";
        QTest::newRow("status no number") << QByteArray("<a><status>x</status></a>") << -3 << false
                                          << "[TOskam.ExecutePostDay] ошибка = ";
        QTest::newRow("not xml") << QByteArray("oops") << -3 << false << "[TOskam.ExecutePostDay] ошибка = ";
    }

    void saveAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(bool, errorEvent);
        QFETCH(QString, failure);
        db_->carnet(1, 100, 1);
        writeParams(worker_.port());
        saveAnswer_ = answer;
        CapturingEventSink sink;
        // Starting from 0 finds the only day with a carnet, 100.
        QCOMPARE(TCentralServerClient().ExecutePostDay("1.3.3.5", 0), result);
        // The count is checked for rows without a complaint too, so an unexpected event fails
        // them.
        QCOMPARE(sink.eventsWithId(EventId::ServerExchange).size(), errorEvent ? 1 : 0);
        if (errorEvent)
            QCOMPARE(sink.eventsWithId(EventId::ServerExchange).first().strings,
                     QStringList({"TOskam.ExecutePostDay", "submit certs (Скрипт сообщает об ошибке):",
                                  QString::fromUtf8(answer)}));
        // The failure has to be the last event. Only its beginning is compared, and rows that
        // succeed leave the text empty to skip this.
        if (!failure.isEmpty())
            QVERIFY2(sink.events().last().strings.value(0).startsWith(failure),
                     qPrintable(sink.events().last().strings.value(0)));
    }

    // A posted day is never sent on to another address: a redirect fails the day, naming where
    // it pointed, and the packet went out once. The key its address and page repeat is in no event.
    void redirectedSave_data()
    {
        QTest::addColumn<int>("status");
        // Clients commonly repeat a 301, 302 or 303 as GET but keep POST for 307 and 308, so both
        // kinds are covered.
        for (const int status : {301, 302, 303, 307, 308})
            QTest::newRow(QByteArray::number(status).constData()) << status;
    }
    void redirectedSave()
    {
        QFETCH(int, status);
        db_->carnet(1, 100, 1);
        writeParams(worker_.port());
        saveStatus_ = status;
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecutePostDay("1.3.3.5", 0), -3);
        // One request in all, a POST to the first address: the redirect was neither followed nor
        // the packet sent again.
        QCOMPARE(worker_.server().requests.size(), 1);
        QCOMPARE(worker_.server().requests.first().method, QByteArray("POST"));
        QCOMPARE(worker_.server().requests.first().target, QByteArray("/carnet/save"));
        const QList<platform::Event> failed = sink.eventsWithId(EventId::ServerExchange);
        QCOMPARE(failed.size(), 1);
        // The logged address stops at the question mark, with an ellipsis for the query, because
        // the query holds the key.
        QCOMPARE(failed.first().strings,
                 QStringList({"TOskam.ExecutePostDay", "\"save\". ответ сервера: ",
                              QStringLiteral("HTTP %1, Location: https://127.0.0.1:%2/carnet/saved?…")
                                  .arg(status)
                                  .arg(worker_.port())}));
        // Shows that the server's page did get into the log, so the check for the key below is not
        // met merely because nothing was logged.
        QVERIFY(anyEventHolds(sink.events(), "moved to <a href="));
        QVERIFY(!anyEventHolds(sink.events(), QString::fromLatin1(kKey)));
    }

    void postFailures()
    {
        db_->carnet(1, 100, 1, {{"Money", QVariant()}});
        writeParams(worker_.port());
        {
            // The packet fails on every attempt: no request goes out.
            CapturingEventSink sink;
            QCOMPARE(TCentralServerClient().ExecutePostDay("1.3.3.5", 0), -3);
            QVERIFY(worker_.server().requests.isEmpty());
            QCOMPARE(sink.events().last().strings, QStringList{"[TOskam.ExecutePostDay] ошибка = error 01"});
        }
        // With a currency set the packet can be built again, so the failure that follows comes
        // from the connection and not from the data.
        db_->connection().exec("update Ccod set Money = 'RUB'");
        writeParams(closedLocalPort());
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecutePostDay("1.3.3.5", 0), -3);
        // A failed connection is logged under the exchange id and names the step, where the failed
        // packet above ended in the plain error text.
        const QList<platform::Event> failed = sink.eventsWithId(EventId::ServerExchange);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().strings.value(0), QString("TOskam.ExecutePostDay"));
        QCOMPARE(failed.first().strings.value(1), QString("/save (Syn.SendHttpsRequest)")); // the connection opens when the request goes out
    }

    // The run of operation 8: the reply carries the next day, or -3 when the save failed.
    void operationReply()
    {
        db_->carnet(1, 100, 1);
        writeParams(worker_.port());
        QByteArray replies;
        // The run takes one line of fields separated by commas: operation 8, two numbers that come
        // back at the start of the reply, the first day to look at and the program version.
        RunTamblor("8,77,1050,100,1.3.3.5", {}, [&](const QByteArray &line) { replies += line; });
        // The third field is the result of the posting, 101 after day 100 was sent. The other two
        // runs differ there, with -3 for a refused save and -1 when no carnet lies at or after day
        // 200.
        QCOMPARE(replies, QByteArray("77 1050 101 2\n"));
        saveAnswer_ = "<a><status>5</status></a>";
        // Lines are appended to replies, so it has to be emptied before the next run is compared.
        replies.clear();
        RunTamblor("8,77,1051,100,1.3.3.5", {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1051 -3 2\n"));
        replies.clear();
        RunTamblor("8,77,1052,200,1.3.3.5", {}, [&](const QByteArray &line) { replies += line; });
        QCOMPARE(replies, QByteArray("77 1052 -1 2\n"));
    }
};

// The class with Q_OBJECT is defined in this source, so its moc file is included below it. Without
// that the program would not link, and Qt Test finds the slots to run through that data.
QTEST_MAIN(TestUploadPacket)
#include "tst_UploadPacket.moc"
