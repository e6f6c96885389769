/*
 * Checks with Qt Test how an XML document of certificate changes is parsed and how it is applied
 * to the carnets in the Ccod table. Small helpers build the documents as bytes. Some tests pass
 * them to ApplyChangeDocument and then look at the table, the stored lastChange option and the
 * recorded events; others call ParseChangesDocument alone and compare what it returns or throws.
 * The tests share the data module DM and a fixture that is rebuilt before each run, so one test's
 * rows are not the next one's starting point.
 */
#include "sync/SyncChanges.h"

#include "carnet/DataModuleChanges.h"
#include "globals/DayNumbers.h"
#include "platform/Exception.h"
#include "platform/XmlDepth.h"
#include "store/ChangesDocument.h"
#include "support/CarnetFixture.h"

#include <QDate>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

qint64 day(int y, int m, int d)
{
    return qint64(DateToDayNumber(QDate(y, m, d)));
}

// The values are pasted in unescaped, so an argument holding a quote, an ampersand or a less-than
// sign would break the XML. The defaults form a valid change: change(7, "G2") gives id 7, status
// 9, number RU/123/24/0001 and language 1033.
QByteArray change(int id, const QByteArray &guid, const QByteArray &status = "9",
                  const QByteArray &number = "RU/123/24/0001", const QByteArray &language = "1033")
{
    return "<certificate-change id=\"" + QByteArray::number(id) + "\" newStatus=\"" + status + "\" newReferenceNo=\""
           + number + "\" newLanguage=\"" + language + "\" guid=\"" + guid + "\"/>";
}

// The clean element always stands before the changes here; parser tests that need another order or
// nesting write their XML out by hand.
QByteArray document(const QByteArray &changes, const QByteArray &clean = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + clean + "<changes>" + changes + "</changes></root>";
}

QByteArray cleanElement(const QDate &date)
{
    return "<clean date=\"" + date.toString("dd.MM.yyyy").toLatin1() + "\"/>";
}

// The whole document, sparing no day for an upload.
void apply(const QByteArray &xml)
{
    // LLONG_MAX as the first day still to be uploaded lies beyond any real day number, so no
    // carnet escapes the cleaning on that ground.
    ApplyChangeDocument(DM->Services(), xml, LLONG_MAX);
}

} // namespace

// Qt Test runs the private slots that take no arguments. A slot ending in _data fills a table, and
// the slot of the same name without the ending then runs once for each row.
class TestSyncChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<CarnetFixture> fixture_;

    QVariant column(const QString &guid, const QString &name)
    {
        // Only the guid can be bound as a parameter. SQL has no placeholder for a column name, so
        // that is put into the text and must come from the test code itself.
        platform::Params p;
        p.add(QStringLiteral("g")).setValue(guid);
        return DM->ASQLite3DBd.scalar(QStringLiteral("select %1 from Ccod where guid = :g").arg(name), p);
    }
    qint64 count(const QString &sql) { return DM->ASQLite3DBd.scalar(sql).toLongLong(); }
    QString lastChange() { return DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")); }
    void setLastChange(int id) { DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), QString::number(id)); }

private slots:
    // Runs before each test function and each data row. Both carnets start with status 7, the
    // value later checks read as "not touched"; only G1 has a reference number.
    void init()
    {
        fixture_ = std::make_unique<CarnetFixture>();
        fixture_->loadAll();
        fixture_->insertCarnet({{"id", 1}, {"guid", "G1"}, {"STATUS", 7}, {"rFullNum", "RU/123/24/0001"}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "G2"}, {"STATUS", 7}});
    }
    // Without this reset the next init would build its fixture while the old one still existed,
    // because the assignment destroys the old object only after the new one is made.
    void cleanup() { fixture_.reset(); }

    void onlyChangesAfterLastChange()
    {
        setLastChange(6);
        // With lastChange at 6, ids 5 and 6 must both be passed over, so an id equal to the stored
        // one counts as done. Only 7 is applied, and it becomes the new lastChange.
        apply(document(change(5, "G1", "10") + change(6, "G1", "10") + change(7, "G2", "9")));
        QCOMPARE(column("G1", "STATUS").toInt(), 7);
        QCOMPARE(column("G2", "STATUS").toInt(), 9);
        QCOMPARE(lastChange(), QStringLiteral("7"));
        // The same document again changes nothing.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 7"));
        // The status was put back to 7 beforehand; otherwise a second application would write the
        // same 9 again and go unnoticed.
        apply(document(change(7, "G2", "9")));
        QCOMPARE(column("G2", "STATUS").toInt(), 7);
    }

    void numberLanguageAndGuid()
    {
        // The trailing blanks in the first guid must not keep it from matching G1. Nothing sets
        // lastChange here, so an option never saved has to let id 1 through.
        apply(document(change(1, "G1   ", "8", "RU/77/24/0012", "1036") + change(2, "nobody", "10")));
        QCOMPARE(column("G1", "rFullNum").toString(), QStringLiteral("RU/77/24/0012"));
        // RU/77/24/0012 is split at the slashes: the third part gives G = 24 and the fourth, read
        // as a number, gives GNumber = 12.
        QCOMPARE(column("G1", "GNumber").toInt(), 12);
        QCOMPARE(column("G1", "G").toInt(), 24);
        QCOMPARE(column("G1", "STATUS").toInt(), 8);
        QCOMPARE(column("G1", "Language").toInt(), 1036);
        QCOMPARE(column("G1", "gLanguage").toString(), LanguageNameOf(DM->dictionaries, 1036));
        // Guards the comparison above, which would also pass if the dictionary had no name for
        // 1036 and both sides were empty.
        QVERIFY(!LanguageNameOf(DM->dictionaries, 1036).isEmpty());
        // An unknown guid changes no carnet and still moves lastChange on.
        QCOMPARE(lastChange(), QStringLiteral("2"));
    }

    // A fault stops the application at that change; what came before stays applied.
    void faultStopsAtItsChange_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("message");
        QTest::newRow("status not a number") << change(2, "G2", "x") << "'x' is not a valid integer value";
        // This change lacks the other attributes too, yet the expected message is about the id, so
        // the id has to be read first.
        QTest::newRow("id not a number") << QByteArray("<certificate-change id=\"z\"/>") << "'z'";
    }

    void faultStopsAtItsChange()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, message);
        try {
            // The faulty change sits between two good ones, to show both sides of the stop: G1
            // gets status 10, while G2 keeps 7 because change 3 is not reached.
            apply(document(change(1, "G1", "10") + bad + change(3, "G2", "10")));
            QFAIL("no failure");
        } catch (const std::exception &e) {
            QVERIFY2(platform::errorMessage(e).contains(message), qPrintable(platform::errorMessage(e)));
        }
        QCOMPARE(column("G1", "STATUS").toInt(), 10);
        QCOMPARE(column("G2", "STATUS").toInt(), 7);
        // The value is 1, neither unset nor 3: lastChange has to be saved as the changes are
        // applied, not once at the end, or the fault would lose the progress made.
        QCOMPARE(lastChange(), QStringLiteral("1"));
    }

    // A language the dictionary does not know yet (a newer Language.cod comes later in the run)
    // stops nothing: the change is applied without a language name and a warning names both.
    void unknownLanguageIsAppliedWithAWarning()
    {
        // Change 6 uses the default language 1033 and must cause no warning, which is why exactly
        // one event is expected below.
        apply(document(change(5, "G1", "8", "RU/1/24/0005", "1049") + change(6, "G2", "9")));
        QCOMPARE(column("G1", "STATUS").toInt(), 8);
        QCOMPARE(column("G1", "Language").toInt(), 1049);
        // A null and an empty QString compare equal, so this accepts either form of a missing
        // name.
        QCOMPARE(column("G1", "gLanguage").toString(), QString());
        QCOMPARE(column("G2", "STATUS").toInt(), 9);
        QCOMPARE(lastChange(), QStringLiteral("6"));
        const auto warnings = fixture_->events.eventsWithId(0x40007500);
        // QCOMPARE leaves the function when it fails, so the indexing that follows is reached only
        // with one event present.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].type, quint16(2));
        QVERIFY(warnings[0].strings.last().contains("изменение 5"));
        QVERIFY(warnings[0].strings.last().contains("языка 1049"));
    }

    // A refused clean date skips the cleaning only: the changes beside it are applied.
    void refusedCleaningStillAppliesTheChanges()
    {
        // Far past the latest accepted clean date, which is tomorrow: cleaningRefused has today
        // plus 2 refused, while cleaningSparesTheDaysStillToUpload cleans with today plus 1.
        const QByteArray far = cleanElement(QDate::currentDate().addDays(400));
        apply(document(change(1, "G1", "9") + change(2, "G2", "10"), far));
        QCOMPARE(count("select count(*) from Ccod"), 2);
        QCOMPARE(column("G1", "STATUS").toInt(), 9);
        QCOMPARE(column("G2", "STATUS").toInt(), 10);
        QCOMPARE(lastChange(), QStringLiteral("2"));
        const auto events = fixture_->events.eventsWithId(0x40007500);
        QCOMPARE(events.size(), 1);
        QVERIFY(events[0].strings.last().contains("очистка не выполняется"));
    }

    // Carnets last changed on or after the upload's start day may not have reached the server:
    // the cleaning spares them whatever the clean date.
    void cleaningSparesTheDaysStillToUpload_data()
    {
        QTest::addColumn<int>("keepFromOffset"); // from today
        QTest::addColumn<QStringList>("remaining");
        // Expected guids are listed by ascending LastDate, as the query returns them: P is 40 days
        // old, Y is from yesterday, T from today. O, 30 days old with status 9, is removed in each
        // row.
        QTest::newRow("upload from yesterday") << -1 << QStringList{"P", "Y", "T"};
        QTest::newRow("upload from today") << 0 << QStringList{"P", "T"};
        QTest::newRow("upload from tomorrow") << 1 << QStringList{"P"};
    }

    void cleaningSparesTheDaysStillToUpload()
    {
        QFETCH(int, keepFromOffset);
        QFETCH(QStringList, remaining);
        const QDate today = QDate::currentDate();
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        fixture_->insertCarnet({{"id", 1}, {"guid", "O"}, {"STATUS", 9}, {"LastDate", DateToDayNumber(today.addDays(-30))}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "Y"}, {"STATUS", 7}, {"LastDate", DateToDayNumber(today.addDays(-1))}});
        fixture_->insertCarnet({{"id", 3}, {"guid", "T"}, {"STATUS", 7}, {"LastDate", DateToDayNumber(today)}});
        // The oldest carnet of all, but with status 6, so it survives whatever the upload day is.
        fixture_->insertCarnet({{"id", 4}, {"guid", "P"}, {"STATUS", 6}, {"LastDate", DateToDayNumber(today.addDays(-40))}});
        // A clean date of tomorrow puts all four carnets before it, so only the status and the
        // upload day can save one. With offset -1, Y and T lie on or after the upload day and
        // stay; with 0 only T does; with 1 neither does.
        ApplyChangeDocument(DM->Services(), document(QByteArray(), cleanElement(today.addDays(1))),
                            DateToDayNumber(today.addDays(keepFromOffset)));
        QStringList left;
        QSqlQuery q = DM->ASQLite3DBd.exec(QStringLiteral("select guid from Ccod order by LastDate"));
        while (q.next())
            left << q.value(0).toString();
        QCOMPARE(left, remaining);
    }

    // The reader's view of a document: the clean day and each change's id, values or fault.
    static QString summary(const TChangesDocument &d)
    {
        QStringList parts;
        // A dash stands for a document without a clean date, since cleanDay has meaning only when
        // hasClean is set.
        parts << (d.hasClean ? DayNumberToDate(quint32(d.cleanDay)).toString("dd.MM.yyyy") : QStringLiteral("-"));
        for (const TCertificateChange &c : d.changes)
            parts << (c.error.isEmpty() ? QStringLiteral("%1:%2:%3:%4:%5:%6:%7")
                                              .arg(c.id).arg(c.status).arg(c.referenceNo).arg(c.g).arg(c.gNumber)
                                              .arg(c.language).arg(c.guid)
                                        : QStringLiteral("%1!%2").arg(c.idValid ? QString::number(c.id) : "?", c.error));
        return parts.join(QLatin1Char('|'));
    }

    void parseDocument_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        const QByteArray c1 = change(1, "G1  ", "9", "RU/77/24/0012", "1036");
        // Blanks around the parts of the date and after the guid are dropped, and the clean
        // element is found although it follows the changes.
        QTest::newRow("clean after the changes, blanks in the date")
            << "<r><changes>" + c1 + "</changes><clean date=\" 5. 1 .2024\"/></r>"
            << "05.01.2024|1:9:RU/77/24/0012:24:12:1036:G1";
        // The second clean date, x, is no date at all, yet it causes no fault because it is not
        // looked at.
        QTest::newRow("only the first clean and changes count")
            << "<r><clean date=\"1.2.2024\"/><clean date=\"x\"/><changes>" + c1 + "</changes><changes>"
                   + change(2, "G2") + "</changes></r>"
            << "01.02.2024|1:9:RU/77/24/0012:24:12:1036:G1";
        // Only a changes element directly under the root counts, and in it only direct children:
        // G3 lies one level too deep and G4 is in a list inside y.
        QTest::newRow("other children and deeper changes are skipped")
            << "<r><changes><note/>" + c1 + "<x>" + change(3, "G3") + "</x></changes><y><changes>" + change(4, "G4")
                   + "</changes></y></r>"
            << "-|1:9:RU/77/24/0012:24:12:1036:G1";
        // Each fault stays with its own change and the reading goes on. The last one has no id to
        // show, hence the question mark.
        QTest::newRow("faults kept per change")
            << "<r><changes><certificate-change id=\"2\" newStatus=\"9\"/>" + change(3, "G", "9", "RU/1")
                   + "<certificate-change/></changes></r>"
            << "-|2!Нет атрибута newReferenceNo у элемента certificate-change|3!'RU/1' is not a valid reference number"
               "|?!Нет атрибута id у элемента certificate-change";
        // The prefixed a:changes is a different name from changes, so it does not use up the place
        // of the first list, and change 6 is read instead of 5.
        QTest::newRow("namespace prefixes are plain names")
            << QByteArray("<r xmlns:a=\"u\"><a:changes>") + change(5, "G") + "</a:changes><changes>" + change(6, "G")
                   + "</changes></r>"
            << "-|6:9:RU/123/24/0001:24:1:1033:G";
    }

    void parseDocument()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        QCOMPARE(summary(ParseChangesDocument(xml, false)), expected);
    }

    // A document that is no XML is refused with the same text a whole-document parse gives.
    void brokenDocumentIsRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << QByteArray("<r><changes>") + change(1, "G");
        QTest::newRow("two roots") << QByteArray("<r/><r/>");
        QTest::newRow("tags crossed") << QByteArray("<r><changes></r></changes>");
        // The text must be that of the broken XML even in strict mode, so the fault of change 1
        // may not be raised before the whole document has proved well formed.
        QTest::newRow("broken after a faulty change") << "<r><changes>" + change(1, "G", "x") + "</changes><";
        // The tags match, so only the nesting, 301 levels with the root, can be the reason for
        // refusal.
        QTest::newRow("too deep") << QByteArray("<r>") + QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300) + "</r>";
    }

    void brokenDocumentIsRefused()
    {
        QFETCH(QByteArray, xml);
        // The expected text is taken from parseXml at run time, not written out here, so the two
        // readers are held to the same wording.
        QString expected;
        try {
            (void)platform::parseXml(xml, QStringLiteral("changes.xml"));
            QFAIL("the document parses");
        } catch (const std::exception &e) {
            expected = platform::errorMessage(e);
        }
        for (const bool strict : {false, true}) {
            try {
                (void)ParseChangesDocument(xml, strict);
                QFAIL("no failure");
            } catch (const std::exception &e) {
                QCOMPARE(platform::errorMessage(e), expected);
            }
        }
    }

    // Strict reading raises at the first faulty change, after the clean date's own fault.
    void strictReadingOrder()
    {
        const QByteArray changes = "<changes>" + change(1, "G", "x") + change(2, "G", "y") + "</changes>";
        // Makes sure that something is thrown, because the try block after it has no QFAIL and
        // would pass silently otherwise.
        QVERIFY_THROWS_EXCEPTION(std::exception, ParseChangesDocument("<r>" + changes + "</r>", true));
        try {
            (void)ParseChangesDocument("<r>" + changes + "</r>", true);
        } catch (const std::exception &e) {
            QCOMPARE(platform::errorMessage(e), QStringLiteral("'x' is not a valid integer value"));
        }
        // The clean element comes after both faulty changes, yet its fault wins. A strict reader
        // therefore cannot raise a change's fault as soon as it meets it.
        try {
            (void)ParseChangesDocument("<r>" + changes + "<clean date=\"32.1.2024\"/></r>", true);
            QFAIL("no failure");
        } catch (const std::exception &e) {
            QCOMPARE(platform::errorMessage(e), QStringLiteral("'32.1.2024' is not a valid date"));
        }
        QCOMPARE(ParseChangesDocument("<r>" + changes + "</r>", false).changes.size(), 2);
    }

    void oversizedDocumentIsRefused()
    {
        QByteArray xml = "<r><changes>";
        // The 12 bytes already there, the filler of the limit minus 29 and the closing 14 bytes
        // make the limit minus 3, which still passes.
        xml += QByteArray(kMaxChangesDocument - xml.size() - 17, ' ');
        xml += "</changes></r>";
        QVERIFY(xml.size() <= kMaxChangesDocument);
        QCOMPARE(ParseChangesDocument(xml, true).changes.size(), 0);
        // Four blanks after the opening r tag bring the size to the limit plus 1. They fall
        // between elements, so the XML stays valid and only the size can be refused.
        xml.insert(3, "    ");
        try {
            (void)ParseChangesDocument(xml, false);
            QFAIL("no failure");
        } catch (const std::exception &e) {
            QVERIFY2(platform::errorMessage(e).contains("больше допустимого размера"), qPrintable(platform::errorMessage(e)));
        }
        // Within the size, but each empty change keeps its fault's text: refused by what it builds.
        const QByteArray empty = "<r><changes>" + QByteArray("<certificate-change/>").repeated(1000000) + "</changes></r>";
        // A million elements of 21 bytes and 26 bytes around them make 21000026 bytes. The check
        // confirms that the size limit on the raw text is not what refuses this document.
        QVERIFY(empty.size() <= kMaxChangesDocument);
        try {
            (void)ParseChangesDocument(empty, false);
            QFAIL("no failure");
        } catch (const std::exception &e) {
            QVERIFY2(platform::errorMessage(e).contains("в прочитанном виде больше допустимого размера"),
                     qPrintable(platform::errorMessage(e)));
        }
    }

    void cleaning()
    {
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        // A and B lie before the clean date and go, B showing that status 9 does not protect. C is
        // dated 10 January, the clean date itself, and stays: the bound is exclusive.
        fixture_->insertCarnet({{"id", 1}, {"guid", "A"}, {"STATUS", 7}, {"LastDate", day(2024, 1, 8)}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "B"}, {"STATUS", 9}, {"LastDate", day(2024, 1, 9)}});
        fixture_->insertCarnet({{"id", 3}, {"guid", "C"}, {"STATUS", 7}, {"LastDate", day(2024, 1, 10)}});
        fixture_->insertCarnet({{"id", 4}, {"guid", "P"}, {"STATUS", 6}, {"LastDate", day(2024, 1, 8)}});
        for (int id = 1; id <= 4; ++id)
            fixture_->insertGoods(id, {{"Intf1Num", 1}});
        apply(document(QByteArray(), "<clean date=\"10.01.2024\"/>"));
        QCOMPARE(count("select count(*) from Ccod"), 2);
        QVERIFY(column("C", "id").isValid());
        // A project was never sent: the server cannot give it back, so it stays.
        QVERIFY(column("P", "id").isValid());
        // One goods row was added per carnet, so two must be left, those of C and P. The goods of
        // a removed carnet have to go with it.
        QCOMPARE(count("select count(*) from Gcod"), 2);
        QCOMPARE(count("select count(*) from Gcod where idC in (1, 2)"), 0);
    }

    void cleaningRefused_data()
    {
        QTest::addColumn<QByteArray>("clean");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("not before the first day") << QByteArray("<clean date=\"01.01.2000\"/>") << qint64(2);
        QTest::newRow("later than tomorrow") << cleanElement(QDate::currentDate().addDays(2)) << qint64(2);
        QTest::newRow("no date") << QByteArray("<clean date=\"31.02.2024\"/>") << qint64(2);
    }

    void cleaningRefused()
    {
        QFETCH(QByteArray, clean);
        QFETCH(qint64, remaining);
        // Whether a refusal throws or just skips the cleaning is left open here; what counts is
        // that both carnets from init are still there.
        try {
            apply(document(QByteArray(), clean));
        } catch (const std::exception &) {
        }
        QCOMPARE(count("select count(*) from Ccod"), remaining);
    }

    void emptyTableAndEmptyDocument()
    {
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        // Neither call is wrapped in a try: cleaning an empty table and applying a root without
        // clean or changes must both pass without an exception.
        apply(document(QByteArray(), "<clean date=\"10.01.2024\"/>"));
        apply("<root/>");
        QCOMPARE(count("select count(*) from Ccod"), 0);
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file, and it
// must come after the class definition.
QTEST_MAIN(TestSyncChanges)
#include "carnet/DataModuleChanges.h"
#include "tst_SyncChanges.moc"
