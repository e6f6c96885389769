/*
 * Runs the updater on a temporary program folder and checks the files it leaves, the dialogs it
 * shows, the events it writes and the program it starts. Tests place downloads in DownLoad/, pass
 * entries of the form kind%address*version to the parser, to InstallUpdateEntry() or to
 * RunUpdater(), and compare snapshots taken before and after. Installed files begin with "old "
 * and downloaded ones with "new ", so the content shows which copy is in place. RunUpdater() waits
 * and starts programs through hooks filled by a Recorder, so no test sleeps or launches anything.
 */
#include "updater/Updater.h"

#include "globals/EventWriter.h"
#include "platform/NamedMutex.h"
#include "platform/WaitingUpdates.h"
#include "platform/ZipEndRecords.h"
#include "support/CapturingEventSink.h"
#include "support/ScriptedDialogs.h"
#include "support/TempProgramFolder.h"
#include "support/ZipBomb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct ZipItem
{
    QByteArray name;
    QByteArray data;
    // Link marks the member as a Unix symbolic link, with data as its target; Encrypted protects
    // it with a password the updater does not have.
    enum Shape { Plain, Link, Encrypted } shape = Plain;
};

// A zip archive at path holding the items, stored uncompressed (so a test can find and spoil a
// member's bytes) unless deflated.
void makeZip(const QString &path, const QList<ZipItem> &items, bool deflated = false)
{
    // The checks in this helper return only from the helper itself: a failure is recorded, but the
    // calling test goes on.
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za);
    for (const ZipItem &item : items) {
        // libzip borrows these bytes and reads them only in zip_close(), so items must stay
        // unchanged until then.
        zip_source_t *src = zip_source_buffer(za, item.data.constData(), zip_uint64_t(item.data.size()), 0);
        QVERIFY(src);
        const zip_int64_t index = zip_file_add(za, item.name.constData(), src, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        QCOMPARE(zip_set_file_compression(za, zip_uint64_t(index), deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0), 0);
        // The upper 16 bits of the external attributes hold the Unix mode: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (item.shape == ZipItem::Link)
            QCOMPARE(zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                      zip_uint32_t(S_IFLNK | 0777) << 16),
                     0);
        if (item.shape == ZipItem::Encrypted)
            QCOMPARE(zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, "secret"), 0);
    }
    // The archive is written to disk here; up to this point only the changes have been gathered.
    QCOMPARE(zip_close(za), 0);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A marker instead of an empty result, so a deleted file and an emptied one differ when
    // snapshots are compared.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every member of an archive kind, each holding "new " + its name.
QList<ZipItem> fullArchive(UpdateKind kind)
{
    // Keeps the order of UpdateMembers(). Tests address members by position, for instance 0 for
    // Tamblor and 2 for GreenFull.fr3 in the restorator archive, so a new order there breaks them.
    QList<ZipItem> items;
    for (const UpdateMember &m : UpdateMembers(kind))
        items.append({m.member.toUtf8(), "new " + m.member.toUtf8()});
    return items;
}

// What the updater did besides installing.
struct Recorder
{
    // The hooks hold a pointer to this Recorder, so it must outlive every run that uses them.
    QList<int> waits;
    QStringList started; // program | arguments | working folder
    bool startSucceeds = true;

    UpdaterHooks hooks()
    {
        UpdaterHooks h;
        h.wait = [this](int ms) { waits.append(ms); };
        h.start = [this](const QString &program, const QStringList &args, const QString &dir) {
            // Joined with bars to compare a start as one string; two bars in a row mean that no
            // arguments were passed.
            started.append(program + QLatin1Char('|') + args.join(QLatin1Char(' ')) + QLatin1Char('|') + dir);
            return startSucceeds;
        };
        return h;
    }
};

} // namespace

// Lets UpdateKind be used as a column type in the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(UpdateKind)

class TestUpdater : public QObject
{
    Q_OBJECT

    // A program folder with the installed system's files ("old " + name) and data/help/.
    static void installOldFiles(const TempProgramFolder &folder)
    {
        // Made first because some support members go to data/help/, and writeAll() creates no
        // folders.
        QDir(folder.path()).mkpath(QStringLiteral("data/help"));
        for (UpdateKind kind : {UpdateKind::Program, UpdateKind::Restorator, UpdateKind::Support})
            for (const UpdateMember &m : UpdateMembers(kind))
                writeAll(folder.path() + QLatin1Char('/') + m.destination, "old " + m.member.toUtf8());
        // A dictionary is not a member of any archive kind, so the loop above does not cover it.
        writeAll(folder.data() + QStringLiteral("/Country.cod"), "old Country.cod");
    }

    // Every installed file's content, by its path in the program folder.
    static QMap<QString, QByteArray> snapshot(const TempProgramFolder &folder)
    {
        // Covers the archive members and Country.cod only. Tests that care about other files, such
        // as i.cod, read those themselves.
        QMap<QString, QByteArray> files;
        for (UpdateKind kind : {UpdateKind::Program, UpdateKind::Restorator, UpdateKind::Support})
            for (const UpdateMember &m : UpdateMembers(kind))
                files.insert(m.destination, readAll(folder.path() + QLatin1Char('/') + m.destination));
        files.insert(QStringLiteral("data/Country.cod"), readAll(folder.data() + QStringLiteral("/Country.cod")));
        return files;
    }

    static QStringList installedDataFiles()
    {
        // Gathers the names lying directly in data/: one slash in the destination qualifies, as in
        // data/GreenFull.fr3, while data/help/index.html has two and Tamblor none.
        QStringList names{QStringLiteral("Country.cod")};
        for (UpdateKind kind : {UpdateKind::Restorator, UpdateKind::Support})
            for (const UpdateMember &m : UpdateMembers(kind))
                if (m.destination.count(QLatin1Char('/')) == 1)
                    names.append(m.destination.section(QLatin1Char('/'), 1));
        names.sort();
        return names;
    }

private slots:
    void parseEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<QString>("version");
        QTest::addColumn<UpdateKind>("updateKind");
        // The kind ends at the percent, the archive name is what follows the last slash before the
        // star, and the version is the rest.
        QTest::newRow("program") << "program%/carnet/upd/prog_1_4.zip*1.4.0.1" << "program" << "prog_1_4.zip"
                                 << "1.4.0.1" << UpdateKind::Program;
        QTest::newRow("dictionary") << "Country.cod%/carnet/dict/Country.cod*17" << "Country.cod" << "Country.cod"
                                    << "17" << UpdateKind::Dictionary;
        QTest::newRow("restorator") << "restorator%/r.zip*5" << "restorator" << "r.zip" << "5" << UpdateKind::Restorator;
        QTest::newRow("support") << "support%/a/s.zip*2" << "support" << "s.zip" << "2" << UpdateKind::Support;
        QTest::newRow("kind compared exactly") << "Program%/a/p.zip*1" << "Program" << "p.zip" << "1" << UpdateKind::Unknown;
        QTest::newRow("empty") << "" << "" << "" << "" << UpdateKind::Unknown;
        // Each part is found by its own mark, so a lost percent empties only the kind. Without a
        // star, as in the next row, both archive name and version are empty.
        QTest::newRow("no percent") << "program/a/p.zip*1" << "" << "p.zip" << "1" << UpdateKind::Unknown;
        QTest::newRow("no star") << "program%/a/p.zip" << "program" << "" << "" << UpdateKind::Program;
        QTest::newRow("no slash") << "program%p.zip*1" << "program" << "" << "1" << UpdateKind::Program;
        // The first star ends the archive name, so the remainder, second star included, becomes
        // the version.
        QTest::newRow("star in the name") << "support%/a/s*x.zip*2" << "support" << "s" << "x.zip*2" << UpdateKind::Support;
        // Quotes are not removed. They end up in the kind and the version, and a kind with a quote
        // in it matches none of the known ones.
        QTest::newRow("quoted") << "\"program%/a/p q.zip*1\"" << "\"program" << "p q.zip" << "1\"" << UpdateKind::Unknown;
        // Parsing does not judge the name; such an entry is refused at installation, as
        // refusedArchivesLeaveFilesUntouched() shows.
        QTest::newRow("parent folder") << "program%/a/..*1" << "program" << ".." << "1" << UpdateKind::Program;
    }
    void parseEntry()
    {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(QString, archiveName);
        QFETCH(QString, version);
        QFETCH(UpdateKind, updateKind);
        const UpdateEntry e = ParseUpdaterEntry(entry);
        // The entry keeps its full text, by which events and the waiting list refer to it.
        QCOMPARE(e.text, entry);
        QCOMPARE(e.kind, kind);
        QCOMPARE(e.archiveName, archiveName);
        QCOMPARE(e.version, version);
        QCOMPARE(e.updateKind(), updateKind);
    }

    void parseCommandLine_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two") << "program%/u/p.zip*1.4.0.1,Country.cod%/d/Country.cod*17"
                             << QStringList{"program%/u/p.zip*1.4.0.1", "Country.cod%/d/Country.cod*17"};
        // An empty command line gives one empty entry and not an empty list, so code that walks
        // the result has to cope with a blank one.
        QTest::newRow("empty") << "" << QStringList{""};
        // Two commas in a row: one entry fewer, an empty one at the end.
        QTest::newRow("double comma") << "a,,b" << QStringList{"a", "b", ""};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("blank kept") << "a b" << QStringList{"a b"};
    }
    void parseCommandLine()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, entries);
        QStringList texts;
        for (const UpdateEntry &e : ParseUpdateCommandLine(commandLine))
            texts.append(e.text);
        QCOMPARE(texts, entries);
    }

    void installsEveryKind_data()
    {
        QTest::addColumn<UpdateKind>("kind");
        QTest::addColumn<QString>("leftOut");  // member missing from the archive
        QTest::addColumn<bool>("emptyMember"); // the left-out member is present but empty
        QTest::newRow("program") << UpdateKind::Program << QString() << false;
        QTest::newRow("restorator") << UpdateKind::Restorator << QString() << false;
        QTest::newRow("support") << UpdateKind::Support << QString() << false;
        // A member that is absent, or empty as in the last row, does not stop the installation:
        // its installed file stays, a message names it, and the others are replaced.
        QTest::newRow("restorator without catalogue")
            << UpdateKind::Restorator << QStringLiteral("XoqRussiaMessages.xml") << false;
        QTest::newRow("program without program") << UpdateKind::Program << QStringLiteral("Dozazi") << false;
        QTest::newRow("support with an empty page") << UpdateKind::Support << QStringLiteral("help/poisk.html") << true;
    }
    void installsEveryKind()
    {
        QFETCH(UpdateKind, kind);
        QFETCH(QString, leftOut);
        QFETCH(bool, emptyMember);
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        const auto before = snapshot(folder);

        QList<ZipItem> items;
        // Takes each item by value, so it can be renamed or emptied before it is added.
        for (ZipItem item : fullArchive(kind)) {
            if (QString::fromUtf8(item.name) == leftOut) {
                if (!emptyMember)
                    continue;
                item.data.clear();
            }
            // Names are found without regard to case.
            if (item.name == "Tamblor")
                item.name = "TAMBLOR";
            items.append(item);
        }
        // Neither of these belongs to any kind. The second name climbs out of the folder and would
        // land beside it if member names were used as paths.
        items.append(ZipItem{"Fenrow", "not installed here"});
        items.append(ZipItem{"../escape", "never written"});
        makeZip(folder.path() + QStringLiteral("/DownLoad/upd.zip"), items);

        // Indexed by the enum's value, which relies on Program, Restorator and Support being 0, 1
        // and 2.
        const QString kinds[] = {QStringLiteral("program"), QStringLiteral("restorator"), QStringLiteral("support")};
        // Only the last part of the address counts here: the archive is looked for as upd.zip in
        // DownLoad/, and /srv/ plays no part.
        InstallUpdateEntry(ParseUpdaterEntry(kinds[int(kind)] + QStringLiteral("%/srv/upd.zip*7")), folder.path());

        const auto after = snapshot(folder);
        for (const UpdateMember &m : UpdateMembers(kind)) {
            const QString path = folder.path() + QLatin1Char('/') + m.destination;
            if (m.member == leftOut) {
                QCOMPARE(after.value(m.destination), "old " + m.member.toUtf8());
                continue;
            }
            QCOMPARE(after.value(m.destination), "new " + m.member.toUtf8());
            // Whether a file may be executed follows the member list and not the archive, in which
            // makeZip() sets no such mode for ordinary members.
            QCOMPARE(bool(QFileInfo(path).permissions() & QFileDevice::ExeOwner), m.executable);
        }
        // Files of the other kinds stay as they were.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.value(it.key()).startsWith("new "))
                QCOMPARE(after.value(it.key()), it.value());
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/Fenrow")));
        QVERIFY(!QFile::exists(QFileInfo(folder.path()).path() + QStringLiteral("/escape")));
        // No temporary file left beside the installed ones.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"Dozazi", "Tamblor"}));
        QCOMPARE(QDir(folder.data()).entryList(QDir::Files), installedDataFiles());
        // The number of fixed help pages. It has to be raised when UpdateMembers() gains a page.
        QCOMPARE(QDir(folder.data() + QStringLiteral("/help")).entryList(QDir::Files).size(), 11);

        const QStringList expectedMessages =
            leftOut.isEmpty() ? QStringList() : QStringList{QStringLiteral("В архиве не обнаружен файл ") + leftOut};
        QCOMPARE(dialogs.messageTexts(), expectedMessages);
    }

    void runInstallsAndRestarts()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        makeZip(folder.path() + QStringLiteral("/DownLoad/prog_1_4.zip"), fullArchive(UpdateKind::Program));
        writeAll(folder.path() + QStringLiteral("/DownLoad/Country.cod"), "new Country.cod");

        Recorder recorder;
        QCOMPARE(RunUpdater(QStringLiteral("program%/carnet/upd/prog_1_4.zip*1.4.0.1,Country.cod%/carnet/dict/Country.cod*17"),
                            folder.path(), recorder.hooks()),
                 0);
        QCOMPARE(readAll(folder.path() + QStringLiteral("/Dozazi")), QByteArray("new Dozazi"));
        QCOMPARE(readAll(folder.data() + QStringLiteral("/Country.cod")), QByteArray("new Country.cod"));
        // The main program had ended already: no wait before the install.
        QCOMPARE(recorder.waits, (QList<int>{2000}));
        // The main program is started by its full path, without arguments, and with the program
        // folder as its working folder.
        QCOMPARE(recorder.started, QStringList{folder.path() + QStringLiteral("/Dozazi||") + folder.path()});
        QVERIFY(dialogs.messages().isEmpty());

        // Starts over with an empty command line, which installs nothing, so the result 1 can only
        // come from the failed start.
        recorder = Recorder();
        recorder.startSucceeds = false;
        QCOMPARE(RunUpdater(QString(), folder.path(), recorder.hooks()), 1);
        QCOMPARE(recorder.started.size(), 1);
    }

    // Copies that cannot be made are silent, and the main program is started all the same.
    void dictionaryCopyFailuresAreSilent_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("empty command line") << QString();
        QTest::newRow("two commas") << QStringLiteral("Currency.cod%/d/Currency.cod*1,,");
        QTest::newRow("not downloaded") << QStringLiteral("Currency.cod%/d/Currency.cod*3");
        QTest::newRow("downloaded file is a link") << QStringLiteral("Language.cod%/d/Language.cod*2");
        QTest::newRow("installed file is a link") << QStringLiteral("Country.cod%/d/Country.cod*2");
    }
    void dictionaryCopyFailuresAreSilent()
    {
        QFETCH(QString, commandLine);
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        QTemporaryDir outside;
        const QString secret = outside.path() + QStringLiteral("/secret");
        writeAll(secret, "outside");
        // The link is present for every row, but only the row that names Language.cod tries to
        // copy from it.
        QVERIFY(QFile::link(secret, folder.path() + QStringLiteral("/DownLoad/Language.cod")));
        // Writing through this link would overwrite the file outside the program folder; the check
        // of secret below would show it.
        if (QTest::currentDataTag() == QLatin1String("installed file is a link")) {
            writeAll(folder.path() + QStringLiteral("/DownLoad/Country.cod"), "new Country.cod");
            QFile::remove(folder.data() + QStringLiteral("/Country.cod"));
            QVERIFY(QFile::link(secret, folder.data() + QStringLiteral("/Country.cod")));
        }
        // Taken after the links are in place. Reading follows them, so a linked Country.cod counts
        // as "outside" both before and after.
        const auto before = snapshot(folder);

        Recorder recorder;
        // The result is 0 although nothing was copied: for a dictionary a failed copy does not
        // make the run fail.
        QCOMPARE(RunUpdater(commandLine, folder.path(), recorder.hooks()), 0);
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(readAll(secret), QByteArray("outside"));
        QVERIFY(!QFile::exists(folder.data() + QStringLiteral("/Language.cod")));
        QVERIFY(dialogs.messages().isEmpty());
        QCOMPARE(recorder.started.size(), 1);
    }

    // An archive entry that cannot be installed safely stops the run before anything of it is
    // written: the error is shown, the entries after it are not installed, nothing is started.
    void refusedArchivesLeaveFilesUntouched_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("parent folder as archive") << "program%/u/..*1" << "Недопустимое имя файла обновления";
        // Only forward slashes divide the address, so the archive name here is the whole of
        // "..\..\p.zip".
        QTest::newRow("backslash path") << "program%/u/..\\..\\p.zip*1" << "Недопустимое имя файла обновления";
        // Without a slash the parser leaves the archive name empty, which is refused like a bad
        // one.
        QTest::newRow("no archive name") << "program%p.zip*1" << "Недопустимое имя файла обновления";
        QTest::newRow("drive in the archive name") << "program%/u/c:p.zip*1" << "Недопустимое имя файла обновления";
        QTest::newRow("archive missing") << "program%/u/none.zip*1" << "Файл обновления не найден";
        QTest::newRow("not a zip") << "program%/u/text.zip*1" << "Архив";
        QTest::newRow("truncated") << "restorator%/u/truncated.zip*1" << "Архив";
        QTest::newRow("spoilt member") << "restorator%/u/spoilt.zip*1" << "Архив";
        QTest::newRow("encrypted member") << "support%/u/encrypted.zip*1" << "Архив";
        QTest::newRow("member is a link") << "restorator%/u/link.zip*1" << "Архив";
        // This archive and good.zip in the next rows are sound in themselves; it is the place of
        // the archive, or of the files to be replaced, that refuses the run.
        QTest::newRow("archive is a link") << "program%/u/linked.zip*1" << "Недопустимое место файла";
        QTest::newRow("installed program is a link") << "program%/u/good.zip*1" << "Недопустимое место файла";
        QTest::newRow("data folder is a link") << "restorator%/u/good.zip*1" << "Недопустимое место файла";
        QTest::newRow("help folder missing") << "support%/u/good.zip*1" << "Папка не найдена";
        QTest::newRow("member too large") << "program%/u/bomb.zip*1" << "Архив";
        QTest::newRow("more members than any archive of ours") << "support%/u/crowded.zip*1" << "Архив";
        // What one run installs is bounded as a whole: past it, nothing of the run is written.
        QTest::newRow("run past its size bound") << "restorator%/u/good.zip*1" << "Обновление больше допустимого размера";
    }
    void refusedArchivesLeaveFilesUntouched()
    {
        QFETCH(QString, entry);
        QFETCH(QString, messageStart);
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        QTemporaryDir outside;
        const QString down = folder.path() + QStringLiteral("/DownLoad/");
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        // One archive with the members of all three kinds can serve as the sound archive for an
        // entry of any kind.
        QList<ZipItem> all = fullArchive(UpdateKind::Restorator) + fullArchive(UpdateKind::Program)
                             + fullArchive(UpdateKind::Support);
        makeZip(down + QStringLiteral("good.zip"), all);
        makeZip(outside.path() + QStringLiteral("/elsewhere.zip"), all);
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/elsewhere.zip"), down + QStringLiteral("linked.zip")));
        writeAll(down + QStringLiteral("text.zip"), "this is no archive");
        const QByteArray good = readAll(down + QStringLiteral("good.zip"));
        // Without a comment a zip ends in a record of 22 bytes, so cutting 30 removes that record
        // and the tail of the central directory before it.
        writeAll(down + QStringLiteral("truncated.zip"), good.left(good.size() - 30));
        // The third member of the archive is spoilt: the first two must not be installed either.
        QByteArray spoilt = good;
        // Finds the content and not the name, since only the content has "new " in front. The
        // search works because makeZip() stores members uncompressed here.
        const qsizetype at = spoilt.indexOf("new GreenFull.fr3");
        QVERIFY(at > 0);
        // Turns "new GreenFull.fr3" into "new GXeenFull.fr3". The length stays the same, so only
        // the member's checksum gives it away.
        spoilt[at + 5] = 'X';
        writeAll(down + QStringLiteral("spoilt.zip"), spoilt);
        QList<ZipItem> encrypted = fullArchive(UpdateKind::Support);
        encrypted[3].shape = ZipItem::Encrypted;
        makeZip(down + QStringLiteral("encrypted.zip"), encrypted);
        QList<ZipItem> link = fullArchive(UpdateKind::Restorator);
        link[4] = {"XoqRussiaMessages.xml", "/etc/passwd", ZipItem::Link};
        makeZip(down + QStringLiteral("link.zip"), link);

        const QString secret = outside.path() + QStringLiteral("/secret");
        writeAll(secret, "outside");
        if (tag == QLatin1String("installed program is a link")) {
            QFile::remove(folder.path() + QStringLiteral("/Dozazi"));
            QVERIFY(QFile::link(secret, folder.path() + QStringLiteral("/Dozazi")));
        }
        if (tag == QLatin1String("data folder is a link")) {
            // The folder is moved out and linked back under its old name. Every path still
            // resolves, so the link itself is the only difference.
            QVERIFY(QDir(folder.data()).rename(folder.data(), outside.path() + QStringLiteral("/data")));
            QVERIFY(QFile::link(outside.path() + QStringLiteral("/data"), folder.data()));
        }
        if (tag == QLatin1String("help folder missing"))
            QVERIFY(QDir(folder.data() + QStringLiteral("/help")).removeRecursively());
        if (tag == QLatin1String("more members than any archive of ours")) {
            makeZip(down + QStringLiteral("crowded.zip"), fullArchive(UpdateKind::Support));
            // Changes the count that the archive declares instead of really adding 10001 members.
            writeAll(down + QStringLiteral("crowded.zip"), withDeclaredMembers(readAll(down + QStringLiteral("crowded.zip")), 10001));
        }
        // Makes the dictionary entry that precedes the refused one installable, so an unchanged
        // Country.cod proves that the whole run was held back.
        writeAll(down + QStringLiteral("Country.cod"), "new Country.cod");
        // 2 GiB of zeros in 2 MB: past the bound of an update archive's member.
        writeAll(down + QStringLiteral("bomb.zip"), zipOfZeros("Dozazi", 2048ull * 1024 * 1024));
        writeAll(down + QStringLiteral("i.cod"), "new identity");
        writeAll(folder.data() + QStringLiteral("/i.cod"), "old identity");
        // Has to follow every change made for the row, or the comparison at the end would blame
        // the updater for them.
        const auto before = snapshot(folder);
        const QByteArray outsideArchive = readAll(outside.path() + QStringLiteral("/elsewhere.zip"));

        Recorder recorder;
        // A run with the limit of 100 bytes set below has room for the dictionary, "new
        // Country.cod" being 15 bytes, but not for all the members after it.
        UpdaterHooks hooks = recorder.hooks();
        // The dictionary and the first members fit, the whole run does not.
        if (tag == QLatin1String("run past its size bound"))
            hooks.installLimit = 100;
        // The entry before the refused one is not installed either: the run installs all or nothing.
        const QString commandLine = QStringLiteral("Country.cod%/d/Country.cod*9,") + entry;
        QCOMPARE(RunUpdater(commandLine, folder.path(), hooks), 1);

        QCOMPARE(snapshot(folder), before);
        QCOMPARE(readAll(folder.data() + QStringLiteral("/i.cod")), QByteArray("old identity"));
        QCOMPARE(readAll(secret), QByteArray("outside"));
        QCOMPARE(readAll(outside.path() + QStringLiteral("/elsewhere.zip")), outsideArchive);
        // A refused run neither starts the main program nor reaches the wait that comes before a
        // start.
        QCOMPARE(recorder.started, QStringList());
        QCOMPARE(recorder.waits, QList<int>());
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.messages()[0].kind, platform::MsgKind::Error);
        QVERIFY2(dialogs.messages()[0].text.startsWith(messageStart), qPrintable(dialogs.messages()[0].text));
        // Refused by the count it declares, before libzip reads its directory.
        if (tag == QLatin1String("more members than any archive of ours"))
            QVERIFY2(dialogs.messages()[0].text.contains(platform::zipio::tooManyMembersText()),
                     qPrintable(dialogs.messages()[0].text));
    }

    // Only the three dictionaries may be copied into data/, each under its own name. Any other
    // entry is refused on its own: an event names it, nothing is written for it, the other entries
    // are installed and the main program is started as after any run.
    void refusedEntriesAreSkipped_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("countryInstalled");
        const QString country = QStringLiteral("Country.cod%/d/Country.cod*9");
        // Each of these is tried both before and after a valid Country.cod entry, since a refusal
        // must not stop the entries on either side of it.
        const QList<std::pair<const char *, QString>> foreign = {
            {"own path by hand", QStringLiteral("/opt/pelmaro/Fenrow")},
            {"empty kind", QStringLiteral("%/d/i.cod*1")},
            {"unknown kind", QStringLiteral("Settings.cod%/d/k.cod*1")},
            {"quoted", QStringLiteral("\"program%/u/p q.zip*1\"")},
            {"dictionary under another name", QStringLiteral("Country.cod%/d/i.cod*1")},
            {"dictionary parent folder", QStringLiteral("Country.cod%/d/..*1")},
            {"dictionary backslashes", QStringLiteral("Currency.cod%/d/..\\Currency.cod*1")},
        };
        for (const auto &[tag, entry] : foreign) {
            QTest::addRow("%s after Country.cod", tag) << country + QLatin1Char(',') + entry << QStringList{entry} << true;
            QTest::addRow("%s before Country.cod", tag) << entry + QLatin1Char(',') + country << QStringList{entry} << true;
        }
        QTest::newRow("only foreign names")
            << QStringLiteral("Settings.cod%/d/k.cod*1,Language.cod%/d/i.cod*2")
            << QStringList{QStringLiteral("Settings.cod%/d/k.cod*1"), QStringLiteral("Language.cod%/d/i.cod*2")} << false;
    }
    void refusedEntriesAreSkipped()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, refused);
        QFETCH(bool, countryInstalled);
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        CapturingEventSink events;
        const QString down = folder.path() + QStringLiteral("/DownLoad/");
        writeAll(down + QStringLiteral("Country.cod"), "new Country.cod");
        // The files behind the refused entries do exist in DownLoad/, so they are turned down for
        // their names and not because a copy failed.
        for (const char *name : {"i.cod", "k.cod", "Currency.cod", "Language.cod"})
            writeAll(down + QLatin1String(name), "new " + QByteArray(name));
        writeAll(folder.data() + QStringLiteral("/i.cod"), "old identity");
        writeAll(folder.data() + QStringLiteral("/k.cod"), "old settings");
        // Apart from Country.cod, where the row expects it, nothing may differ from the state
        // before the run.
        auto expected = snapshot(folder);
        if (countryInstalled)
            expected.insert(QStringLiteral("data/Country.cod"), "new Country.cod");

        Recorder recorder;
        // Returns 0, unlike a refused archive: a foreign entry is skipped without failing the run.
        QCOMPARE(RunUpdater(commandLine, folder.path(), recorder.hooks()), 0);
        QCOMPARE(snapshot(folder), expected);
        QCOMPARE(readAll(folder.data() + QStringLiteral("/i.cod")), QByteArray("old identity"));
        QCOMPARE(readAll(folder.data() + QStringLiteral("/k.cod")), QByteArray("old settings"));
        QVERIFY(!QFile::exists(folder.data() + QStringLiteral("/Currency.cod")));
        QVERIFY(!QFile::exists(folder.data() + QStringLiteral("/Language.cod")));
        QVERIFY(!QFile::exists(folder.data() + QStringLiteral("/Settings.cod")));
        QVERIFY(dialogs.messages().isEmpty());
        QCOMPARE(recorder.waits, (QList<int>{2000}));
        QCOMPARE(recorder.started, QStringList{folder.path() + QStringLiteral("/Dozazi||") + folder.path()});
        // One error event per refused entry, naming it.
        const QList<platform::Event> written = events.events();
        // The sizes are compared first so that the loop cannot read past the end of written.
        // Events come in the order of the entries on the command line.
        QCOMPARE(written.size(), refused.size());
        for (qsizetype i = 0; i < refused.size(); ++i) {
            QCOMPARE(written[i].type, quint16(platform::EventError));
            QVERIFY2(written[i].strings.join(QLatin1Char(' ')).contains(refused[i]), qPrintable(written[i].strings.join(' ')));
        }
    }

    // Members are unpacked in pieces: one smaller than a piece, one of exactly a piece and ones of
    // several pieces arrive whole, stored or deflated, whatever the installed file was.
    void largeMembersInstalledWhole_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("deflated");
        // The sizes lie around the borders of one piece of 1048576 bytes; the largest, 3158073,
        // takes three full pieces and a part of a fourth.
        const int piece = 1024 * 1024;
        for (const int size : {1, piece - 1, piece, piece + 1, 3 * piece + 12345})
            for (const bool deflated : {false, true})
                QTest::addRow("%d bytes%s", size, deflated ? ", deflated" : "") << size << deflated;
    }
    void largeMembersInstalledWhole()
    {
        QFETCH(int, size);
        QFETCH(bool, deflated);
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        QByteArray program(size, Qt::Uninitialized);
        // A simple repeatable generator: the quint32 wraps around by rule and its top byte is
        // used. The bytes do not repeat from piece to piece, so a lost, doubled or swapped piece
        // shows.
        quint32 x = 12345;
        for (char &c : program)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        QByteArray report = program;
        // The second member holds the same bytes reversed, so data that got into the wrong file
        // would be noticed too.
        std::reverse(report.begin(), report.end());
        QList<ZipItem> items = fullArchive(UpdateKind::Restorator);
        items[0].data = program;
        items[2].data = report;
        makeZip(folder.path() + QStringLiteral("/DownLoad/r.zip"), items, deflated);
        Recorder recorder;
        QCOMPARE(RunUpdater(QStringLiteral("restorator%/u/r.zip*3"), folder.path(), recorder.hooks()), 0);
        QVERIFY(readAll(folder.path() + QStringLiteral("/Tamblor")) == program);
        QVERIFY(readAll(folder.data() + QStringLiteral("/GreenFull.fr3")) == report);
        // A small member of the same archive must come through as well, untouched by its large
        // neighbours.
        QCOMPARE(readAll(folder.data() + QStringLiteral("/StorageCarnet.xml")), QByteArray("new StorageCarnet.xml"));
        QVERIFY(dialogs.messages().isEmpty());
        QCOMPARE(recorder.started.size(), 1);
    }

    // A member spoilt in its last piece is found only while it is unpacked, after others of the
    // run were written to their temporary files: the set is given up whole.
    void memberSpoiltLateRollsBackTheRun()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        writeAll(folder.path() + QStringLiteral("/DownLoad/Country.cod"), "new Country.cod");
        QList<ZipItem> items = fullArchive(UpdateKind::Restorator);
        // Three pieces of filler put the spoilt byte into the fourth. The checksum covers the
        // whole member, so the damage is certain only once everything has been read.
        items[5].data = QByteArray(3 * 1024 * 1024, 'a') + "spoil me here";
        const QString path = folder.path() + QStringLiteral("/DownLoad/r.zip");
        makeZip(path, items);
        QByteArray archive = readAll(path);
        const qsizetype at = archive.indexOf("spoil me here");
        QVERIFY(at > 0);
        // Alters one letter and keeps the length, so the archive still opens normally.
        archive[at] = 'S';
        writeAll(path, archive);
        const auto before = snapshot(folder);

        Recorder recorder;
        // Country.cod comes first and is valid, yet it must stay old as well, because the run is
        // replaced as one set.
        QCOMPARE(RunUpdater(QStringLiteral("Country.cod%/d/Country.cod*9,restorator%/u/r.zip*3"), folder.path(),
                            recorder.hooks()),
                 1);
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(recorder.started, QStringList());
        QCOMPARE(dialogs.messages().size(), 1);
        QVERIFY2(dialogs.messages()[0].text.startsWith(QStringLiteral("Архив")), qPrintable(dialogs.messages()[0].text));
        // No temporary file left beside the installed ones, no journal.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"Dozazi", "Tamblor"}));
        QCOMPARE(QDir(folder.data()).entryList({QStringLiteral("*.fenrow-*"), QStringLiteral("*.journal")}, QDir::Files),
                 QStringList());
    }

    // The archives a run installs wait no longer; a run that fails leaves the list as it was.
    void installedArchivesWaitNoLonger()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        const QString restorator = QStringLiteral("restorator%/u/r.zip*5");
        const QString support = QStringLiteral("support%/u/s.zip*2");
        makeZip(folder.path() + QStringLiteral("/DownLoad/r.zip"), fullArchive(UpdateKind::Restorator));
        // Recorded by hand, as the download would leave them: the full entry text, listed for this
        // program folder.
        platform::RecordWaitingUpdate(folder.path(), restorator);
        platform::RecordWaitingUpdate(folder.path(), support);

        Recorder recorder;
        // The support archive is missing: nothing is installed, both still wait.
        QCOMPARE(RunUpdater(restorator + QLatin1Char(',') + support, folder.path(), recorder.hooks()), 1);
        QCOMPARE(platform::WaitingUpdates(folder.path()), (QStringList{restorator, support}));
        QCOMPARE(readAll(folder.path() + QStringLiteral("/Tamblor")), QByteArray("old Tamblor"));

        // Run alone, the restorator entry succeeds, and just that one entry leaves the list.
        QCOMPARE(RunUpdater(restorator, folder.path(), recorder.hooks()), 0);
        QCOMPARE(readAll(folder.path() + QStringLiteral("/Tamblor")), QByteArray("new Tamblor"));
        QCOMPARE(platform::WaitingUpdates(folder.path()), QStringList{support});

        // A newer download of a kind takes the older one's place.
        platform::RecordWaitingUpdate(folder.path(), QStringLiteral("support%/u/s.zip*3"));
        QCOMPARE(platform::WaitingUpdates(folder.path()), QStringList{QStringLiteral("support%/u/s.zip*3")});
    }

    // Pages beyond the fixed ones reach data/help/ when their name is a plain .html name.
    void supportBringsFurtherHelpPages()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        QList<ZipItem> items = fullArchive(UpdateKind::Support);
        // Only the first two qualify: the folder and the ending are compared without regard to
        // case, while the page keeps the spelling of its name. The others fail for a leading dot,
        // a subfolder, another ending, a blank and a missing help/ in front.
        items += {{"help/novoe.html", "new page"}, {"HELP/Tamozhnya-2.HTML", "second"}, {"help/.hidden.html", "x"},
                  {"help/sub/x.html", "x"}, {"help/notes.txt", "x"}, {"help/a b.html", "x"}, {"novoe.html", "x"}};
        makeZip(folder.path() + QStringLiteral("/DownLoad/s.zip"), items);
        InstallUpdateEntry(ParseUpdaterEntry(QStringLiteral("support%/a/s.zip*3")), folder.path());
        const QString help = folder.data() + QStringLiteral("/help/");
        QCOMPARE(readAll(help + QStringLiteral("novoe.html")), QByteArray("new page"));
        QCOMPARE(readAll(help + QStringLiteral("Tamozhnya-2.HTML")), QByteArray("second"));
        QCOMPARE(readAll(help + QStringLiteral("index.html")), QByteArray("new help/index.html"));
        // The eleven fixed pages and two new ones. Hidden entries and folders are counted, so a
        // page written as .hidden.html or into sub/ would raise the number.
        QCOMPARE(QDir(help).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 13);
        QVERIFY(!QFile::exists(folder.data() + QStringLiteral("/novoe.html")));
        QVERIFY(dialogs.messages().isEmpty());
    }

    // A replaced file keeps its mode; a new one gets the usual mode for the user's mask.
    void keepsModesOfReplacedFiles()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        const QString root = folder.path() + QLatin1Char('/');
        // The modes are unusual on purpose, two of them without write permission: such a file must
        // still be replaced and must get the same mode back.
        QCOMPARE(::chmod(QFile::encodeName(root + "Dozazi").constData(), 0555), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "Tamblor").constData(), 0640), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "data/GreenFull.fr3").constData(), 0444), 0);
        // Removed so that the run has to create this file and cannot take over a mode.
        QVERIFY(QFile::remove(root + "data/SearchReport.fr3"));
        makeZip(root + "DownLoad/p.zip", fullArchive(UpdateKind::Program));
        makeZip(root + "DownLoad/r.zip", fullArchive(UpdateKind::Restorator));
        Recorder recorder;
        QCOMPARE(RunUpdater(QStringLiteral("program%/a/p.zip*2,restorator%/a/r.zip*2"), folder.path(), recorder.hooks()), 0);
        // Includes the set-user, set-group and sticky bits; -1 stands for a file that is not
        // there.
        const auto mode = [&](const char *name) {
            struct stat st;
            return ::stat(QFile::encodeName(root + QLatin1String(name)).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // The mask can only be read by setting one, so a passing value is set and the real mask is
        // put back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        QCOMPARE(readAll(root + "Dozazi"), QByteArray("new Dozazi"));
        QCOMPARE(mode("Dozazi"), 0555);
        // An executable stays one: the execute bits follow the read bits.
        QCOMPARE(mode("Tamblor"), 0750);
        QCOMPARE(mode("data/GreenFull.fr3"), 0444);
        QCOMPARE(readAll(root + "data/SearchReport.fr3"), QByteArray("new SearchReport.fr3"));
        // With a mask of 022, for example, this gives 0644.
        QCOMPARE(mode("data/SearchReport.fr3"), int(0666 & ~mask));
    }

    // Nothing is written while the main program runs (its mutex is held); the install follows
    // as soon as it has ended.
    void waitsUntilTheMainProgramHasEnded()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        makeZip(folder.path() + QStringLiteral("/DownLoad/p.zip"), fullArchive(UpdateKind::Program));
        platform::NamedMutexLock running;
        // Both the name and the folder must be those the updater uses, or the two would lock
        // different things and the test would prove nothing.
        const QString lock = platform::namedMutexPath(SingleInstanceMutexName(), folder.data());
        // A result of 0 means that the lock was obtained; from here on the test plays the running
        // main program.
        QCOMPARE(running.acquire(lock, 0, 1, [](int) {}), 0u);

        Recorder recorder;
        UpdaterHooks hooks = recorder.hooks();
        // The updater calls this between two attempts at the mutex, so the test can act in the
        // middle of a run without a second thread.
        hooks.wait = [&](int ms) {
            recorder.waits.append(ms);
            // During the 250 ms waits nothing may be installed yet. The 2000 ms wait comes after
            // the installation, so the check does not apply to it.
            if (ms != 2000)
                QCOMPARE(readAll(folder.path() + QStringLiteral("/Dozazi")), QByteArray("old Dozazi"));
            // Let go in the third wait, so the next attempt succeeds: three waits of 250 and then
            // the one before the start.
            if (recorder.waits.size() == 3)
                running.release();
        };
        QCOMPARE(RunUpdater(QStringLiteral("program%/a/p.zip*2"), folder.path(), hooks), 0);
        QCOMPARE(recorder.waits, (QList<int>{250, 250, 250, 2000}));
        QCOMPARE(readAll(folder.path() + QStringLiteral("/Dozazi")), QByteArray("new Dozazi"));
        QCOMPARE(recorder.started.size(), 1);
        // The updater gave the mutex back before it started the main program.
        QCOMPARE(running.acquire(lock, 0, 1, [](int) {}), 0u);
    }

    void givesUpWhenTheMainProgramDoesNotEnd()
    {
        TempProgramFolder folder;
        installOldFiles(folder);
        ScriptedDialogs dialogs;
        makeZip(folder.path() + QStringLiteral("/DownLoad/p.zip"), fullArchive(UpdateKind::Program));
        platform::NamedMutexLock running;
        // Held to the end of the test, so that every attempt of the updater fails.
        QCOMPARE(running.acquire(platform::namedMutexPath(SingleInstanceMutexName(), folder.data()), 0, 1, [](int) {}), 0u);

        Recorder recorder;
        UpdaterHooks hooks = recorder.hooks();
        // At 250 ms a wait, 1000 ms allow exactly the four waits expected below.
        hooks.mainProgramTimeout = 1000;
        QCOMPARE(RunUpdater(QStringLiteral("program%/a/p.zip*2"), folder.path(), hooks), 1);
        QCOMPARE(recorder.waits, (QList<int>{250, 250, 250, 250}));
        QCOMPARE(readAll(folder.path() + QStringLiteral("/Dozazi")), QByteArray("old Dozazi"));
        // With the old program still running there is nothing to start; the user gets a message
        // and the files stay as they are.
        QCOMPARE(recorder.started, QStringList());
        QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Программа Dozazi не завершилась: обновление не установлено")});
    }
};

QTEST_MAIN(TestUpdater)
#include "tst_Updater.moc"
