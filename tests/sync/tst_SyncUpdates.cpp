/*
 * Checks how a version document is turned into the list of updates to fetch, each written as
 * name%url*version. The tests pass BuildUpdateList() a small XML text and a TInstalledVersions,
 * then look at entries, skipped and hasVersions. Dictionaries and the program are compared with
 * installed versions, the restorator and support archives with options kept as text, and a waiting
 * list can bring an archive back into the queue. The call also leaves archive versions in the
 * current session, so a TSession must exist while it runs.
 */
#include "sync/SyncUpdates.h"

#include "carnet/CommonCarnet.h"
#include "platform/Exception.h"

#include <QDomDocument>
#include <QtTest>

class TestSyncUpdates : public QObject
{
    Q_OBJECT

    TSession session_; // the archive versions the comparisons keep

    static TInstalledVersions installed()
    {
        // The baseline the data rows are built around: for Country.cod, 3 is newer than 2; for
        // Currency.cod, 5 is the same; for Language.cod, 0 is older than 1.
        TInstalledVersions v;
        v.country = 2;
        v.currency = 5;
        v.language = 1;
        v.program = QStringLiteral("1.3.3.5");
        // With nothing waiting, an entry can be queued only because its version is newer.
        v.waiting.clear();
        return v;
    }

private slots:
    void comparisons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("restorator"); // option restorator.zip
        QTest::addColumn<QString>("support");    // option support.zip
        QTest::addColumn<bool>("queued");

        QTest::newRow("dictionary newer") << "Country.cod" << "3" << "" << "" << true;
        QTest::newRow("dictionary same") << "Currency.cod" << "5" << "" << "" << false;
        QTest::newRow("dictionary older") << "Language.cod" << "0" << "" << "" << false;
        QTest::newRow("dictionary version no number") << "Country.cod" << "x" << "" << "" << false;
        // Decided at the first part that differs: the third, where 4 is greater than 3.
        QTest::newRow("program 1.3.4.0") << "program" << "1.3.4.0" << "" << "" << true;
        // The second part already differs, 4 against 3, so the parts that are not given do not
        // matter here.
        QTest::newRow("program 1.4") << "program" << "1.4" << "" << "" << true;
        QTest::newRow("program 1.3.3.5") << "program" << "1.3.3.5" << "" << "" << false;
        // The first two parts are equal and the third is absent, so no difference is found before
        // the text runs out and nothing is queued.
        QTest::newRow("program 1.3: part missing before a difference") << "program" << "1.3" << "" << "" << false;
        QTest::newRow("program bad") << "program" << "1.x.9" << "" << "" << false;
        QTest::newRow("support 2, option empty") << "support" << "2" << "" << "" << true;
        QTest::newRow("support 2, option 2") << "support" << "2" << "" << "2" << false;
        // An option that is no number counts for support as nothing installed, so the offer is
        // queued. For restorator, three rows further on, the same case queues nothing; the two
        // must not be merged into one rule.
        QTest::newRow("support 2, option no number") << "support" << "2" << "" << "abc" << true;
        QTest::newRow("support version no number") << "support" << "x" << "" << "" << false;
        QTest::newRow("restorator 5, option 5") << "restorator" << "5" << "5" << "" << false;
        QTest::newRow("restorator 5, option 4") << "restorator" << "5" << "4" << "" << true;
        QTest::newRow("restorator 5, option no number") << "restorator" << "5" << "v4" << "" << false;
        QTest::newRow("restorator version no number") << "restorator" << "x" << "" << "" << false;
        QTest::newRow("unknown kind") << "i.cod" << "99" << "" << "" << false;
        QTest::newRow("case matters") << "country.cod" << "99" << "" << "" << false;
    }

    void comparisons()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, restorator);
        QFETCH(QString, support);
        QFETCH(bool, queued);
        TInstalledVersions v = installed();
        v.restoratorOption = restorator;
        v.supportOption = support;
        // A dictionary is downloaded under its own name.
        const QString url = QStringLiteral("/srv/") + (name.endsWith(QLatin1String(".cod")) ? name : QStringLiteral("item.zip"));
        // The smallest document of the expected shape: a root of any name, versions below it, and
        // one version element.
        const QByteArray xml = "<v><versions><version name=\"" + name.toUtf8() + "\" url=\"" + url.toUtf8()
                               + "\" version=\"" + version.toUtf8() + "\"/></versions></v>";
        const TUpdateList list = BuildUpdateList(xml, v);
        QVERIFY(list.hasVersions);
        QCOMPARE(list.entries.size(), queued ? 1 : 0);
        if (queued)
            QCOMPARE(list.entries.first(), name + "%" + url + "*" + version);
    }

    void documentShape()
    {
        // No versions element; an empty one; other element names and missing attributes skipped;
        // order kept, the same item twice.
        QVERIFY(!BuildUpdateList("<v><certificate/></v>", installed()).hasVersions);
        // hasVersions tells a document without the element from one that offers nothing; entries
        // alone would be empty for both.
        const TUpdateList empty = BuildUpdateList("<v><versions/></v>", installed());
        QVERIFY(empty.hasVersions);
        QVERIFY(empty.entries.isEmpty());
        // Five elements leave three entries: the first has another element name and the second no
        // url. The two equal ones at the end are both kept.
        const TUpdateList list = BuildUpdateList(
            "<v><versions><item name=\"Country.cod\" url=\"/a\" version=\"9\"/>"
            "<version name=\"Country.cod\" version=\"9\"/>"
            "<version name=\"program\" url=\"/p.zip\" version=\"2.0.0.0\"/>"
            "<version name=\"Country.cod\" url=\"/c/Country.cod\" version=\"9\"/>"
            "<version name=\"Country.cod\" url=\"/c/Country.cod\" version=\"9\"/></versions></v>",
            installed());
        QCOMPARE(list.entries, (QStringList{"program%/p.zip*2.0.0.0", "Country.cod%/c/Country.cod*9", "Country.cod%/c/Country.cod*9"}));
        // A document cut short throws, so it cannot be mistaken for one that offers no updates.
        QVERIFY_THROWS_EXCEPTION(std::exception, BuildUpdateList("<v><versions>", installed()));
    }

    // A version document at the worker's 4 MB of empty elements is refused by what its DOM would
    // build, before it is built.
    void documentWithinTheCeiling()
    {
        // Each <a/> takes 4 bytes: 1048568 of them make 4194272, and the 18 bytes around them give
        // 4194290, just within the 4194304 of 4 MB. The text thus passes a limit on its length,
        // and only the size of the tree it would build can refuse it.
        const QByteArray elements = "<v><versions/>" + QByteArray("<a/>").repeated(1024 * 1024 - 8) + "</v>";
        QVERIFY(elements.size() <= 4 * 1024 * 1024);
        try {
            BuildUpdateList(elements, installed());
            // Reached only if no exception came. QFAIL returns from the test and throws nothing,
            // so the handler below does not swallow it.
            QFAIL("the document was built");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("version.xml: Документ XML в прочитанном виде больше допустимого размера (128 МБ)")),
                     qPrintable(e.message()));
        }
    }

    // An entry must stay one field of the command lines that carry it, and the updater must take it.
    void unusableEntriesSkipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        // Blanks, commas and double quotes would split or alter the command line; a second percent
        // or star would move the borders between kind, address and version.
        QTest::newRow("blank") << "program" << "/a b.zip";
        QTest::newRow("comma") << "program" << "/a,b.zip";
        QTest::newRow("double quote") << "program" << "/a\"b.zip";
        QTest::newRow("second percent") << "program" << "/a%b.zip";
        QTest::newRow("second star") << "program" << "/a*b.zip";
        // For a dictionary the last part of the address must equal its name; the next row has the
        // right name but no slash in front of it.
        QTest::newRow("dictionary under another name") << "Country.cod" << "/d/i.cod";
        QTest::newRow("dictionary without a path") << "Currency.cod" << "Currency.cod";
        // The part after the last slash names the downloaded archive, so a folder reference and an
        // empty name are both refused.
        QTest::newRow("archive named by its folder") << "support" << "/u/..";
        QTest::newRow("archive without a name") << "restorator" << "/u/";
    }

    void unusableEntriesSkipped()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        // Built through the DOM so that the quote and other special characters in url are escaped
        // properly and reach the parser as given.
        QDomDocument doc;
        auto root = doc.createElement("v");
        auto versions = doc.createElement("versions");
        auto version = doc.createElement("version");
        version.setAttribute("name", name);
        version.setAttribute("url", url);
        // Far above the installed versions, so the entry would be queued if its address were
        // usable; the refusal can only come from the address.
        version.setAttribute("version", name == QLatin1String("program") ? "9.0.0.0" : "99");
        versions.appendChild(version);
        root.appendChild(versions);
        doc.appendChild(root);
        const TUpdateList list = BuildUpdateList(doc.toByteArray(), installed());
        QVERIFY(list.entries.isEmpty());
        QCOMPARE(list.skipped.size(), 1);
    }

    // An archive fetched by an earlier run whose updater never started has its option recorded
    // already; while its entry waits, the same offer is queued again.
    void waitingArchivesQueuedAgain_data()
    {
        QTest::addColumn<QString>("restoratorOffer");
        QTest::addColumn<QString>("supportOffer");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QStringList>("queued");
        const QString r5 = QStringLiteral("restorator%/u/r.zip*5");
        const QString s2 = QStringLiteral("support%/u/s.zip*2");
        // The options set below already equal the offers, 5 and 2, so the comparison alone would
        // queue nothing. Only a waiting entry with exactly the same text brings an offer back.
        QTest::newRow("both waiting") << "5" << "2" << QStringList{r5, s2} << QStringList{r5, s2};
        QTest::newRow("one waiting") << "5" << "2" << QStringList{s2} << QStringList{s2};
        QTest::newRow("none waiting") << "5" << "2" << QStringList() << QStringList();
        QTest::newRow("an older download waits") << "5" << "2" << QStringList{"restorator%/u/r.zip*4"} << QStringList();
        QTest::newRow("same version, another address") << "5" << "2" << QStringList{"restorator%/v/r.zip*5"} << QStringList();
        // Offer 6 beats option 5 by comparison and is queued in its own form; the waiting entry
        // for version 5 adds nothing.
        QTest::newRow("newer offer queued once") << "6" << "2" << QStringList{r5} << QStringList{"restorator%/u/r.zip*6"};
        QTest::newRow("no longer offered") << "" << "" << QStringList{r5, s2} << QStringList();
    }
    void waitingArchivesQueuedAgain()
    {
        QFETCH(QString, restoratorOffer);
        QFETCH(QString, supportOffer);
        QFETCH(QStringList, waiting);
        TInstalledVersions v = installed();
        v.restoratorOption = "5";
        v.supportOption = "2";
        v.waiting = waiting;
        QByteArray xml = "<v><versions>";
        // An empty offer means that the document has no element for this archive at all.
        if (!restoratorOffer.isEmpty())
            xml += "<version name=\"restorator\" url=\"/u/r.zip\" version=\"" + restoratorOffer.toUtf8() + "\"/>";
        if (!supportOffer.isEmpty())
            xml += "<version name=\"support\" url=\"/u/s.zip\" version=\"" + supportOffer.toUtf8() + "\"/>";
        xml += "</versions></v>";
        QTEST(BuildUpdateList(xml, v).entries, "queued");
    }

    void archiveVersionsKept()
    {
        TInstalledVersions v = installed();
        v.restoratorOption = "3";
        BuildUpdateList("<v><versions><version name=\"restorator\" url=\"/r.zip\" version=\"7\"/>"
                        "<version name=\"support\" url=\"/s.zip\" version=\"x\"/></versions></v>",
                        v);
        // The old versions come from the options and the new ones from the document. What is empty
        // or no number is kept as 0: support has an empty option and the offered version "x".
        QCOMPARE(Session().RestoratorOldVersion, 3);
        QCOMPARE(Session().RestoratorNewVersion, 7);
        QCOMPARE(Session().SupportOldVersion, 0);
        QCOMPARE(Session().SupportNewVersion, 0);
    }
};

QTEST_MAIN(TestSyncUpdates)
#include "tst_SyncUpdates.moc"
