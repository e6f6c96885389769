#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "carnet/UpdatePackage.h"
#include "globals/DataSetRoutines.h"
#include "globals/CodedFile.h"
#include "platform/ClientDataSet.h"

#include "support/CarnetFixture.h"
#include "support/IdentityFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <zip.h>

#include <memory>

namespace {

const QByteArray kKey(CarnetFixture::kChamberKey);
const QByteArray kOtherKey("0123456789ABCDEF0123456789ABCDEF");

using Members = QList<QPair<QString, QByteArray>>;

// A zip of the members, made in memory with libzip.
QByteArray makeZip(const Members &members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!za)
        qFatal("zip_open_from_source");
    for (const auto &m : members) {
        zip_source_t *content = zip_source_buffer(za, m.second.constData(), zip_uint64_t(m.second.size()), 0);
        if (zip_file_add(za, m.first.toUtf8().constData(), content, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("zip_file_add");
    }
    if (zip_close(za) != 0)
        qFatal("zip_close");
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(target, &st);
    zip_source_open(target);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

// An identity file as the chamber issues it: enciphered with the default key.
QByteArray rtf(const QString &text)
{
    return "{\\rtf1\\ansi " + text.toLatin1() + "\\par}";
}

QByteArray change(int id, const QString &guid, const QString &status, const QString &number, int language)
{
    return QStringLiteral("<certificate-change id=\"%1\" guid=\"%2\" newStatus=\"%3\" newReferenceNo=\"%4\" newLanguage=\"%5\"/>")
        .arg(id)
        .arg(guid, status, number)
        .arg(language)
        .toUtf8();
}

QByteArray changesDocument(const QByteArray &clean, const QList<QByteArray> &changes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + clean + "<changes><other/>";
    for (const QByteArray &c : changes)
        xml += c;
    return xml + "</changes></root>";
}

} // namespace

class TestUpdatePackage : public QObject
{
    Q_OBJECT

    std::unique_ptr<CarnetFixture> fx;
    const QString guidA = QStringLiteral("{AAAA}");
    const QString guidB = QStringLiteral("{BBBB}");

    QString writePackage(const Members &members, const QByteArray &key = kKey)
    {
        QByteArray bytes = makeZip(members);
        const QString path = fx->folder.path() + QStringLiteral("/carnet_1_update.zip.cod");
        SaveCodStream(path, bytes, true, key);
        return path;
    }

    // Everything the package may change, to compare before and after a refused one.
    QString snapshot()
    {
        QString s;
        QSqlQuery q = DM->ASQLite3DBd.exec(
            QStringLiteral("select id, STATUS, rFullNum, GNumber, G, Language, gLanguage, LastDate from Ccod order by id"));
        while (q.next())
            for (int i = 0; i < 8; ++i)
                s += q.value(i).toString() + QLatin1Char('|');
        s += QString::number(DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Gcod")).toInt());
        s += QLatin1Char('|') + DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"));
        QFile f(fx->dataFile(QStringLiteral("i.cod")));
        f.open(QIODevice::ReadOnly);
        s += QLatin1Char('|') + QString::fromLatin1(f.readAll().toHex());
        return s;
    }

    int carnetField(int id, const QString &column)
    {
        platform::Params p;
        p.add(QStringLiteral("id")).setValue(id);
        return DM->ASQLite3DBd.scalar(QStringLiteral("select ") + column + QStringLiteral(" from Ccod where id = :id"), p).toInt();
    }

private slots:
    void init()
    {
        fx = std::make_unique<CarnetFixture>();
        fx->loadAll();
        Session().NeedTerminate = false;
        CurrentUser().name = QStringLiteral("Главный");
        CurrentUser().id = 1;
        fx->insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("guid"), guidA}, {QStringLiteral("LastDate"), 45000}});
        fx->insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("guid"), guidB}, {QStringLiteral("LastDate"), 45300}});
        fx->insertCarnet({{QStringLiteral("id"), 3}, {QStringLiteral("STATUS"), 9}, {QStringLiteral("LastDate"), 44000}});
        // A project is never cleaned: the server never had it.
        fx->insertCarnet({{QStringLiteral("id"), 4}, {QStringLiteral("LastDate"), 44000}});
        fx->insertGoods(3, {{QStringLiteral("Intf1Num"), 1}});
        fx->insertGoods(1, {{QStringLiteral("Intf1Num"), 1}});
        DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), QStringLiteral("7"));
        DM->carnetList.close();
        DM->carnetList.open();
        fx->dialogs.clear(); // what the data module told while loading
    }
    void cleanup()
    {
        fx.reset();
    }

    void appliesChangesCleanAndIdentity()
    {
        const QByteArray doc = changesDocument(
            "<clean date=\"01.03.2023\"/>",
            {change(5, guidA, QStringLiteral("1"), QStringLiteral("RU/1/1/0001"), 1033),
             change(8, guidA, QStringLiteral("7"), QStringLiteral("RU/123/15/0042"), 1036),
             change(9, guidB + QStringLiteral("   "), QStringLiteral("9"), QStringLiteral("RU/123/24/0012"), 1033),
             change(10, QStringLiteral("{NONE}"), QStringLiteral("9"), QStringLiteral("RU/123/24/0013"), 1033)});
        const QString path = writePackage({{QStringLiteral("version.xml"), "<version/>"},
                                           {QStringLiteral("changes.xml"), doc},
                                           {QStringLiteral("i.cod"), CodedIdentity(1, QStringLiteral("123"), kKey, 7)}});
        fx->dialogs.answerPath(path);
        ModifyExecute(DM->Services());

        QCOMPARE(carnetField(1, QStringLiteral("STATUS")), 7);
        QCOMPARE(carnetField(1, QStringLiteral("GNumber")), 42);
        QCOMPARE(carnetField(1, QStringLiteral("G")), 15);
        QCOMPARE(carnetField(1, QStringLiteral("Language")), 1036);
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select rFullNum from Ccod where id = 1")).toString(),
                 QStringLiteral("RU/123/15/0042"));
        QVERIFY(LocateByKeys(DM->dictionaries.cdsLangs, "LangId", 1036, 0));
        const QString french = DM->dictionaries.cdsLangs.value(QStringLiteral("Language")).toString();
        QVERIFY(!french.isEmpty());
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select gLanguage from Ccod where id = 1")).toString(), french);
        // The guid with trailing blanks still finds its carnet.
        QCOMPARE(carnetField(2, QStringLiteral("STATUS")), 9);
        QCOMPARE(carnetField(2, QStringLiteral("GNumber")), 12);
        QCOMPARE(DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")), QStringLiteral("10"));
        // Clean: 1 March 2023 is day 44986: carnet 3 (44000) and its goods go, 1 (45000) and the
        // project 4 stay.
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Ccod")).toInt(), 3);
        QCOMPARE(carnetField(4, QStringLiteral("STATUS")), 6);
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Gcod where idC = 3")).toInt(), 0);
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Gcod")).toInt(), 1);
        QVERIFY(DM->carnetList.carnets().isActive());
        QCOMPARE(DM->carnetList.carnets().recordCount(), 3);
        // The identity file was replaced and loaded.
        QCOMPARE(DM->workstation.cdsI.recordCount(), 1);
        QCOMPARE(DM->workstation.cdsI.field(QStringLiteral("NumLocale")).asInteger(), 7);
        QCOMPARE(Workstation().ICodVersion, 4);
        QVERIFY(!Session().NeedTerminate);
        platform::ClientDataSet reread;
        LoadCodDataSet(fx->dataFile(QStringLiteral("i.cod")), reread, true, QByteArray(), false);
        QCOMPARE(reread.field(QStringLiteral("NumLocale")).asInteger(), 7);
        // The package stays; no deciphered zip beside it.
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(fx->folder.path() + QStringLiteral("/carnet_1_update.zip")));
        QVERIFY2(fx->dialogs.messages().isEmpty(), qPrintable(fx->dialogs.messageTexts().join(QLatin1Char('/'))));

        // The same package again changes nothing.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 6"));
        fx->dialogs.answerPath(path);
        ModifyExecute(DM->Services());
        QCOMPARE(carnetField(1, QStringLiteral("STATUS")), 6);
        QCOMPARE(carnetField(2, QStringLiteral("STATUS")), 6);
    }

    void emptyChangesOnlyReplaceIdentity()
    {
        const QString before = snapshot().section(QLatin1Char('|'), 0, -2);
        const QString path = writePackage({{QStringLiteral("version.xml"), QByteArray()},
                                           {QStringLiteral("changes.xml"), QByteArray()},
                                           {QStringLiteral("i.cod"), CodedIdentity(1, QStringLiteral("123"), kKey, 9)}});
        ApplyUpdatePackage(DM->Services(), path);
        QCOMPARE(snapshot().section(QLatin1Char('|'), 0, -2), before);
        QCOMPARE(DM->workstation.cdsI.field(QStringLiteral("NumLocale")).asInteger(), 9);
    }

    void onlyTheAdministrator()
    {
        const QString before = snapshot();
        // Cancelling the dialog ends the action.
        ModifyExecute(DM->Services());
        QCOMPARE(snapshot(), before);

        CurrentUser().id = 2;
        const QString path = writePackage({{QStringLiteral("version.xml"), QByteArray()},
                                           {QStringLiteral("changes.xml"), changesDocument("", {change(8, guidA, "3", "RU/123/15/0042", 1033)})},
                                           {QStringLiteral("i.cod"), QByteArray()}});
        fx->dialogs.answerPath(path);
        fx->dialogs.clear();
        ModifyExecute(DM->Services());
        QCOMPARE(snapshot(), before);
        QVERIFY(fx->dialogs.dialogTitles().isEmpty());
    }

    void throughTheMainWindow()
    {
        TfMain main;
        main.BindServices(DM->Services());
        RegisterUpdateOperations(main, DM->Services());
        main.SetEnableActions();
        QVERIFY(main.aModify->isEnabled());

        // A package of another chamber: logged as the application's exception, nothing changes.
        const QString before = snapshot();
        const QString path = writePackage({{QStringLiteral("version.xml"), QByteArray()},
                                           {QStringLiteral("changes.xml"), changesDocument("", {change(8, guidA, "3", "RU/123/15/0042", 1033)})},
                                           {QStringLiteral("i.cod"), QByteArray()}},
                                          kOtherKey);
        fx->dialogs.answerPath(path);
        main.aModify->trigger();
        QCOMPARE(snapshot(), before);
        const auto written = fx->events.eventsWithId(0x40000103);
        QCOMPARE(written.size(), 1);
        QVERIFY(written[0].strings[0].endsWith(QStringLiteral("MainForm.TfMain._Exception")));
        QVERIFY2(written[0].strings[1].contains(QStringLiteral("не читается")), qPrintable(written[0].strings[1]));

        // The right key applies it.
        fx->dialogs.answerPath(writePackage({{QStringLiteral("version.xml"), QByteArray()},
                                             {QStringLiteral("changes.xml"), changesDocument("", {change(8, guidA, "3", "RU/123/15/0042", 1033)})},
                                             {QStringLiteral("i.cod"), QByteArray()}}));
        main.aModify->trigger();
        QCOMPARE(carnetField(1, QStringLiteral("STATUS")), 3);

        SetStatusText(QString());
        main.aLoadHolders->trigger();
        QCOMPARE(StatusText(), QStringLiteral("Конец операции"));
    }

    void refusedPackages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // a part of the failure's text
        QTest::newRow("another chamber key") << "key" << "не читается";
        QTest::newRow("damaged") << "damaged" << "не читается";
        QTest::newRow("missing member") << "missing" << "нет файла i.cod";
        QTest::newRow("bad status in the last change") << "status" << "'x' is not a valid integer value";
        QTest::newRow("date that does not exist") << "date" << "not a valid date";
        QTest::newRow("clean date later than tomorrow") << "future" << "позже завтрашнего дня";
        QTest::newRow("not XML") << "xml" << "changes.xml";
        QTest::newRow("identity with two records") << "two" << "одну запись";
        QTest::newRow("identity of another chamber") << "chamber" << "другой палате";
        QTest::newRow("identity not readable") << "garbage" << "Error raise while encrypting process.";
        // A few hundred kilobytes that unpack to more than any package holds are refused as they
        // unpack, before a parser sees them.
        QTest::newRow("changes.xml past its bound") << "big changes" << "файл changes.xml больше допустимого размера (64 МБ)";
        QTest::newRow("members past the package's budget") << "budget" << "в распакованном виде больше допустимого размера (65 МБ)";
        QTest::newRow("package file past its bound") << "huge file" << "больше допустимого размера (66 МБ)";
    }
    void refusedPackages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QByteArray good = changesDocument("<clean date=\"01.03.2023\"/>",
                                                {change(8, guidA, "3", "RU/123/15/0042", 1036)});
        QByteArray changes = good;
        QByteArray identity = CodedIdentity(1, QStringLiteral("123"), kKey, 7);
        QByteArray key = kKey;
        if (kind == QLatin1String("key"))
            key = kOtherKey;
        if (kind == QLatin1String("status"))
            changes = changesDocument("", {change(8, guidA, "3", "RU/123/15/0042", 1036), change(9, guidB, "x", "RU/123/15/0043", 1036)});
        if (kind == QLatin1String("date"))
            changes = changesDocument("<clean date=\"31.02.2023\"/>", {change(8, guidA, "3", "RU/123/15/0042", 1036)});
        if (kind == QLatin1String("future"))
            changes = changesDocument("<clean date=\"01.01.2999\"/>", {change(8, guidA, "3", "RU/123/15/0042", 1036)});
        if (kind == QLatin1String("xml"))
            changes = "<root><changes>";
        if (kind == QLatin1String("two"))
            identity = CodedIdentity(2, QStringLiteral("123"), kKey, 7);
        if (kind == QLatin1String("chamber"))
            identity = CodedIdentity(1, QStringLiteral("456"), kKey, 7);
        if (kind == QLatin1String("garbage"))
            identity = "not an identity file";
        QByteArray version = "<v/>";
        if (kind == QLatin1String("big changes"))
            changes = good + QByteArray(64 * 1024 * 1024, ' ');
        if (kind == QLatin1String("budget")) {
            // Each within its own bound, the identity file past what is left.
            version = "<v/>" + QByteArray(1024 * 1024 - 8, ' ');
            changes = good + QByteArray(64 * 1024 * 1024 - good.size() - 16, ' ');
        }
        Members members{{QStringLiteral("version.xml"), version}, {QStringLiteral("changes.xml"), changes}};
        if (kind != QLatin1String("missing"))
            members.append({QStringLiteral("i.cod"), identity});
        const QString path = writePackage(members, key);
        if (kind == QLatin1String("damaged")) {
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            const QByteArray bytes = f.readAll();
            f.resize(0);
            f.write(bytes.left(bytes.size() / 2));
        }
        if (kind == QLatin1String("huge file"))
            QVERIFY(QFile::resize(path, 200 * 1024 * 1024)); // sparse: nothing of it is written

        const QString before = snapshot();
        QString text;
        try {
            ApplyUpdatePackage(DM->Services(), path);
        } catch (const std::exception &e) {
            text = platform::errorMessage(e);
        }
        QVERIFY2(text.contains(message), qPrintable(text));
        QCOMPARE(snapshot(), before);
        QCOMPARE(DM->workstation.cdsI.field(QStringLiteral("NumLocale")).asInteger(), 1);
        QVERIFY(!Session().NeedTerminate);
        const QStringList left = QDir::temp().entryList({QStringLiteral("carnet_update_*")});
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

    void rebuildParties_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("holders") << 1;
        QTest::newRow("representatives") << 2;
    }
    void rebuildParties()
    {
        QFETCH(int, part);
        const QString nameColumn = part == 1 ? QStringLiteral("rcMasterHolder") : QStringLiteral("rcRepresentativeName");
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        const struct
        {
            int id;
            int language;
            const char *name;
        } carnets[] = {{11, 1033, "ACME Ltd"}, {12, 1033, "acme LTD"}, {13, 1036, "ACME Ltd"}, {14, 1049, "Other"}, {15, 1033, "Beta"}};
        for (const auto &c : carnets)
            fx->insertCarnet({{QStringLiteral("id"), c.id},
                              {QStringLiteral("Language"), c.language},
                              {QStringLiteral("LastDate"), 50000 - c.id},
                              {nameColumn, rtf(QString::fromLatin1(c.name))},
                              {QStringLiteral("rcMasterAddress"), rtf(QStringLiteral("Street %1").arg(c.id))},
                              {QStringLiteral("rcRepresentativeAdr"), rtf(QStringLiteral("Rep street"))}});
        DM->carnetList.close();
        DM->carnetList.open();

        platform::ClientDataSet &c = DM->dictionaries.cdsC;
        for (int p : {1, 2}) {
            c.append();
            c.setValue(QStringLiteral("part"), p);
            c.setValue(QStringLiteral("rcNameEn"), rtf(QStringLiteral("Old %1").arg(p)));
            c.post();
            platform::ClientDataSet *contacts = c.nestedDataSet(QStringLiteral("u"));
            contacts->append();
            contacts->setValue(QStringLiteral("kFIO"), QStringLiteral("Contact"));
            contacts->post();
        }
        c.mergeChangeLog();
        c.setFilter({{QStringLiteral("part"), 3 - part}});

        LoadPartiesFromCarnets(DM->Services(), part);
        QCOMPARE(StatusText(), QStringLiteral("Конец операции"));
        // The filter set before the rebuild is back.
        QCOMPARE(c.filterConditions().size(), 1);
        QCOMPARE(c.filterConditions().first().second.toInt(), 3 - part);

        c.clearFilter();
        QStringList rows;
        for (c.first(); !c.eof(); c.next())
            rows << QStringLiteral("%1:%2:%3:%4:%5:%6")
                        .arg(c.value(QStringLiteral("part")).toInt())
                        .arg(c.value(QStringLiteral("wsNameEn")).toString().trimmed(),
                             c.value(QStringLiteral("wsAddressEn")).toString().trimmed(),
                             c.value(QStringLiteral("wsNameFr")).toString().trimmed(),
                             c.value(QStringLiteral("wsAddressFr")).toString().trimmed())
                        .arg(c.nestedDataSet(QStringLiteral("u"))->recordCount());
        const int other = 3 - part;
        QStringList expected{QStringLiteral("%1:Old %1::::1").arg(other)};
        // The list runs newest LastDate first: 11, 12, 13, 14, 15.
        if (part == 1)
            expected << QStringLiteral("1:ACME Ltd:Street 11:::0") << QStringLiteral("1:::ACME Ltd:Street 13:0")
                     << QStringLiteral("1:Beta:Street 15:::0");
        else
            expected << QStringLiteral("2:ACME Ltd::::0") << QStringLiteral("2:::ACME Ltd::0") << QStringLiteral("2:Beta::::0");
        QCOMPARE(rows, expected);
        QCOMPARE(c.changeCount(), 0);

        // The file written before the carnets were read holds the dictionary without the part.
        platform::ClientDataSet file;
        quint32 ver = 0;
        LoadCodDataSetVer(fx->dataFile(QStringLiteral("C.cod")), file, ver, false, QByteArray(), false);
        QCOMPARE(file.recordCount(), 1);
        QCOMPARE(file.value(QStringLiteral("part")).toInt(), other);
    }

    void rebuildPhrases_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("goods") << 1;
        QTest::newRow("intended use") << 2;
    }
    void rebuildPhrases()
    {
        QFETCH(int, part);
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Gcod"));
        const struct
        {
            int id;
            int language;
            QList<const char *> texts;
        } carnets[] = {{21, 1033, {"Chair", "chair"}}, {22, 1033, {"Chair", "Table"}}, {23, 1036, {"Chair"}}, {24, 1033, {""}}};
        for (const auto &c : carnets) {
            fx->insertCarnet({{QStringLiteral("id"), c.id},
                              {QStringLiteral("Language"), c.language},
                              {QStringLiteral("LastDate"), 50000 - c.id},
                              {QStringLiteral("rcUse"), rtf(QString::fromLatin1(c.texts.first()))}});
            int n = 0;
            for (const char *t : c.texts)
                fx->insertGoods(c.id, {{QStringLiteral("Intf1Num"), ++n}, {QStringLiteral("rcf2Goods"), rtf(QString::fromLatin1(t))}});
        }
        DM->carnetList.close();
        DM->carnetList.open();

        platform::ClientDataSet &use = DM->dictionaries.cdsUse;
        for (int p : {1, 2}) {
            use.append();
            use.setValue(QStringLiteral("part"), p);
            use.setValue(QStringLiteral("LangId"), 1033);
            use.setValue(QStringLiteral("rcName"), rtf(QStringLiteral("Old %1").arg(p)));
            use.post();
        }
        use.mergeChangeLog();
        use.setFilter({{QStringLiteral("part"), 3 - part}, {QStringLiteral("LangId"), 1036}});

        LoadPhrasesFromCarnets(DM->Services(), part);

        use.clearFilter();
        QStringList rows;
        for (use.first(); !use.eof(); use.next())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(use.value(QStringLiteral("part")).toInt())
                        .arg(use.value(QStringLiteral("LangId")).toInt())
                        .arg(use.value(QStringLiteral("wsName")).toString().trimmed());
        QStringList expected{QStringLiteral("%1:1033:Old %1").arg(3 - part)};
        if (part == 1)
            expected << QStringLiteral("1:1033:Chair") << QStringLiteral("1:1033:chair") << QStringLiteral("1:1033:Table")
                     << QStringLiteral("1:1036:Chair");
        else
            expected << QStringLiteral("2:1033:Chair") << QStringLiteral("2:1036:Chair");
        QCOMPARE(rows, expected);

        platform::ClientDataSet file;
        quint32 ver = 0;
        LoadCodDataSetVer(fx->dataFile(QStringLiteral("Use.cod")), file, ver, false, QByteArray(), false);
        QCOMPARE(file.recordCount(), 1);
    }
};

QTEST_MAIN(TestUpdatePackage)
#include "tst_UpdatePackage.moc"
