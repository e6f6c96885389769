/*
 * Runs the data module through its life: the identity file, the dictionaries with their
 * replacements, the workstation file, saving, and the carnet list with its goods. A case prepares
 * or damages files in the fixture's data folder, creates or loads the module, and then looks at
 * the data sets, dialogs, events and files. Order matters: createDM reads the identity file, whose
 * chamber key LoadWorkstationFile needs, and the destructor of DM writes the files that were
 * loaded. Cases about the end of the program therefore delete DM themselves.
 * Session().NeedTerminate is the switch shared by all steps: once it is set, nothing more is
 * written.
 */
#include "carnet/CheckEdit.h"
#include "carnet/DataModuleCarnet.h"

#include "carnet/CommonCarnetEdit.h"
#include "store/CarnetStore.h"

#include "globals/CodedFile.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"

#include "support/CarnetFixture.h"

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {

// Replaces the whole file, so a good file of the fixture can be turned into a damaged one. A
// failed QVERIFY leaves this helper and not the case that called it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Missing and empty files both read as an empty array. Where the difference matters, the cases ask
// QFile::exists as well.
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
    // Both arg calls belong to the literal and not to the sum, so a percent sign in head would
    // stay as it is. Ver fills the first place and code the second. The result is encoded as
    // UTF-8, which is what the default declaration announces.
    return (head + QStringLiteral("<DATAPACKET Version=\"2.0\" Ver=\"%1\">"
                          "<METADATA><FIELDS><FIELD attrname=\"code\" fieldtype=\"string\" WIDTH=\"2\"/>"
                          "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"64\"/></FIELDS><PARAMS/></METADATA>"
                          "<ROWDATA><ROW code=\"%2\" name=\"Страна\"/></ROWDATA></DATAPACKET>")
        .arg(ver)
        .arg(code))
        .toUtf8();
}

// Looks for the part anywhere in a message, so a case can recognise one by a fixed phrase without
// spelling out the path inside it.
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
    // The identity file must hold exactly one record. A count of -1 stands for no file at all, and
    // in the unreadable row a file with the right count is written over with garbage. All four
    // rows have to end in the same single message.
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
        // The program is told to end as early as createDM, before the workstation file or any
        // dictionary is loaded.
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
        // Readable for the group and for others is mode 644, the number that the warning event has
        // to quote further down.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // The chown is tried for the second row alone, because the condition stops at othersOwn.
        // It fails for an ordinary user, and the row is then skipped instead of failing.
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
            // The message has to give the complete command with the full path, so that it can be
            // carried out as it stands.
            QVERIFY2(text.contains(QStringLiteral("chmod 600 ") + path), qPrintable(text));
            // The refusal comes before the file is loaded: its data set is not even open.
            QVERIFY(!DM->workstation.cdsI.isActive());
            return;
        }
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(fx.dialogs.messages().isEmpty());
        // Qt reports the rights of the owner and those of the current user separately. For one's
        // own file with mode 600 both pairs are set, hence four flags for two rights.
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const auto events = fx.events.eventsWithId(0x40000101);
        QCOMPARE(events.size(), 1);
        // A finished file copy uses the same event id, so it is the type that marks this event as
        // a warning.
        QCOMPARE(events[0].type, EVENTLOG_WARNING_TYPE);
        QVERIFY2(events[0].strings.value(1).contains(QStringLiteral("(права 644)")), qPrintable(events[0].strings.value(1)));
        QVERIFY(DM->workstation.cdsI.isActive());
    }

    void identityFileFillsRunState()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        // The identity is set back to its initial values first, so that nothing left by an earlier
        // case can satisfy the checks. usersOld starts as true, which makes false a proof that it
        // was read from the file.
        Session().SetIdentity(TWorkstationIdentity{});
        fx.createDM();
        QVERIFY(!Session().NeedTerminate);
        QVERIFY(fx.dialogs.messages().isEmpty());
        QCOMPARE(Workstation().xoqn, QStringLiteral("123"));
        QCOMPARE(Workstation().NumLocale, 1u);
        QVERIFY(!Workstation().usersOld);
        QCOMPARE(Workstation().ICodVersion, 1);
        QCOMPARE(DM->workstation.GetKey(), QByteArray(CarnetFixture::kChamberKey));
    }

    // The identity file the build enciphers for the demo chamber.
    void shippedIdentityFile()
    {
        // Without the environment variable the path begins at the root folder, where the file is
        // not expected, and the case is skipped.
        const QString built = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/data/i.cod");
        if (!QFile::exists(built))
            QSKIP("the shipped identity file is not built");
        CarnetFixture fx;
        // QFile::copy does not overwrite, so the fixture's own identity file has to go first.
        QFile::remove(fx.dataFile(QStringLiteral("i.cod")));
        QVERIFY(QFile::copy(built, fx.dataFile(QStringLiteral("i.cod"))));
        fx.createDM();
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(Workstation().xoqn, QStringLiteral("077"));
        QCOMPARE(Workstation().NumLocale, 1u);
        QVERIFY(!Workstation().usersOld);
        QCOMPARE(DM->workstation.GetKey().size(), 32);
        QCOMPARE(DM->workstation.cdsI.value(QStringLiteral("sadr")).toString(), QStringLiteral("localhost"));
        QCOMPARE(DM->workstation.cdsI.value(QStringLiteral("sport")).toInt(), 8443);
        platform::ClientDataSet *l = DM->workstation.cdsI.nestedDataSet(QStringLiteral("L"));
        QCOMPARE(l->recordCount(), 2);
        // LocateByKey moves the nested set to the record it finds, and the name below is read from
        // that one.
        QVERIFY(LocateByKey(*l, QStringLiteral("LangID"), QStringLiteral("1036"), 0));
        QVERIFY(!l->value(QStringLiteral("xoqName")).toString().isEmpty());
        Session().NeedTerminate = true; // keep the copied file as it is
    }

    // as.cod is a replacement waiting for Country.cod. It takes the target's place only with a
    // higher version: 5 beats 4 and -1 beats -3, while 4 against 4 or -2 against 0 loses. The code
    // NW or OL in the one row tells which file survived.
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
        // The version -100 stands for no target file, as the comparison in dropIns shows. That
        // leaves values such as -3 free to be real versions.
        QTest::newRow("no target: renamed") << 4 << -100 << declaration << "NW" << 4;
        // The drop-in's Ver stands in its DATAPACKET tag, wherever that tag is.
        QTest::newRow("no declaration") << 5 << 4 << QString() << "NW" << 0;
        // Two readings of the version meet here. The comparison finds the 5 behind the comment and
        // lets the file win, while the loader reports 0 for the very same file.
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
        // The replacement file is gone in every row, whether it was renamed to the target or
        // deleted as too old. It cannot be applied again at the next start.
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("as.cod"))));
        QVERIFY(DM->dictionaries.cdsCountry.isActive());
        QCOMPARE(DM->dictionaries.cdsCountry.recordCount(), 1);
        QCOMPARE(DM->dictionaries.cdsCountry.value(QStringLiteral("code")).toString(), expectedCode);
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
        QVERIFY(DM->dictionaries.cdsLangs.recordCount() == 2);
        QVERIFY(DM->dictionaries.cdsLangs.value(QStringLiteral("SummaTemplate")).toString().contains(QLatin1String("%4")));
        QVERIFY(LocateByKey(DM->dictionaries.cdsLangs, QStringLiteral("LangId"), QStringLiteral("1036"), 0));
        QCOMPARE(DM->dictionaries.cdsLangs.value(QStringLiteral("Language")).toString(), QStringLiteral("Français"));
        // The filter keeps the rows of one language, so the count below is that of the French
        // currency names alone.
        DM->dictionaries.cdsMoney.setFilter({{QStringLiteral("LangId"), 1036}});
        QVERIFY(DM->dictionaries.cdsMoney.recordCount() > 5);
        QVERIFY(DM->dictionaries.cdsCountry.recordCount() > 50);
        QVERIFY(LocateByKey(DM->dictionaries.cdsCountry, QStringLiteral("code"), QStringLiteral("RU"), 0));
        QCOMPARE(DM->dictionaries.cdsCountry.value(QStringLiteral("name")).toString(), QStringLiteral("Россия"));
        // The label, and the hidden part column below, show that loading also prepares the fields
        // for display.
        QCOMPARE(DM->dictionaries.cdsCountry.field(QStringLiteral("code")).displayLabel(), QStringLiteral("Код"));
        QVERIFY(DM->dictionaries.cdsC.isActive() && DM->dictionaries.cdsUse.isActive());
        QVERIFY(!DM->dictionaries.cdsC.field(QStringLiteral("part")).isVisible());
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
        // An older .bad file already exists and must give way to the newly damaged one. A rename
        // that refuses an existing target would not be enough.
        writeFile(path + QStringLiteral(".bad"), "older");
        fx.loadAll();
        QVERIFY(!Session().NeedTerminate);
        // One reference serves both rows. Its address tells further down which set it is, since
        // the nested contact set belongs to the parties alone.
        platform::ClientDataSet &ds = fileName == QLatin1String("C.cod") ? DM->dictionaries.cdsC : DM->dictionaries.cdsUse;
        QVERIFY(ds.isActive());
        QVERIFY(ds.isEmpty());
        if (&ds == &DM->dictionaries.cdsC)
            QVERIFY(DM->dictionaries.cdsContact && DM->dictionaries.cdsContact->fieldIndex(QStringLiteral("kFIO")) >= 0);
        // Other messages of the start are filtered out, so that the one about the damaged file is
        // compared exactly and may appear just once.
        QCOMPARE(fx.dialogs.messageTexts().filter(QStringLiteral("Указанный")),
                 QStringList{QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + path});
        const auto events = fx.events.eventsWithId(0x40007213);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_WARNING_TYPE);
        QCOMPARE(events[0].strings.value(1), path);
        QCOMPARE(readFile(path + QStringLiteral(".bad")), QByteArray("not a packet"));
        // The damaged file has been moved away, and the content of the start file lives in memory
        // alone. The file comes back when the data module is deleted.
        QVERIFY(!QFile::exists(path));
        // DM is already null while the destructor runs, and a later clean-up finds null instead of
        // a dangling pointer.
        delete std::exchange(DM, nullptr); // the start file's content is written under the file's name
        QVERIFY(readFile(path).contains("DATAPACKET"));
        QCOMPARE(readFile(path + QStringLiteral(".bad")), QByteArray("not a packet"));
    }

    // A start that did not load its files ends, and writes none of them on the way out.
    void missingStartFileEndsLoadAll()
    {
        CarnetFixture fx;
        writeFile(fx.dataFile(QStringLiteral("Use.cod")), "broken");
        // With the start file removed as well, nothing can stand in for the broken phrases and
        // loading has to give up.
        QFile::remove(fx.dataFile(QStringLiteral("start_Use.xml")));
        fx.createDM();
        // The workstation data is loaded before the failure, so k.cod would normally be written at
        // the end. Its absence below shows that the failed start prevents that.
        DM->workstation.LoadWorkstationFile();
        const QByteArray parties = readFile(fx.dataFile(QStringLiteral("C.cod")));
        fx.loadAll();
        QCOMPARE(fx.events.eventsWithId(0x40000103).size(), 1);
        QVERIFY(fx.events.eventsWithId(0x40000103)[0].strings.value(0).endsWith(
            QLatin1String("DataModuleCarnet.TDM.LoadAll")));
        QVERIFY(!DM->ASQLite3DBd.isConnected()); // the database half did not run
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("Программа будет закрыта.")));
        delete std::exchange(DM, nullptr);
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("Use.cod"))), QByteArray("broken"));
        // The broken file is moved aside only when a start file can take its place. Here it stays
        // under its own name with its content unchanged.
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("Use.cod.bad"))));
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("C.cod"))), parties);
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
    }

    // Only the files this start loaded are written at its end.
    void unloadedFilesAreNotWritten()
    {
        // The module is deleted without NeedTerminate being set, so it is the missing load that
        // keeps the files as they are. The three sets are open but empty; a save that asked just
        // whether they are active would wipe the parties and phrases.
        CarnetFixture fx;
        const QByteArray parties = readFile(fx.dataFile(QStringLiteral("C.cod")));
        const QByteArray phrases = readFile(fx.dataFile(QStringLiteral("Use.cod")));
        fx.createDM();
        DM->dictionaries.cdsC.createDataSet(); // open, but nothing was loaded into it
        DM->dictionaries.cdsUse.createDataSet();
        DM->workstation.cdsK.createDataSet();
        delete std::exchange(DM, nullptr);
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("C.cod"))), parties);
        QCOMPARE(readFile(fx.dataFile(QStringLiteral("Use.cod"))), phrases);
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
    }

    void damagedCountryFileEndsStart()
    {
        CarnetFixture fx;
        const QString path = fx.dataFile(QStringLiteral("Country.cod"));
        // The text breaks off inside the root tag. Unlike parties and phrases, the country list
        // has no fallback here: the damage is reported, then a second message says that the
        // program will be closed.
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
        DM->dictionaries.cdsC.append();
        DM->dictionaries.cdsC.setValue(QStringLiteral("part"), 1);
        // The escaped bytes have to be read through the code page named in the RTF header. The
        // bold group leaves no trace in the plain text, and the closing par adds no line break at
        // its end.
        DM->dictionaries.cdsC.setValue(QStringLiteral("rcNameFr"), QByteArray("{\\rtf1\\ansi\\ansicpg1251 {\\b \\'ce\\'ce\\'ce} \\'d0\\'ee\\'ec\\'e0\\par}"));
        QCOMPARE(DM->dictionaries.cdsC.value(QStringLiteral("wsNameFr")).toString(), QStringLiteral("ООО Рома"));
        // Emptying the rich field must empty its plain shadow as well, or the old name would still
        // be shown and searched.
        DM->dictionaries.cdsC.setValue(QStringLiteral("rcNameFr"), QVariant());
        QCOMPARE(DM->dictionaries.cdsC.value(QStringLiteral("wsNameFr")).toString(), QString());
        // The unfinished row is dropped, so that it is not posted and written when the data module
        // goes.
        DM->dictionaries.cdsC.cancel();

        DM->dictionaries.cdsUse.append();
        DM->dictionaries.cdsUse.setValue(QStringLiteral("rcName"), QByteArray("{\\rtf1 Laptop\\par}"));
        QCOMPARE(DM->dictionaries.cdsUse.value(QStringLiteral("wsName")).toString(), QStringLiteral("Laptop"));
        DM->dictionaries.cdsUse.cancel();
    }

    void richToWideNeedsRcName()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->dictionaries.cdsC.append();
        DM->dictionaries.cdsC.setValue(QStringLiteral("wsNameEn"), QStringLiteral("x"));
        // The events of the start are removed, so the count of one belongs to the call below.
        fx.events.clear();
        // The field handed in is a plain ws field and not a rich rc one, so the default conversion
        // has no partner for it. The failure ends as one error event that names the field, and no
        // exception reaches the caller.
        DM->dictionaries.RichToWide(DM->dictionaries.cdsC.field(QStringLiteral("wsNameEn")), QString());
        const auto events = fx.events.eventsWithId(0x40000103);
        QCOMPARE(events.size(), 1);
        QVERIFY(events[0].strings.value(0).endsWith(QLatin1String("DataModuleCarnet.TDM.RichToWide")));
        QCOMPARE(events[0].strings.value(1), QStringLiteral("конверсия по умолчанию для поля wsNameEn невозможна"));
        DM->dictionaries.cdsC.cancel();
    }

    // Names count as duplicates when they are equal as a whole, with case ignored for Cyrillic as
    // well as Latin letters. This is wider than the login, which compares the exact spelling. The
    // beginning of a name is not enough.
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
        DM->workstation.LoadWorkstationFile();
        // Smith is the second record, so the latin row also shows that the search goes beyond the
        // first user.
        for (const QString &user : {QStringLiteral("Иванов Иван"), QStringLiteral("Smith")}) {
            DM->workstation.cdsUsers->append();
            DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), user);
            DM->workstation.cdsUsers->post();
        }
        QCOMPARE(DM->workstation.CheckDupUser(name), present);
    }

    void saveAllWritesTheThreeFiles()
    {
        CarnetFixture fx;
        fx.loadAll();
        DM->workstation.LoadWorkstationFile();
        // The three files are removed after loading. Whatever is read back below must therefore
        // have been written by SaveAll.
        QFile::remove(fx.dataFile(QStringLiteral("C.cod")));
        QFile::remove(fx.dataFile(QStringLiteral("Use.cod")));
        QFile::remove(fx.dataFile(QStringLiteral("k.cod")));
        // This row is not posted either, and the record count of 1 read back from C.cod shows that
        // SaveAll completes it.
        DM->dictionaries.cdsC.append();
        DM->dictionaries.cdsC.setValue(QStringLiteral("part"), 2);
        DM->workstation.cdsUsers->append(); // a pending edit is posted by the save
        DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), QStringLiteral("Сидоров"));
        DM->SaveAll();

        platform::ClientDataSet c;
        LoadCodDataSet(fx.dataFile(QStringLiteral("C.cod")), c, false, QByteArray(), false);
        QCOMPARE(c.recordCount(), 1);
        platform::ClientDataSet use;
        LoadCodDataSet(fx.dataFile(QStringLiteral("Use.cod")), use, false, QByteArray(), false);
        QVERIFY(use.isActive());
        platform::ClientDataSet k;
        // The workstation file is read back with the chamber key, while the parties and phrases
        // above are plain files and take an empty one.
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
        DM->workstation.LoadWorkstationFile();
        for (const char *name : {"C.cod", "Use.cod", "k.cod"})
            QFile::remove(fx.dataFile(QLatin1String(name)));
        // Both ways of writing are tried with the flag set: the explicit SaveAll and the
        // destructor. The files were removed before, so a single write would bring one of them
        // back.
        Session().NeedTerminate = true;
        DM->SaveAll();
        delete std::exchange(DM, nullptr);
        for (const char *name : {"C.cod", "Use.cod", "k.cod"})
            QVERIFY2(!QFile::exists(fx.dataFile(QLatin1String(name))), name);
    }

    void workstationFileFillsRunState()
    {
        CarnetFixture fx;
        fx.createDM();
        DM->workstation.LoadWorkstationFile();
        // CheckEdit comes first so that the record accepts the new values. Nothing posts them
        // here, which is left to SaveAll.
        CheckEdit(DM->workstation.cdsK);
        DM->workstation.cdsK.setValue(QStringLiteral("ReferMin"), 100);
        DM->workstation.cdsK.setValue(QStringLiteral("ReferMax"), 200);
        DM->workstation.cdsK.setValue(QStringLiteral("ArchPatch"), QStringLiteral("/архив"));
        DM->workstation.cdsK.setValue(QStringLiteral("endSave"), true);
        DM->SaveAll();
        // Ends the first run. The rest of the case is a second start that reads what the first one
        // stored.
        delete std::exchange(DM, nullptr);

        // Set back to the initial values, so that 100 and 200 can come from nowhere but the file.
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        fx.dialogs.clear(); // the first run told of the missing file
        fx.createDM();
        DM->workstation.LoadWorkstationFile();
        QVERIFY(fx.dialogs.messages().isEmpty());
        QCOMPARE(Session().ReferMin, 100u);
        QCOMPARE(Session().ReferMax, 200u);
        QCOMPARE(Session().ArchPatch, QStringLiteral("/архив"));
        QVERIFY(Session().endSave);
        // beginSave was not touched in the first run and stays false next to a true endSave, which
        // shows that the two settings are not mixed up.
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
        // These values differ from the zeros expected below, which shows that the new, empty
        // workstation record replaces them in the run state.
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        DM->workstation.LoadWorkstationFile();
        QVERIFY(!Session().NeedTerminate);
        QCOMPARE(fx.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Пользователи утрачены. Будет создан новый файл.")});
        QCOMPARE(readFile(path + QStringLiteral(".bad")), damaged);
        QVERIFY(!QFile::exists(path)); // written only when the data module goes
        QVERIFY(DM->workstation.cdsK.isActive());
        QCOMPARE(DM->workstation.cdsK.recordCount(), 1);
        // The new record counts as the starting state and not as a change the user has made.
        QCOMPARE(DM->workstation.cdsK.changeCount(), 0);
        QVERIFY(DM->workstation.cdsK.field(QStringLiteral("ArchPatch")).isNull());
        // The user list starts without anyone but with its three columns in place, so users can be
        // added at once.
        QVERIFY(DM->workstation.cdsUsers->isEmpty());
        QCOMPARE(DM->workstation.cdsUsers->fieldNames(),
                 (QStringList{QStringLiteral("id"), QStringLiteral("UserName"), QStringLiteral("Password")}));
        QCOMPARE(Session().ReferMin, 0u);
        QCOMPARE(Session().ReferMax, 0u);
        delete std::exchange(DM, nullptr);
        QVERIFY(QFile::exists(path));
    }

    void emptyChamberKeyIsRefused()
    {
        CarnetFixture fx;
        fx.createDM();
        // The key is emptied after createDM has accepted the identity file. It is
        // LoadWorkstationFile that needs the key and has to refuse.
        CheckEdit(DM->workstation.cdsI);
        DM->workstation.cdsI.setValue(QStringLiteral("xoqk"), QString());
        DM->workstation.cdsI.post();
        DM->workstation.LoadWorkstationFile();
        QVERIFY(Session().NeedTerminate);
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("нет ключа палаты")));

        // The flag has to be cleared, because with it set nothing is written anyway and the
        // refusal below would prove nothing about the key.
        Session().NeedTerminate = false;
        fx.dialogs.clear();
        DM->workstation.cdsK.createDataSet();
        DM->workstation.Save(DM->workstation.cdsK, true, QStringLiteral("k"));
        // No file may appear, not even an unenciphered one: without a key the workstation data is
        // not stored at all.
        QVERIFY(!QFile::exists(fx.dataFile(QStringLiteral("k.cod"))));
        QVERIFY(hasMessage(fx.dialogs, QStringLiteral("не может быть записан")));
        DM->workstation.Save(DM->workstation.cdsK, false, QStringLiteral("plain")); // a plain file needs no key
        QVERIFY(QFile::exists(fx.dataFile(QStringLiteral("plain.cod"))));
        Session().NeedTerminate = true; // nothing more on the way out
    }

    void supportInsertPreparesBothStatements()
    {
        CarnetFixture fx;
        fx.createDM();
        // The name is set before the buffer is reset, because the reset copies it into
        // UserNameStart.
        CurrentUser().name = QStringLiteral("Эксперт");
        ResetEditBuffer(DM->editBuffer);
        const platform::Params insertC = store::CarnetInsertParams();
        const platform::Params insertG = store::GoodsInsertParams();
        const store::Carnet &buffer = DM->editBuffer.carnet;
        // The statement has 32 columns but 31 parameters, since pFilter gets the fixed text
        // 'TRUE'. The last parameter therefore has index 30. A column added to the table has to be
        // added to both lists, to the parameters and to this text.
        QCOMPARE(store::kInsertCarnetSql,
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
        QCOMPARE(insertC.count(), 31);
        using platform::ParamType;
        QCOMPARE(insertC.paramByName(QStringLiteral("rcUse")).dataType(), ParamType::Blob);
        QCOMPARE(insertC.paramByName(QStringLiteral("xoqName")).dataType(), ParamType::Blob);
        QCOMPARE(insertC.paramByName(QStringLiteral("xoqCity")).dataType(), ParamType::Text);
        QCOMPARE(insertC.paramByName(QStringLiteral("modified")).dataType(), ParamType::Integer);
        QCOMPARE(insertC.at(30).name(), QStringLiteral("modified"));
        // value_or lets a missing date fail the comparison as 0, where reading an empty optional
        // would be undefined. The expected value is today as a day number.
        QCOMPARE(buffer.IStartDate.value_or(0), qint64(DateToDayNumber(QDate::currentDate())));
        QCOMPARE(buffer.UserNameStart.value_or(QString()).toUtf8(), QStringLiteral("Эксперт").toUtf8());
        QCOMPARE(buffer.xoqn, QStringLiteral("123"));
        QCOMPARE(buffer.NumLocale, qint64(1));
        QCOMPARE(buffer.id, qint64(0)); // no carnet yet
        QCOMPARE(insertG.count(), 8);
        QCOMPARE(insertG.paramByName(QStringLiteral("f4Weight")).dataType(), ParamType::Float);
        QVERIFY(store::kInsertGoodsSql.startsWith(QLatin1String("INSERT INTO Gcod (idC,Intf1Num,f1Num,rcf2Goods,")));
    }

    void goodsFollowTheCurrentCarnet()
    {
        CarnetFixture fx;
        fx.loadAll();
        QVERIFY(DM->ASQLite3DBd.isConnected());
        // Carnet 1 has the older LastDate and one goods row, carnet 2 the newer date and two rows.
        // Both the order of the list and the carnet that the goods belong to can then be seen from
        // ids and counts.
        fx.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("LastDate"), 100}});
        fx.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("LastDate"), 200}});
        fx.insertGoods(1, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("f1Num"), QStringLiteral("1")}});
        fx.insertGoods(2, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("f1Num"), QStringLiteral("1")}});
        fx.insertGoods(2, {{QStringLiteral("Intf1Num"), 2}, {QStringLiteral("f1Num"), QStringLiteral("2")}});
        // The spy is connected before the list is reopened, so that both the opening and the later
        // step to the next carnet are counted.
        QSignalSpy changed(DM, &TDM::carnetChanged);
        DM->carnetList.close();
        DM->carnetList.open();
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 2); // newest first
        QCOMPARE(DM->carnetList.goods().recordCount(), 2);
        // Moving the carnet list is all that is done: the goods reload by themselves and go from
        // two rows to the single one of carnet 1.
        DM->carnetList.carnets().next();
        QCOMPARE(DM->carnetList.goods().recordCount(), 1);
        QCOMPARE(DM->carnetList.goods().value(QStringLiteral("idC")).toInt(), 1);
        QVERIFY(changed.count() >= 2);
        // Closing reaches beyond the lists: the connection and the identity data are closed too,
        // and the edit buffer is back to an empty carnet.
        DM->CloseALL(true);
        QVERIFY(!DM->carnetList.goods().isActive());
        QVERIFY(!DM->ASQLite3DBd.isConnected());
        QVERIFY(!DM->workstation.cdsI.isActive());
        QVERIFY(DM->editBuffer.carnet == store::Carnet());
    }
};

QTEST_MAIN(TestDataModuleCarnet)
#include "tst_DataModuleCarnet.moc"
