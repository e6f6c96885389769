#include "carnet/DataModuleCarnet.h"

#include "globals/bqDCPcrypt.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"

#include "support/CarnetFixture.h"

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plain dictionary packet of Country.cod's layout with the given Ver and one row.
// head: what stands before the root element.
QByteArray countryPacket(int ver, const QString &code,
                         const QString &head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
{
    return (head + QStringLiteral("<DATAPACKET Version=\"2.0\" Ver=\"%1\">"
                          "<METADATA><FIELDS><FIELD attrname=\"code\" fieldtype=\"string\" WIDTH=\"2\"/>"
                          "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"64\"/></FIELDS><PARAMS/></METADATA>"
                          "<ROWDATA><ROW code=\"%2\" name=\"Страна\"/></ROWDATA></DATAPACKET>")
        .arg(ver)
        .arg(code))
        .toUtf8();
}

bool hasMessage(const ScriptedDialogs &dialogs, const QString &part)
{
    for (const QString &text : dialogs.messageTexts())
        if (text.contains(part))
            return true;
    return false;
}

} // namespace

class TestDataModuleCarnet : public QObject
{
    Q_OBJECT
private slots:
    void identityFileNeedsExactlyOneRecord_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("garbage");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("unreadable") << 1 << true;
        QTest::newRow("missing") << -1 << false;
    }
    void identityFileNeedsExactlyOneRecord()
    {
        QFETCH(int, records);
        QFETCH(bool, garbage);
        CarnetFixture fx;
        if (records >= 0)
            fx.writeIdentity(records);
        else
            QFile::remove(fx.dataFile(QStringLiteral("i.cod")));
        if (garbage)
            writeFile(fx.dataFile(QStringLiteral("i.cod")), QByteArray(300, 'x'));
        fx.createDM();
        QVERIFY(Session().NeedTerminate);
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QCOMPARE(fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
        QCOMPARE(fx.dialogs.messages()[0].text, QStringLiteral("Для работы программы нужен \"правильный\" файл ")
                                                    + fx.folder.path() + QStringLiteral("/data/i.cod"));
    }

    // The identity file's cipher key is in settings.ini, which anyone may read: an i.cod others
    // may read (a first copy made by hand) is closed to them with a warning, and the start goes on;
    // one the user cannot close is refused with what to do, before its chamber key is used.
    void identityFileOthersMayRead_data()
    {
        QTest::addColumn<bool>("othersOwn");
        QTest::newRow("the user's own file") << false;
        QTest::newRow("another user's file") << true;
    }
    void identityFileOthersMayRead()
    {
        QFETCH(bool, othersOwn);
        CarnetFixture fx;
        const QString path = fx.dataFile(QStringLiteral("i.cod"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        if (othersOwn && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            QSKIP("only root gives a file to another user");
        fx.createDM();
        if (othersOwn) {
            QVERIFY(Session().NeedTerminate);
            QCOMPARE(fx.dialogs.messages().size(), 1);
            const QString text = fx.dialogs.messages()[0].text;
            QVERIFY2(text.startsWith(QStringLiteral("проблема с файлом ") + fx.folder.path()
                                     + QStringLiteral("/data/i.cod")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("chmod 600 ") + path), qPrintable(text));
            QVERIFY(!DM->cdsI.isActive());
            return;
        }
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(fx.dialogs.messages().isEmpty());
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const auto events = fx.events.eventsWithId(0x40000101);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_WARNING_TYPE);
        QVERIFY2(events[0].strings.value(1).contains(QStringLiteral("(права 644)")), qPrintable(events[0].strings.value(1)));
        QVERIFY(DM->cdsI.isActive());
    }

    void identityFileFillsRunState()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        Session().xoqn = QStringLiteral("unknown");
        Session().NumLocale = 0;
        fx.createDM();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(fx.dialogs.messages().isEmpty());
        QCOMPARE(Session().xoqn, QStringLiteral("123"));
        QCOMPARE(Session().NumLocale, 1u);
        QVERIFY(!Session().usersOld);
        QCOMPARE(Session().ICodVersion, 1);
        QCOMPARE(DM->GetKey(), QByteArray(CarnetFixture::kChamberKey));
    }

    // The identity file the build enciphers for the demo chamber.
    void shippedIdentityFile()
    {
        const QString built = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/data/i.cod");
        if (!QFile::exists(built))
            QSKIP("the shipped identity file is not built");
        CarnetFixture fx;
        QFile::remove(fx.dataFile(QStringLiteral("i.cod")));
        QVERIFY(QFile::copy(built, fx.dataFile(QStringLiteral("i.cod"))));
        fx.createDM();
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(Session().xoqn, QStringLiteral("077"));
        QCOMPARE(Session().NumLocale, 1u);
        QVERIFY(!Session().usersOld);
        QCOMPARE(DM->GetKey().size(), 32);
        QCOMPARE(DM->cdsI.value(QStringLiteral("sadr")).toString(), QStringLiteral("localhost"));
        QCOMPARE(DM->cdsI.value(QStringLiteral("sport")).toInt(), 8443);
        platform::ClientDataSet *l = DM->cdsI.nestedDataSet(QStringLiteral("L"));
        QCOMPARE(l->recordCount(), 2);
        QVERIFY(LocateByKey(*l, QStringLiteral("LangID"), QStringLiteral("1036"), 0));
        QVERIFY(!l->value(QStringLiteral("xoqName")).toString().isEmpty());
        Session().NeedTerminate = true; // keep the copied file as it is
    }

    void dropIns_data()
    {
        QTest::addColumn<int>("dropInVersion");
        QTest::addColumn<int>("targetVersion"); // -1: no target
        QTest::addColumn<QString>("dropInHead"); // before the drop-in's root element
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<int>("loadedVersion"); // as the loader reads the winner
        const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        QTest::newRow("newer replaces") << 5 << 4 << declaration << "NW" << 5;
        QTest::newRow("older only deleted") << 4 << 5 << declaration << "OL" << 5;
        QTest::newRow("same only deleted") << 4 << 4 << declaration << "OL" << 4;
        QTest::newRow("no target: renamed") << 4 << -100 << declaration << "NW" << 4;
        // The drop-in's Ver stands in its DATAPACKET tag, wherever that tag is.
        QTest::newRow("no declaration") << 5 << 4 << QString() << "NW" << 0;
        QTest::newRow("comment before the root") << 5 << 4 << declaration + QStringLiteral("<!-- list of 2025 -->") << "NW" << 0;
        // Negative versions compare as they are.
        QTest::newRow("negative, newer") << -1 << -3 << declaration << "NW" << 0;
        QTest::newRow("negative, older") << -2 << 0 << declaration << "OL" << 0;
    }
    void dropIns()
    {
        QFETCH(int, dropInVersion);
        QFETCH(int, targetVersion);
        QFETCH(QString, dropInHead);
        QFETCH(QString, expectedCode);
        QFETCH(int, loadedVersion);
        CarnetFixture fx;
        const QString target = fx.dataFile(QStringLiteral("Country.cod"));
        QFile::remove(target);
        if (targetVersion > -100)
            writeFile(target, countryPacket(targetVersion, QStringLiteral("OL")));
        writeFile(fx.dataFile(QStringLiteral("as.cod")), countryPacket(dropInVersion, QStringLiteral("NW"), dropInHead));
        fx.loadAll();
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("as.cod"))));
        QVERIFY(DM->cdsCountry.isActive());
        QCOMPARE(DM->cdsCountry.recordCount(), 1);
        QCOMPARE(DM->cdsCountry.value(QStringLiteral("code")).toString(), expectedCode);
        QCOMPARE(Session().CountryVersion, loadedVersion);
    }

    void shippedDictionariesLoad()
    {
        CarnetFixture fx;
        fx.loadAll();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(!hasMessage(fx.dialogs, QStringLiteral("Указанный файл")));
        QCOMPARE(Session().LanguageVersion, 1);
        QCOMPARE(Session().CurrencyVersion, 1);
        QVERIFY(DM->cdsLangs.recordCount() == 2);
        QVERIFY(DM->cdsLangs.value(QStringLiteral("SummaTemplate")).toString().contains(QLatin1String("%4")));
        QVERIFY(LocateByKey(DM->cdsLangs, QStringLiteral("LangId"), QStringLiteral("1036"), 0));
        QCOMPARE(DM->cdsLangs.value(QStringLiteral("Language")).toString(), QStringLiteral("Français"));
        DM->cdsMoney.setFilter({{QStringLiteral("LangId"), 1036}});
        QVERIFY(DM->cdsMoney.recordCount() > 5);
        QVERIFY(DM->cdsCountry.recordCount() > 50);
        QVERIFY(LocateByKey(DM->cdsCountry, QStringLiteral("code"), QStringLiteral("RU"), 0));
        QCOMPARE(DM->cdsCountry.value(QStringLiteral("name")).toString(), QStringLiteral("Россия"));
        QCOMPARE(DM->cdsCountry.field(QStringLiteral("code")).displayLabel(), QStringLiteral("Код"));
        QVERIFY(DM->cdsC.isActive() && DM->cdsUse.isActive());
        QVERIFY(!DM->cdsC.field(QStringLiteral("part")).isVisible());
    }

    // A damaged party or phrase file is kept aside as .bad; the start file takes its place.
    void damagedDictionaryFallsBackToStartFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parties") << QStringLiteral("C.cod");
        QTest::newRow("phrases") << QStringLiteral("Use.cod");
    }
    void damagedDictionaryFallsBackToStartFile()
    {
        QFETCH(QString, fileName);
        CarnetFixture fx;
        const QString path = fx.dataFile(fileName);
        writeFile(path, "not a packet");
        writeFile(path + QStringLiteral(".bad"), "older");
        fx.loadAll();
        QVERIFY(!Session().NeedTerminate);
        platform::ClientDataSet &ds = fileName == QLatin1String("C.cod") ? DM->cdsC : DM->cdsUse;
        QVERIFY(ds.isActive());
        QVERIFY(ds.isEmpty());
        if (&ds == &DM->cdsC)
            QVERIFY(DM->cdsContact && DM->cdsContact->fieldIndex(QStringLiteral("kFIO")) >= 0);
        QCOMPARE(fx.dialogs.messageTexts().filter(QStringLiteral("Указанный")),
                 QStringList{QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + path});
        const auto events = fx.events.eventsWithId(0x40007213);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_WARNING_TYPE);
        QCOMPARE(events[0].strings.value(1), path);
        QCOMPARE(readFile(path + QStringLiteral(".bad")), QByteArray("not a packet"));
        QVERIFY(!QFile::exists(path));
        delete DM; // the start file's content is written under the file's name
        QVERIFY(readFile(path).contains("DATAPACKET"));
        QCOMPARE(readFile(path + QStringLiteral(".bad")), QByteArray("not a packet"));
    }

    // A start that did not load its files ends, and writes none of them on the way out.
    void missingStartFileEndsLoadAll()
    {
        CarnetFixture fx;
        writeFile(fx.dataFile(QStringLiteral("Use.cod")), "broken");
        QFile::remove(fx.dataFile(QStringLiteral("start_Use.xml")));
        fx.createDM();
        DM->LoadWorkstationFile();
        const QByteArray parties = readFile(fx.dataFile(QStringLiteral("C.cod")));
        fx.loadAll();
        QCOMPARE(fx.events.eventsWithId(0x40000103).size(), 1);
        QVERIFY(fx.events.eventsWithId(0x40000103)[0].strings.value(0).endsWith(
            QLatin1String("DataModuleCarnet.TDM.LoadAll")));
        QVERIFY(!DM->ASQLite3DBd.isConnected()); // the database half did not run
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("Программа будет закрыта.")));
        delete DM;
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("Use.cod"))), QByteArray("broken"));
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("Use.cod.bad"))));
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("C.cod"))), parties);
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
    }

    // Only the files this start loaded are written at its end.
    void unloadedFilesAreNotWritten()
    {
        CarnetFixture fx;
        const QByteArray parties = readFile(fx.dataFile(QStringLiteral("C.cod")));
        const QByteArray phrases = readFile(fx.dataFile(QStringLiteral("Use.cod")));
        fx.createDM();
        DM->cdsC.createDataSet(); // open, but nothing was loaded into it
        DM->cdsUse.createDataSet();
        DM->cdsK.createDataSet();
        delete DM;
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("C.cod"))), parties);
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("Use.cod"))), phrases);
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
    }

    void damagedCountryFileEndsStart()
    {
        CarnetFixture fx;
        const QString path = fx.dataFile(QStringLiteral("Country.cod"));
        writeFile(path, "<?xml version=\"1.0\"?><DATAPACKET");
        fx.loadAll();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + path));
        QVERIFY(fx.dialogs.messageTexts().contains(QStringLiteral("Так как отсутствует файл:\r") + path
                                                   + QStringLiteral("\r программа будет закрыта.")));
    }

    void richFieldRefreshesPlainShadow()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->cdsC.append();
        DM->cdsC.setValue(QStringLiteral("part"), 1);
        DM->cdsC.setValue(QStringLiteral("rcNameFr"), QByteArray("{\\rtf1\\ansi\\ansicpg1251 {\\b \\'ce\\'ce\\'ce} \\'d0\\'ee\\'ec\\'e0\\par}"));
        QCOMPARE(DM->cdsC.value(QStringLiteral("wsNameFr")).toString(), QStringLiteral("ООО Рома"));
        DM->cdsC.setValue(QStringLiteral("rcNameFr"), QVariant());
        QCOMPARE(DM->cdsC.value(QStringLiteral("wsNameFr")).toString(), QString());
        DM->cdsC.cancel();

        DM->cdsUse.append();
        DM->cdsUse.setValue(QStringLiteral("rcName"), QByteArray("{\\rtf1 Laptop\\par}"));
        QCOMPARE(DM->cdsUse.value(QStringLiteral("wsName")).toString(), QStringLiteral("Laptop"));
        DM->cdsUse.cancel();
    }

    void richToWideNeedsRcName()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->cdsC.append();
        DM->cdsC.setValue(QStringLiteral("wsNameEn"), QStringLiteral("x"));
        fx.events.clear();
        DM->RichToWide(DM->cdsC.field(QStringLiteral("wsNameEn")), QString());
        const auto events = fx.events.eventsWithId(0x40000103);
        QCOMPARE(events.size(), 1);
        QVERIFY(events[0].strings.value(0).endsWith(QLatin1String("DataModuleCarnet.TDM.RichToWide")));
        QCOMPARE(events[0].strings.value(1), QStringLiteral("конверсия по умолчанию для поля wsNameEn невозможна"));
        DM->cdsC.cancel();
    }

    void checkDupUserIgnoresCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::newRow("same") << "Иванов Иван" << true;
        QTest::newRow("cyrillic upper") << "ИВАНОВ ИВАН" << true;
        QTest::newRow("cyrillic lower") << "иванов иван" << true;
        QTest::newRow("latin") << "SMITH" << true;
        QTest::newRow("other") << "Петров" << false;
        QTest::newRow("prefix only") << "Иванов" << false;
    }
    void checkDupUserIgnoresCase()
    {
        QFETCH(QString, name);
        QFETCH(bool, present);
        CarnetFixture fx;
        fx.createDM();
        DM->LoadWorkstationFile();
        for (const QString &user : {QStringLiteral("Иванов Иван"), QStringLiteral("Smith")}) {
            DM->cdsUsers->append();
            DM->cdsUsers->setValue(QStringLiteral("UserName"), user);
            DM->cdsUsers->post();
        }
        QCOMPARE(DM->CheckDupUser(name), present);
    }

    void saveAllWritesTheThreeFiles()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->LoadWorkstationFile();
        QFile::remove(fx.dataFile(QStringLiteral("C.cod")));
        QFile::remove(fx.dataFile(QStringLiteral("Use.cod")));
        QFile::remove(fx.dataFile(QStringLiteral("k.cod")));
        DM->cdsC.append();
        DM->cdsC.setValue(QStringLiteral("part"), 2);
        DM->cdsUsers->append(); // a pending edit is posted by the save
        DM->cdsUsers->setValue(QStringLiteral("UserName"), QStringLiteral("Сидоров"));
        DM->SaveAll();

        platform::ClientDataSet c;
        LoadCodDataSet(fx.dataFile(QStringLiteral("C.cod")), c, false, QByteArray(), false);
        QCOMPARE(c.recordCount(), 1);
        platform::ClientDataSet use;
        LoadCodDataSet(fx.dataFile(QStringLiteral("Use.cod")), use, false, QByteArray(), false);
        QVERIFY(use.isActive());
        platform::ClientDataSet k;
        LoadCodDataSet(fx.dataFile(QStringLiteral("k.cod")), k, true, CarnetFixture::kChamberKey, false);
        QCOMPARE(k.nestedDataSet(QStringLiteral("u"))->recordCount(), 1);
        QCOMPARE(k.nestedDataSet(QStringLiteral("u"))->value(QStringLiteral("UserName")).toString(),
                 QStringLiteral("Сидоров"));
        QCOMPARE(k.value(QStringLiteral("ReferMin")).toInt(), 0);
    }

    void nothingIsWrittenWhileTerminating()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->LoadWorkstationFile();
        for (const char *name : {"C.cod", "Use.cod", "k.cod"})
            QFile::remove(fx.dataFile(QLatin1String(name)));
        Session().NeedTerminate = true;
        DM->SaveAll();
        delete DM;
        for (const char *name : {"C.cod", "Use.cod", "k.cod"})
            QVERIFY2(!QFile::exists(fx.dataFile(QLatin1String(name))), name);
    }

    void workstationFileFillsRunState()
    {
        CarnetFixture fx;
        fx.createDM();
        DM->LoadWorkstationFile();
        DM->CheckEdit(DM->cdsK);
        DM->cdsK.setValue(QStringLiteral("ReferMin"), 100);
        DM->cdsK.setValue(QStringLiteral("ReferMax"), 200);
        DM->cdsK.setValue(QStringLiteral("ArchPatch"), QStringLiteral("/архив"));
        DM->cdsK.setValue(QStringLiteral("endSave"), true);
        DM->SaveAll();
        delete DM;

        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        fx.dialogs.clear(); // the first run told of the missing file
        fx.createDM();
        DM->LoadWorkstationFile();
        QVERIFY(fx.dialogs.messages().isEmpty());
        QCOMPARE(Session().ReferMin, 100u);
        QCOMPARE(Session().ReferMax, 200u);
        QCOMPARE(Session().ArchPatch, QStringLiteral("/архив"));
        QVERIFY(Session().endSave);
        QVERIFY(!Session().beginSave);
    }

    void unreadableWorkstationFileIsKeptAside()
    {
        CarnetFixture fx;
        const QString path = fx.dataFile(QStringLiteral("k.cod"));
        const QByteArray damaged(500, 'z');
        writeFile(path, damaged);
        writeFile(path + QStringLiteral(".bad"), "older");
        fx.createDM();
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        DM->LoadWorkstationFile();
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(fx.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Пользователи утрачены. Будет создан новый файл.")});
        QCOMPARE(readFile(path + QStringLiteral(".bad")), damaged);
        QVERIFY(!QFile::exists(path)); // written only when the data module goes
        QVERIFY(DM->cdsK.isActive());
        QCOMPARE(DM->cdsK.recordCount(), 1);
        QCOMPARE(DM->cdsK.changeCount(), 0);
        QVERIFY(DM->cdsK.field(QStringLiteral("ArchPatch")).isNull());
        QVERIFY(DM->cdsUsers->isEmpty());
        QCOMPARE(DM->cdsUsers->fieldNames(),
                 (QStringList{QStringLiteral("id"), QStringLiteral("UserName"), QStringLiteral("Password")}));
        QCOMPARE(Session().ReferMin, 0u);
        QCOMPARE(Session().ReferMax, 0u);
        delete DM;
        QVERIFY(QFile::exists(path));
    }

    void emptyChamberKeyIsRefused()
    {
        CarnetFixture fx;
        fx.createDM();
        DM->CheckEdit(DM->cdsI);
        DM->cdsI.setValue(QStringLiteral("xoqk"), QString());
        DM->cdsI.post();
        DM->LoadWorkstationFile();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("нет ключа палаты")));

        Session().NeedTerminate = false;
        fx.dialogs.clear();
        DM->cdsK.createDataSet();
        DM->Save(DM->cdsK, true, QStringLiteral("k"));
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("не может быть записан")));
        DM->Save(DM->cdsK, false, QStringLiteral("plain")); // a plain file needs no key
        QVERIFY(QFile::exists(fx.dataFile(QStringLiteral("plain.cod"))));
        Session().NeedTerminate = true; // nothing more on the way out
    }

    void supportInsertPreparesBothStatements()
    {
        CarnetFixture fx;
        fx.createDM();
        Session().CurrentUserName = QStringLiteral("Эксперт");
        DM->SupportInsert();
        QCOMPARE(DM->QueryInsC.sql,
                 QStringLiteral(
                     "INSERT INTO Ccod (id,GNumber,xoqn,NumLocale,CountCountryInput,CountCountryTransit,Language,"
                     "Money,rcMasterHolder,rcMasterAddress,rcRepresentativeName,rcRepresentativeAdr,rcUse,GEndDate,"
                     "IStartDate,STATUS,UserNameStart,UserNameReturn,pFilter,gLanguage,guid,G,rFullNum,SumMoneyText,"
                     "xoqName,xoqCity,LastDate,CountCountryOutput,belay_date,belay_number,created,modified) VALUES "
                     "(:id,:GNumber,:xoqn,:NumLocale,:CountCountryInput,:CountCountryTransit,:Language,:Money,"
                     ":rcMasterHolder,:rcMasterAddress,:rcRepresentativeName,:rcRepresentativeAdr,:rcUse,:GEndDate,"
                     ":IStartDate,:STATUS,:UserNameStart,:UserNameReturn,'TRUE',:gLanguage,:guid,:G,:rFullNum,"
                     ":SumMoneyText,:xoqName,:xoqCity,:LastDate,:CountCountryOutput,:belay_date,:belay_number,"
                     ":created,:modified);"));
        QCOMPARE(DM->QueryInsC.params.count(), 31);
        using platform::ParamType;
        QCOMPARE(DM->Buf(QStringLiteral("rcUse")).dataType(), ParamType::Blob);
        QCOMPARE(DM->Buf(QStringLiteral("xoqName")).dataType(), ParamType::Blob);
        QCOMPARE(DM->Buf(QStringLiteral("xoqCity")).dataType(), ParamType::Text);
        QCOMPARE(DM->Buf(QStringLiteral("modified")).dataType(), ParamType::Integer);
        QCOMPARE(DM->QueryInsC.params.at(30).name(), QStringLiteral("modified"));
        QCOMPARE(DM->Buf(QStringLiteral("IStartDate")).asInteger(), qint64(DateToDayNumber(QDate::currentDate())));
        QCOMPARE(DM->Buf(QStringLiteral("UserNameStart")).asBytes(), QStringLiteral("Эксперт").toUtf8());
        QCOMPARE(DM->Buf(QStringLiteral("xoqn")).asText(), QStringLiteral("123"));
        QCOMPARE(DM->Buf(QStringLiteral("NumLocale")).asInteger(), 1);
        QVERIFY(DM->Buf(QStringLiteral("id")).isNull());
        QCOMPARE(DM->QueryInsG.params.count(), 8);
        QCOMPARE(DM->QueryInsG.params.paramByName(QStringLiteral("f4Weight")).dataType(), ParamType::Float);
        QVERIFY(DM->QueryInsG.sql.startsWith(QLatin1String("INSERT INTO Gcod (idC,Intf1Num,f1Num,rcf2Goods,")));
    }

    void goodsFollowTheCurrentCarnet()
    {
        CarnetFixture fx;
        fx.loadAll();
        QVERIFY(DM->ASQLite3DBd.isConnected());
        fx.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("LastDate"), 100}});
        fx.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("LastDate"), 200}});
        fx.insertGoods(1, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("f1Num"), QStringLiteral("1")}});
        fx.insertGoods(2, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("f1Num"), QStringLiteral("1")}});
        fx.insertGoods(2, {{QStringLiteral("Intf1Num"), 2}, {QStringLiteral("f1Num"), QStringLiteral("2")}});
        QSignalSpy changed(DM, &TDM::carnetChanged);
        DM->carnetList.close();
        DM->carnetList.open();
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 2); // newest first
        QCOMPARE(DM->carnetList.goods().recordCount(), 2);
        DM->carnetList.carnets().next();
        QCOMPARE(DM->carnetList.goods().recordCount(), 1);
        QCOMPARE(DM->carnetList.goods().value(QStringLiteral("idC")).toInt(), 1);
        QVERIFY(changed.count() >= 2);
        DM->CloseALL(true);
        QVERIFY(!DM->carnetList.goods().isActive());
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        QVERIFY(!DM->cdsI.isActive());
        QVERIFY(DM->QueryInsC.params.isEmpty());
    }
};

QTEST_MAIN(TestDataModuleCarnet)
#include "tst_DataModuleCarnet.moc"
