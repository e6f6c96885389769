/*
 * Runs the carnet export against a fixture database and checks what comes out: the packet text,
 * the enciphered file on disk, the log lines and the recorded events. Each test fills the fixture,
 * installs a scripted answer for the save dialog where one is needed, and calls an exporter that
 * takes its services from the global DM, so init() has to load the fixture first. The finished
 * file is then taken apart in the reverse order of its making: deciphered, unzipped, parsed as
 * XML. Every export is given the fixed day kToday, which lets names and dates be compared as
 * literal text.
 */
#include "sync/SyncExport.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "store/UploadPacket.h"

#include "support/CarnetFixture.h"
#include "support/TempProgramFolder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <zip.h>

#include <sys/stat.h>

namespace {

// Fixed so that the day can be written out in expected values: 2024.01.05 in file names and
// 05.01.2024 in the packet's DateOfCreate.
const QDate kToday(2024, 1, 5);

// Answers the save dialog with a path and remembers what it was offered.
class SaveDialogAnswer : public platform::DialogProvider
{
public:
    // An empty answer plays a cancelled dialog, as in cancelLeavesNothing().
    explicit SaveDialogAnswer(QString answer) : answer_(std::move(answer)) {}
    int message(platform::MsgKind, const QString &, const QString &, int) override { return platform::mbOK; }
    QString selectFolder(const QString &, const QString &) override { return QString(); }
    QString openFile(const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFile(const QString &, const QString &folder, const QString &filter) override
    {
        // The folder argument carries the whole proposed path, file name included;
        // fileHoldsThePacket() compares it with send() plus the proposed name.
        offered = folder;
        offeredFilter = filter;
        return answer_;
    }
    int exec(QDialog *) override { return 0; }

    // Static because setDialogProvider() takes the object over by unique_ptr, which leaves the
    // test no pointer to ask afterwards. The value therefore outlives its provider; init() empties
    // offered, so that an empty value after a run means the dialog was not shown.
    static inline QString offered;
    static inline QString offeredFilter;

private:
    QString answer_;
};

// The members of a zip archive held in memory: names and bytes.
QList<QPair<QString, QByteArray>> zipMembers(const QByteArray &archive)
{
    QList<QPair<QString, QByteArray>> members;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It only borrows the bytes, so archive must stay
    // alive and unchanged until zip_close().
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    // ZIP_CHECKCONS also compares the local headers with the central directory. An archive that
    // fails this yields an empty list, which the caller's check of the member count then reports.
    zip_t *za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        // After a failed open the source still belongs to the caller and has to be freed here;
        // after a successful one zip_close() frees it.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        // Sized by the member's uncompressed length, which libzip reports in st.size.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        } else {
            // Opening fails for an encrypted member, since no password is set. The marker keeps
            // the member in the list, so the count stays right and a comparison of the contents
            // fails visibly.
            data = "<not readable without a password>";
        }
        members.append({QString::fromUtf8(st.name), data});
    }
    zip_close(za);
    zip_error_fini(&error);
    return members;
}

// One start tag. The name is held as a QString because the reader hands out only a view that its
// next read invalidates.
struct Element
{
    QString name;
    QXmlStreamAttributes attributes;
};

// The row elements and the root of a packet.
QList<Element> elements(const QByteArray &packet)
{
    // Elements are listed in document order and nested ones follow their parent, so list[0] is the
    // root.
    QList<Element> list;
    QXmlStreamReader reader(packet);
    // atEnd() also turns true on a parse error, so a malformed packet ends the loop with a shorter
    // list instead of running on.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            list.append({reader.name().toString(), reader.attributes()});
    }
    return list;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows, so
// the database and log_ start fresh every time.
class TestSyncExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<CarnetFixture> fixture_;
    QStringList log_;

    TSyncExport exporter()
    {
        // The callback holds this and appends to the shared log_: a second exporter in the same
        // test adds its lines after those of the first.
        return TSyncExport(DM->Services(), [this](const QString &line) { log_.append(line); });
    }

    bool eventHolds(const QString &text) const
    {
        // An event's strings are joined with blanks before the search, so the text may also span
        // two of them.
        for (const platform::Event &event : fixture_->events.events())
            if (event.strings.join(' ').contains(text))
                return true;
        return false;
    }

    // The folder the export proposes to save in. Tests that put something there beforehand create
    // it with mkpath(); where it does not exist, entryList() simply gives an empty list.
    QString send() const { return fixture_->folder.path() + QStringLiteral("/send"); }

    // Adds a carnet whose number ends in its id padded to four digits: id 2 becomes
    // RU/123/24/0002, by which fileHoldsThePacket() tells the rows apart.
    void addIssued(int id, int issued, int status = 7, int modified = 0)
    {
        fixture_->insertCarnet({{"id", id},
                                {"GNumber", id},
                                {"STATUS", status},
                                {"Money", "EUR"},
                                {"IStartDate", issued},
                                {"GEndDate", issued + 365},
                                {"created", issued},
                                {"modified", modified},
                                {"rFullNum", QStringLiteral("RU/123/24/%1").arg(id, 4, 10, QLatin1Char('0'))}});
    }

    // Carnets of every kind the packet treats apart, more than the builder writes at a time.
    void addVariedCarnets()
    {
        const int day = int(DateToDayNumber(QDate(2023, 6, 1)));
        // The twelve multiples of 7 up to 84 become projects, which the export leaves out; the
        // other 78 are the rows streamedPacketIsTheWholeOne() expects. A change to any value below
        // also changes the text compared with the kept packet.
        for (int id = 1; id <= 90; ++id) {
            // The tests run in this order, so 21 is a project although divisible by 3, and 15 gets
            // 9 although divisible by 5. 10 gets 8, and 1 gets 7.
            const int status = id % 7 == 0 ? 6 : (id % 3 == 0 ? 9 : (id % 5 == 0 ? 8 : 7));
            // The texts hold quotes, an ampersand, angle brackets, a tab and line ends, all of
            // which need care in an XML attribute. The issue day takes nine values, each shared by
            // ten ids, so the kept packet also pins the order of carnets issued on one day.
            CarnetFixture::Values row{
                {"id", id},
                {"GNumber", id},
                {"STATUS", status},
                {"Money", id % 2 ? "EUR" : "USD"},
                {"IStartDate", day - id % 9},
                {"GEndDate", day - id % 9 + 364},
                {"created", day - 20},
                {"modified", id % 4 ? day + id : 0},
                {"UserNameStart", id % 2 ? QStringLiteral("Петров") : QStringLiteral("O'Hara & \"Co\"")},
                {"rFullNum", QStringLiteral("RU/123/23/%1").arg(id, 4, 10, QLatin1Char('0'))},
                {"guid", QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(id, 8, 10, QLatin1Char('0'))},
                {"SumMoneyText", QStringLiteral("сто <евро>\tи\r\nещё %1").arg(id)},
                // plain text is turned into RTF, RTF is kept
                {"rcMasterHolder", id % 2 ? QByteArray("{\\rtf1\\ansi Holder ") + QByteArray::number(id) + "}"
                                          : QByteArray("\xce\xce\xce \"\xd0\xee\xec\xe0\xf8\xea\xe0\" & Co")},
                {"rcUse", QByteArray("Exhibition")}};
            if (id % 6 == 0) {
                row.append({"belay_number", QStringLiteral("П-%1").arg(id)});
                row.append({"belay_date", day - 3});
            }
            fixture_->insertCarnet(row);
            // Gives no goods, one row or two. The first row has a null count and the country "X",
            // the second a count of 1 and "DE"; for id 2 the weights are 0.5 and 0.75.
            for (int k = 0; k < id % 3; ++k)
                fixture_->insertGoods(id, {{"Intf1Num", k + 1},
                                           {"f1Num", QString::number(k + 1)},
                                           {"rcf2Goods", QByteArray("Camera \"") + QByteArray::number(id) + "\" <b>"},
                                           {"f3Count", k ? QVariant(k) : QVariant()},
                                           {"f4Weight", 0.25 * (id + k)},
                                           {"f5Value", 1000.5 + id},
                                           {"f6Country", k ? "DE" : "X"}});
        }
    }

    static TArmInfo fixedArm()
    {
        // Invented machine data: real values would differ from one computer to the next and could
        // not match a kept packet. Two of them hold characters that XML must escape.
        TArmInfo arm;
        arm.lastKnownChange = QStringLiteral("42");
        arm.netVersion = QStringLiteral("4.8");
        arm.programPath = QStringLiteral("/opt/pelmaro & \"co\"");
        arm.memory = QStringLiteral("8192");
        arm.driveCapacity = QStringLiteral("100");
        arm.freeSpace = QStringLiteral("50");
        arm.cpu = QStringLiteral("cpu <x>");
        arm.defaultBrowser = QStringLiteral("none");
        arm.osVersion = QStringLiteral("Debian 12");
        return arm;
    }

private slots:
    void init()
    {
        fixture_ = std::make_unique<CarnetFixture>();
        fixture_->loadAll();
        QVERIFY(DM->ASQLite3DBd.isConnected());
        log_.clear();
        SaveDialogAnswer::offered.clear();
    }

    void cleanup()
    {
        // Takes the scripted answer away, so the next test cannot inherit a path into a folder
        // that is gone. Qt Test runs this after a failed test too.
        platform::setDialogProvider(nullptr);
        fixture_.reset();
    }

    void proposedName_data()
    {
        QTest::addColumn<quint32>("workstation");
        QTest::addColumn<QString>("name");
        // The workstation number always fills two places: 3 is padded to 03, and of 123 only the
        // last two digits, 23, remain.
        QTest::newRow("3") << 3u << "ATA_77_03_2024.01.05_x.zip.cod";
        QTest::newRow("123") << 123u << "ATA_77_23_2024.01.05_x.zip.cod";
    }

    void proposedName()
    {
        QFETCH(quint32, workstation);
        // ProposedFileName() is static and is passed only the day, so it takes 77 and the
        // workstation number from the session made here, which has to exist until the call below.
        TSession identity(TWorkstationIdentity{QStringLiteral("77"), workstation});
        QTEST(TSyncExport::ProposedFileName(kToday), "name");
    }

    // Written piece by piece, the packet is the very text the export wrote when it built the
    // packet whole (kept from then in the fixture).
    void streamedPacketIsTheWholeOne()
    {
        addVariedCarnets();
        QByteArray packet;
        int pieces = 0;
        // The sink gets the packet in order, so joining the pieces gives the whole text. The
        // result counts carnet rows, not pieces.
        const int rows = WriteExportPacket(DM->ASQLite3DBd, QStringLiteral("1.3.3.5"), QStringLiteral("123"), 1,
                                           fixedArm(), [&packet, &pieces](const QByteArray &piece) {
                                               packet += piece;
                                               ++pieces;
                                           }, {}, kToday);
        QCOMPARE(rows, 78);
        // Shows that the text really came in parts; a writer that built it whole and passed it on
        // at once would fail here.
        QVERIFY(pieces > 3);
        const QByteArray kept = readTestFile(fixturePath(QStringLiteral("packets/export-sync.xml")));
        QVERIFY(!kept.isEmpty());
        QCOMPARE(packet, kept);
    }

    // The file is its owner's alone, replaces the one chosen, and leaves no temporary file; one
    // left by an export cut off before is removed.
    void fileIsPrivateAndNothingIsLeft()
    {
        addIssued(1, 45000);
        QVERIFY(QDir().mkpath(send()));
        // Uses the exporter's own temporary name, so this stands exactly where an interrupted
        // export would have left its file.
        const QString leftover = send() + "/" + TSyncExport::TemporaryFileName();
        QVERIFY(writeTestFile(leftover, "cut off"));
        const QString target = send() + "/chosen.cod";
        QVERIFY(writeTestFile(target, "old"));
        // Widens the old file to 0644, so the 0600 found below can only come from the export and
        // not from the file it replaced.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ReadGroup));
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(target));
        QVERIFY(exporter().aSaveToFileExecute(kToday));
        // Hidden files are listed as well, or a temporary file whose name starts with a dot would
        // go unnoticed.
        QCOMPARE(QDir(send()).entryList(QDir::Files | QDir::Hidden), QStringList("chosen.cod"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(readTestFile(target) != "old");
    }

    void onlyProjectsGiveNoData()
    {
        fixture_->insertCarnet({{"id", 1}, {"STATUS", 6}, {"Money", "EUR"}});
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(send() + "/out.cod"));
        QVERIFY(!exporter().aSaveToFileExecute(kToday));
        QCOMPARE(log_, QStringList({"Ждите...", "Процедура может занять несколько минут", "Формирование ...",
                                    "Нет данных", "Работа завершена."}));
        // The packet is built before the dialog is shown, so without data the user is not asked
        // for a name at all.
        QVERIFY(SaveDialogAnswer::offered.isEmpty());
        QVERIFY(QDir(send()).entryList(QDir::Files).isEmpty());
    }

    // The file deciphers with the chamber key into a zip whose only member is the packet.
    void fileHoldsThePacket()
    {
        // With day as 1 January the carnets are issued on 22 December (1), 1 January (2) and 27
        // December (3), which gives the expected order 2, 3, 1. Only carnet 2 has both status 9
        // and a modified day, day + 3, so it alone carries returned="04.01.2024".
        const int day = int(DateToDayNumber(QDate(2024, 1, 1)));
        addIssued(1, day - 10, 9, 0);       // returned, never modified: no returned attribute
        addIssued(2, day, 9, day + 3);      // returned later
        addIssued(3, day - 5, 7);
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set SumMoneyText = 'x&#xA;y' where id = 3"));
        // Issued a day after all the others, so this project would head the list if it were not
        // left out.
        fixture_->insertCarnet({{"id", 4}, {"GNumber", 4}, {"STATUS", 6}, {"Money", "EUR"}, {"IStartDate", day + 1}});
        fixture_->insertGoods(2, {{"Intf1Num", 1}, {"f1Num", "1"}, {"rcf2Goods", QByteArray("Camera")},
                                  {"f3Count", 2}, {"f4Weight", 1.5}, {"f5Value", 100.0}, {"f6Country", "DE"}});
        const QString target = send() + "/chosen.cod";
        QVERIFY(QDir().mkpath(send()));
        QVERIFY(writeTestFile(target, "an older export, longer than the new one? no, just old bytes"));
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(target));

        // States the precondition of the name checked below, where workstation 1 appears as 01.
        QCOMPARE(int(Workstation().NumLocale), 1);
        QVERIFY(exporter().aSaveToFileExecute(kToday));
        QCOMPARE(log_.last(), QStringLiteral("Работа завершена."));
        QVERIFY(log_.contains("Шифруем ..."));
        QCOMPARE(SaveDialogAnswer::offered, send() + "/ATA_123_01_2024.01.05_x.zip.cod");
        QVERIFY(SaveDialogAnswer::offeredFilter.contains("ATA_*_*_x.zip.cod"));
        QCOMPARE(QDir(send()).entryList(QDir::Files), QStringList("chosen.cod"));

        QByteArray bytes = readTestFile(target);
        // Deciphers in place: bytes goes in as the file's content and must come out as a zip
        // archive.
        DecryptCodStream(bytes, QByteArray(CarnetFixture::kChamberKey));
        const auto members = zipMembers(bytes);
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.first().first, QStringLiteral("sync.xml"));
        const QByteArray packet = members.first().second;
        // Built again on the same day, the packet is the same text (the disk's free space aside).
        const auto steady = [](QByteArray text) {
            return QString::fromUtf8(text).remove(QRegularExpression(" freeSpace=\"[^\"]*\""));
        };
        QCOMPARE(steady(packet), steady(exporter().GetXMLData(kToday)));

        const QList<Element> list = elements(packet);
        QVERIFY(list.size() > 3);
        QCOMPARE(list[0].name, QStringLiteral("dataPacket"));
        QCOMPARE(list[0].attributes.value("Version").toString(), QStringLiteral("1"));
        // XML names are case sensitive, so this is a different attribute from the Version read
        // above.
        QVERIFY(!list[0].attributes.hasAttribute("version"));
        QCOMPARE(list[0].attributes.value("ProgramFullVersion").toString(), QStringLiteral("1.3.3.5"));
        QCOMPARE(list[0].attributes.value("DateOfCreate").toString(), QStringLiteral("05.01.2024"));
        QStringList rows;
        for (const Element &e : list) {
            if (e.name != QLatin1String("row"))
                continue;
            rows << e.attributes.value("carnetNo").toString();
            const bool returned = e.attributes.hasAttribute("returned");
            if (e.attributes.value("carnetNo") == QLatin1String("RU/123/24/0002"))
                QCOMPARE(e.attributes.value("returned").toString(), DayNumberToDate(day + 3).toString("dd.MM.yyyy"));
            else
                QVERIFY(!returned);
        }
        // Newest issue date first, no project.
        QCOMPARE(rows, QStringList({"RU/123/24/0002", "RU/123/24/0003", "RU/123/24/0001"}));
        QVERIFY(packet.contains("<commodity itemOrder=\"1\""));
        // The export uses the text as written (the worker's packet turns this into "&#xA;").
        QVERIFY(packet.contains("sumText=\"x&amp;#xA;y\""));
    }

    void cancelLeavesNothing()
    {
        addIssued(1, 45000);
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(QString()));
        QVERIFY(!exporter().aSaveToFileExecute(kToday));
        QCOMPARE(log_.last(), QStringLiteral("Работа завершена."));
        // The dialog was shown, so the export stopped because of the empty answer and not for want
        // of data.
        QVERIFY(!SaveDialogAnswer::offered.isEmpty());
        QVERIFY(QDir(send()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void unwritableTargetIsLogged()
    {
        addIssued(1, 45000);
        // A folder stands at the chosen path, so no file can take its place; this makes the write
        // fail without depending on the user's rights.
        QVERIFY(QDir().mkpath(send() + "/folder.cod"));
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(send() + "/folder.cod"));
        QVERIFY(!exporter().aSaveToFileExecute(kToday));
        // The closing line is logged before the error line, so the failure is the last thing in
        // the log.
        QCOMPARE(log_.mid(log_.size() - 2),
                 QStringList({"Работа завершена.", "Произошла ошибка. Смотри Event Log Windows."}));
        // The source text in the event is a fixed string that differs from the name of the method
        // called here.
        QVERIFY(eventHolds("FormSync.TfSync.aCarnetsToFileExecute()"));
    }

    void badGoodsRowEmptiesThePacket()
    {
        addIssued(1, 45000);
        // The text in the weight field cannot be turned into a number. One such goods row gives up
        // the whole packet, which the export then treats like having no data.
        fixture_->insertGoods(1, {{"f1Num", "1"}, {"rcf2Goods", QByteArray("Lamp")}, {"f4Weight", "heavy"}});
        platform::setDialogProvider(std::make_unique<SaveDialogAnswer>(send() + "/x.cod"));
        QVERIFY(!exporter().aSaveToFileExecute(kToday));
        // Three progress lines come first, as onlyProjectsGiveNoData() lists them, so the failure
        // is entry 3. value() gives an empty string if the log is shorter, and the checks below
        // then fail without an out-of-range access.
        const QString failure = log_.value(3);
        QVERIFY2(failure.startsWith("произошла ошибка формирования: \r\n"), qPrintable(failure));
        QVERIFY2(failure.contains(" Вероятно не смогли затолкать строку в xml: "), qPrintable(failure));
        QCOMPARE(log_.mid(4), QStringList({"Нет данных", "Работа завершена."}));
        QVERIFY(eventHolds("FormSync.TfSync.GetXMLData()"));
        QVERIFY(!QFile::exists(send() + "/x.cod"));
    }

    void progressIsReported()
    {
        for (int id = 1; id <= 3; ++id)
            addIssued(id, 45000 + id);
        TSyncExport e = exporter();
        QList<int> totals;
        e.onProgress = [&totals](int, int total) { totals << total; };
        QVERIFY(!e.GetXMLData(kToday).isEmpty());
        QVERIFY(!totals.isEmpty());
        // The total is known from the first report on: it is the number of carnets, not a figure
        // that grows.
        QCOMPARE(totals.first(), 3);
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestSyncExport)
#include "tst_SyncExport.moc"
