/*
 * Checks that content written as an AES-enciphered file, as a password-protected zip member, as
 * both or as neither comes back unchanged, from raw bytes as well as from data set packets. Round
 * trips alone would miss a change made alike in both directions, so results are also held against
 * openssl output, libzip's own view of the archive and the raw bytes on disk. Tests that need
 * settings first build a temporary program folder, which has to live until the last call that
 * reads them. Rows for a test come from the slot of the same name ending in _data. Failure tests
 * also check what is left behind: the old file, the caller's stream, the version variable.
 */
#include "globals/CodedFile.h"
#include "platform/Cipher.h"
#include "platform/ClientDataSet.h"
#include "platform/InstallationSettings.h"
#include "platform/ZipMember.h"
#include "support/ScriptedDialogs.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QTest>

#include <zip.h>

#include <memory>

using platform::ClientDataSet;
using platform::FieldDef;
using platform::FieldType;

namespace {

// Has to equal DefaultKey in the fixture settings, because tests encipher once with this constant
// and once with an empty key and expect equal bytes. The first row of knownAnswer_data was
// computed from this text too, so a new key needs new expected bytes there.
const QByteArray kDefaultKey = "9E7B1F04D6C3A8E25F0B7D19C4A6E83F"; // as in tests/fixtures/cod/settings.ini
// The two numbers as four upper-case hex digits each, joined: 19325 is 0x4B7D and 57881 is 0xE219,
// which gives 4B7DE219.
const QByteArray kZipPassword = "4B7DE219";                       // ZipPassword1 19325, ZipPassword2 57881

// A program folder with the fixture settings.
struct Installation
{
    // Keep the object in scope for the whole test: the coding functions get no folder argument,
    // yet they find the settings placed here.
    TempProgramFolder folder;
    Installation() { folder.addFixture(QStringLiteral("cod/settings.ini")); }
    QString file(const QString &name) const { return folder.data() + QLatin1Char('/') + name; }
};

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// with non-empty content, as the "old" checks do.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content, since WriteOnly truncates. A failed QVERIFY returns from this helper
// only: the test is marked as failed, but its body may run on. The bytes are flushed and the file
// closed when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Repeatable binary data: 7, 138, 13 and so on. As 131 is odd, any 256 bytes in a row hold each
// byte value once, zero included, so code that stops at a null byte shows up. The product stays
// within int up to about 16 million bytes; the largest size used here is 2097157.
QByteArray sample(int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char((i * 131 + 7) & 0xFF));
    return out;
}

// A small packet with one row; rootAttributes go after Version.
QByteArray packet(const QByteArray &rootAttributes, const QByteArray &name = "Moscow")
{
    // rootAttributes lands right behind the closing quote of Version, so a non-empty value must
    // start with a space, as in ' Ver="3"'. The name is inserted without XML escaping and has to
    // be UTF-8 free of quotes, ampersands and angle brackets.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\""
           + rootAttributes
           + "><METADATA><FIELDS><FIELD attrname=\"name\" fieldtype=\"string.uni\" WIDTH=\"128\"/></FIELDS>"
             "<PARAMS/></METADATA><ROWDATA><ROW name=\""
           + name + "\"/></ROWDATA></DATAPACKET>\r\n";
}

// Leaves the data set open with two posted rows, n = 1 and n = 2. dataSetRoundTrip relies on this
// order and on these texts, whose Cyrillic letters and euro sign would expose a lost encoding.
void fillDataSet(ClientDataSet &ds)
{
    ds.setFieldDefs({FieldDef(QStringLiteral("name"), FieldType::WideString, 64),
                     FieldDef(QStringLiteral("n"), FieldType::Integer)});
    ds.createDataSet();
    const QStringList names = {QStringLiteral("Торгово-промышленная палата"), QStringLiteral("Chambre {€}")};
    for (int i = 0; i < names.size(); ++i) {
        ds.append();
        ds.setValue(QStringLiteral("name"), names.at(i));
        ds.setValue(QStringLiteral("n"), i + 1);
        ds.post();
    }
}

// Discarding closes the archive without writing anything back, which suits one opened read-only.
// unique_ptr skips the deleter for a null pointer, so a failed zip_open needs no extra check.
struct ZipClose
{
    void operator()(zip_t *za) const { zip_discard(za); }
};

} // namespace

// Qt Test runs the private slots in the order declared here and pairs each test with its _data
// slot by name, so a new test has to be declared in this list to run at all.
class TestCodedFile : public QObject
{
    Q_OBJECT

private slots:
    void cipherRoundTrip_data();
    void cipherRoundTrip();
    void encryptorInPieces_data();
    void encryptorInPieces();
    void knownAnswer_data();
    void knownAnswer();
    void emptyKeyIsDefaultKey();
    void fixedVectorGivesEqualFirstBytes();
    void keyAndSettingErrors();
    void splitPath_data();
    void splitPath();
    void containerChoice_data();
    void containerChoice();
    void zipContainer();
    void encipheredFilesAreOwnerOnly_data();
    void encipheredFilesAreOwnerOnly();
    void zipErrorsPropagate();
    void emptyStreamAndClosedDataSetWriteNothing();
    void missingFileForStreamShowsMessage();
    void missingFileForDataSet();
    void dataSetRoundTrip_data();
    void dataSetRoundTrip();
    void dataSetWrittenAsAStream_data();
    void dataSetWrittenAsAStream();
    void failedStreamLeavesTheFile();
    void versionAttribute_data();
    void versionAttribute();
    void xmlFixUp_data();
    void xmlFixUp();
    void loadFailures_data();
    void loadFailures();
};

void TestCodedFile::cipherRoundTrip_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("one byte, default key") << QByteArray("x") << QByteArray();
    // 15, 16 and 17 bytes lie on both sides of the 16-byte AES block. The length must stay the
    // same in each case, so padding to a full block would fail here.
    QTest::newRow("15 bytes") << sample(15) << QByteArray("0123456789ABCDEF0123456789ABCDEF");
    QTest::newRow("16 bytes") << sample(16) << QByteArray("0123456789ABCDEF0123456789ABCDEF");
    QTest::newRow("17 bytes, long key text") << sample(17) << QByteArray("0123456789ABCDEF0123456789ABCDEF-and-more");
    QTest::newRow("packet") << packet(" Ver=\"3\"") << kDefaultKey;
    QTest::newRow("100 KiB") << sample(100 * 1024) << QByteArray();
    // The 5 bytes beyond 2 MiB make the last piece a short one for any power-of-two piece size
    // from 8 bytes to 2 MiB.
    QTest::newRow("over two device pieces") << sample(2 * 1024 * 1024 + 5) << QByteArray();
}

void TestCodedFile::cipherRoundTrip()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    Installation inst;
    QByteArray stream = content;
    EncryptCodStream(stream, key);
    QCOMPARE(stream.size(), content.size());
    // For the one-byte row this rests on the fixed key and vector: the cipher byte is the plain
    // byte XORed with one key stream byte, which is zero for about one key in 256. Another default
    // key could therefore fail here by chance.
    QVERIFY(stream != content);
    // Piece by piece from device to device: the same bytes.
    QBuffer in;
    in.setData(content);
    QByteArray streamed;
    QBuffer out(&streamed);
    // EncryptCodDevice is handed devices that are already open; opening them is the caller's part.
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    EncryptCodDevice(in, out, key);
    QCOMPARE(streamed, stream);
    DecryptCodStream(stream, key);
    QCOMPARE(stream, content);
}

// Enciphered piece by piece, the content gives the bytes of the whole enciphered at once, however
// it is cut (the cipher state runs on across the pieces).
void TestCodedFile::encryptorInPieces_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QList<int>>("pieces");
    const QByteArray key = "0123456789ABCDEF0123456789ABCDEF";
    QTest::newRow("whole") << key << QList<int>{5000};
    // Forty pieces of sample(1) are forty bytes of value 7. A cipher state started afresh for each
    // piece would turn them into one byte repeated forty times, which differs from the whole
    // enciphered at once.
    QTest::newRow("bytes one by one") << key << QList<int>(40, 1);
    QTest::newRow("uneven, empty pieces between") << key << QList<int>{0, 7, 16, 0, 1, 300, 4676};
    QTest::newRow("default key") << QByteArray() << QList<int>{17, 4983};
}

void TestCodedFile::encryptorInPieces()
{
    QFETCH(QByteArray, key);
    QFETCH(QList<int>, pieces);
    Installation inst;
    QByteArray whole;
    // The sample starts again with each piece, so {17, 4983} does not add up to sample(5000). That
    // is why the expected bytes are made from this joined text and not from a sample of the total
    // size.
    for (int size : pieces)
        whole += sample(size);
    QByteArray expected = whole;
    EncryptCodStream(expected, key);
    TCodEncryptor encryptor(key);
    // Every piece kept until the end: the next one must not be made in its room.
    QList<QByteArray> kept;
    qsizetype at = 0;
    for (int size : pieces) {
        // An empty piece has to yield nothing and leave the cipher state alone, or the bytes after
        // it would no longer match.
        kept << encryptor.update(whole.mid(at, size));
        at += size;
    }
    QCOMPARE(kept.join().toHex(), expected.toHex());
}

// Expected bytes computed independently:
//   printf '<?xml version="1.0" encoding="UTF-8"?>' |
//     openssl enc -aes-256-cfb8 -K <hex of the key's first 32 characters> -iv <hex of "7315926480517293"> -nopad
void TestCodedFile::knownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipherHex");
    QTest::newRow("default key") << kDefaultKey
                                 << QByteArray("d77aedfaff0627a0cc8612490f2e0ad7e8f3034b3c3098b7c021bf3e1d9630861c4d7eb9233d");
    // The first 32 characters are used as they stand, as the 32 key bytes of AES-256, not decoded
    // from hex to 16 bytes. The tail must have no effect.
    QTest::newRow("first 32 characters only")
        << QByteArray("0123456789ABCDEF0123456789ABCDEFtail-ignored")
        << QByteArray("d8e20cb58e2a903ab5d36dd1c14c6eab18d671616967874dfc58b21d8193255eee83acf76533");
}

// Pins the enciphered form itself: a changed mode, vector or key handling would still pass the
// round trips but make existing files unreadable. The 38 plain bytes give 38 cipher bytes, 76 hex
// digits, as this mode adds no padding.
void TestCodedFile::knownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipherHex);
    Installation inst;
    const QByteArray plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    QByteArray stream = plain;
    EncryptCodStream(stream, key);
    QCOMPARE(stream.toHex(), cipherHex);
    DecryptCodStream(stream, key);
    QCOMPARE(stream, plain);
}

void TestCodedFile::emptyKeyIsDefaultKey()
{
    Installation inst;
    QByteArray byEmpty = sample(300);
    // Copied before the first call, since enciphering overwrites the stream it is given.
    QByteArray byDefault = byEmpty;
    EncryptCodStream(byEmpty, QByteArray());
    EncryptCodStream(byDefault, kDefaultKey);
    QCOMPARE(byEmpty, byDefault);
}

void TestCodedFile::fixedVectorGivesEqualFirstBytes()
{
    Installation inst;
    QByteArray a = packet(" Ver=\"1\"");
    QByteArray b = packet(" Ver=\"2\"");
    // Has to be worked out while the packets are still plain. The search text ends in =" and so
    // passes over Version; adding its 5 characters leads to the digit, the first byte in which the
    // packets differ.
    const qsizetype differsAt = a.indexOf("Ver=\"") + 5;
    EncryptCodStream(a, kDefaultKey);
    EncryptCodStream(b, kDefaultKey);
    QCOMPARE(a.left(differsAt), b.left(differsAt));
    // Up to here both runs saw the same input, so the key stream byte is the same too. '1' and '2'
    // differ by XOR 3, and so do the two cipher bytes, whatever the key is.
    QVERIFY(a.at(differsAt) != b.at(differsAt));
}

void TestCodedFile::keyAndSettingErrors()
{
    {
        Installation inst;
        QByteArray stream = "content";
        try {
            // One character short of the 32 needed. The key must be refused, neither padded nor
            // replaced by the default.
            EncryptCodStream(stream, "0123456789ABCDEF0123456789ABCDE"); // 31 characters
            QFAIL("a short key text was accepted");
        } catch (const platform::ECipherError &e) {
            // The message may end up in a dialog or a log, so it must not repeat the key text.
            QVERIFY(!e.message().contains(QStringLiteral("0123456789")));
        }
        // The key is checked before the stream is touched, so a caller still holds its plain
        // content after the exception.
        QCOMPARE(stream, QByteArray("content"));
    }
    {
        TempProgramFolder bare; // no settings file
        QByteArray empty;
        // The empty stream has to return before the settings are looked up; the same call with
        // content raises in the next step.
        EncryptCodStream(empty, QByteArray()); // nothing to do, nothing needed
        QByteArray stream = "content";
        try {
            EncryptCodStream(stream, QByteArray());
            QFAIL("missing settings went unnoticed");
        } catch (const platform::ESettingError &e) {
            QVERIFY(e.message().contains(QStringLiteral("DataFiles/DefaultKey")));
        }
        // A zip path needs the password numbers even without the cipher.
        QByteArray plain = "content";
        QVERIFY_THROWS_EXCEPTION(platform::ESettingError,
                                 SaveCodStream(bare.data() + QStringLiteral("/k.zip"), plain, false, QByteArray()));
        // The password is needed before anything is created, so the failed save leaves no empty or
        // partial archive.
        QVERIFY(!QFile::exists(bare.data() + QStringLiteral("/k.zip")));
    }
    {
        TempProgramFolder folder;
        // DefaultKey is valid here, so the first error below comes from InitVector, whose 3
        // characters cannot fill the 16 bytes AES takes. The second save runs without the cipher,
        // which leaves the password number "abc" as the cause.
        writeFile(folder.data() + QStringLiteral("/settings.ini"),
                  "[DataFiles]\nDefaultKey=" + kDefaultKey + "\nInitVector=123\nZipPassword1=abc\nZipPassword2=1\n");
        QByteArray stream = "content";
        QVERIFY_THROWS_EXCEPTION(platform::ESettingError, EncryptCodStream(stream, QByteArray()));
        QVERIFY_THROWS_EXCEPTION(platform::ESettingError,
                                 SaveCodStream(folder.data() + QStringLiteral("/k.zip"), stream, false, QByteArray()));
    }
}

void TestCodedFile::splitPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("member");
    // The base name keeps its dot, so the three parts join back to the path without a separator,
    // and the member name is the base name plus "cod": "k." gives "k.cod". With several dots the
    // last one splits.
    QTest::newRow("zip") << "/opt/p/data/k.zip" << "/opt/p/data/" << "k." << "zip" << "k.cod";
    QTest::newRow("two dots") << "data/carnet_1_update.zip" << "data/" << "carnet_1_update." << "zip"
                              << "carnet_1_update.cod";
    // A dot in a folder name does not count. Without a dot in the file name the whole name becomes
    // the extension and the base name stays empty, so the member is just "cod".
    QTest::newRow("dot in folder only") << "/a.b/name" << "/a.b/" << "" << "name" << "cod";
    QTest::newRow("bare name") << "i.cod" << "" << "i." << "cod" << "i.cod";
}

void TestCodedFile::splitPath()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, baseName);
    QFETCH(QString, ext);
    QFETCH(QString, member);
    const CodPathParts parts = SplitCodPath(path);
    QCOMPARE(parts.dir, dir);
    QCOMPARE(parts.baseName, baseName);
    QCOMPARE(parts.ext, ext);
    QCOMPARE(parts.memberName(), member);
    QCOMPARE(parts.dir + parts.baseName + parts.ext, path);
}

void TestCodedFile::containerChoice_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("archive");
    QTest::newRow("zip") << "k.zip" << true;
    // The extension is compared with case: only a lower-case "zip" after the last dot selects an
    // archive. So "k.ZIP" and "carnet_1_update.zip.cod" are written as bare files.
    QTest::newRow("ZIP in capitals") << "k.ZIP" << false;
    QTest::newRow("Zip mixed") << "k.Zip" << false;
    QTest::newRow("cod") << "k.cod" << false;
    QTest::newRow("zip.cod") << "carnet_1_update.zip.cod" << false;
}

void TestCodedFile::containerChoice()
{
    QFETCH(QString, fileName);
    QFETCH(bool, archive);
    Installation inst;
    const QString path = inst.file(fileName);
    const QByteArray content = packet(" Ver=\"1\"");
    QByteArray stream = content;
    SaveCodStream(path, stream, false, QByteArray());
    const QByteArray onDisk = readFile(path);
    // These four bytes are the signature of the local file header that opens a zip archive with at
    // least one member. The cipher is off, so any other file must hold exactly the content.
    QCOMPARE(onDisk.startsWith("PK\x03\x04"), archive);
    if (!archive)
        QCOMPARE(onDisk, content);
    QByteArray back;
    LoadCodStream(path, back, false, QByteArray());
    QCOMPARE(back, content);
}

// The enciphered files hold the chamber key (i.cod) or password digests (k.cod): written 0600,
// also over a file others could read.
void TestCodedFile::encipheredFilesAreOwnerOnly_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("enciphered") << "k.cod";
    QTest::newRow("enciphered, in a zip") << "k.zip";
}

void TestCodedFile::encipheredFilesAreOwnerOnly()
{
    QFETCH(QString, fileName);
    Installation inst;
    const QString path = inst.file(fileName);
    writeFile(path, "old");
    // Mode 0644. Qt on Unix reports the owner's rights a second time as those of the current user,
    // so both sets appear here and in the exact comparison below. Writing into the old file in
    // place would keep this mode and fail the test.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                    | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, open));
    QByteArray stream = packet(" Ver=\"1\"");
    SaveCodStream(path, stream, true, QByteArray());
    QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void TestCodedFile::zipContainer()
{
    Installation inst;
    const QString path = inst.file(QStringLiteral("k.zip"));
    // Binary bytes behind the packet show that the container takes any content and does not depend
    // on well-formed XML.
    const QByteArray content = packet(" Ver=\"4\"") + sample(5000);
    QByteArray stream = content;
    SaveCodStream(path, stream, true, QByteArray());
    QByteArray enciphered = content;
    EncryptCodStream(enciphered, QByteArray());
    QCOMPARE(stream, enciphered); // the caller's stream now holds the enciphered bytes

    // Inspect the archive with libzip itself.
    int error = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks and refuse the archive if they
    // fail, so a successful open already says something about its structure.
    std::unique_ptr<zip_t, ZipClose> za(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    QVERIFY(za);
    QCOMPARE(zip_get_num_entries(za.get(), 0), zip_int64_t(1));
    zip_stat_t st;
    QCOMPARE(zip_stat_index(za.get(), 0, 0, &st), 0);
    // st.name points into memory owned by the archive handle, so it has to be read before za is
    // reset.
    QCOMPARE(QByteArray(st.name), QByteArray("k.cod"));
    QCOMPARE(int(st.comp_method), int(ZIP_CM_DEFLATE));
    QCOMPARE(int(st.encryption_method), int(ZIP_EM_TRAD_PKWARE));
    // This is the size before compression. It equals the plain size because the cipher keeps the
    // length.
    QCOMPARE(qsizetype(st.size), content.size());
    QVERIFY(zip_fopen_index(za.get(), 0, 0) == nullptr); // no password, no content
    za.reset();
    // The zip password opens only the outer layer: the member itself holds the enciphered bytes,
    // so the cipher runs before compression.
    QCOMPARE(platform::readZipMember(path, QStringLiteral("k.cod"), kZipPassword), enciphered);

    QByteArray back;
    LoadCodStream(path, back, true, QByteArray());
    QCOMPARE(back, content);

    // Saving again replaces the archive and leaves no temporary file behind.
    QByteArray second = "second";
    SaveCodStream(path, second, false, QByteArray());
    LoadCodStream(path, back, false, QByteArray());
    QCOMPARE(back, QByteArray("second"));
    // Hidden files are counted as well, so a leftover temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(inst.folder.data()).entryList(QDir::Files | QDir::Hidden).size(), 2); // settings.ini, k.zip
}

void TestCodedFile::zipErrorsPropagate()
{
    Installation inst;
    const QString path = inst.file(QStringLiteral("k.zip"));
    QByteArray stream;

    // The member looked for is derived from the archive's name, k.zip giving k.cod. A valid
    // archive with the right password but another member must therefore still raise.
    platform::writeZipMember(path, QStringLiteral("other.cod"), "data", kZipPassword);
    QVERIFY_THROWS_EXCEPTION(platform::EZipError, LoadCodStream(path, stream, false, QByteArray()));

    platform::writeZipMember(path, QStringLiteral("k.cod"), "data", "wrong");
    QVERIFY_THROWS_EXCEPTION(platform::EZipError, LoadCodStream(path, stream, false, QByteArray()));

    writeFile(path, "not an archive");
    QVERIFY_THROWS_EXCEPTION(platform::EZipError, LoadCodStream(path, stream, false, QByteArray()));

    // A member written on a system that ignores letter case is still found.
    platform::writeZipMember(path, QStringLiteral("K.COD"), "data", kZipPassword);
    // The path held plain text just before, so this also shows that writing a member replaces the
    // file and does not try to extend it.
    LoadCodStream(path, stream, false, QByteArray());
    QCOMPARE(stream, QByteArray("data"));
}

void TestCodedFile::emptyStreamAndClosedDataSetWriteNothing()
{
    Installation inst;
    for (const QString &name : {QStringLiteral("k.cod"), QStringLiteral("k.zip")}) {
        const QString path = inst.file(name);
        writeFile(path, "old");
        QByteArray empty;
        SaveCodStream(path, empty, true, QByteArray());
        QCOMPARE(readFile(path), QByteArray("old"));

        ClientDataSet closed;
        closed.setFieldDefs({FieldDef(QStringLiteral("a"), FieldType::Integer)});
        // A version number alone is no reason to write: the set has fields but was never created,
        // so it is not open and the old file has to stay.
        SaveCodDataSet(path, closed, true, QByteArray(), 5);
        QCOMPARE(readFile(path), QByteArray("old"));
    }
    ClientDataSet closed;
    SaveCodDataSet(inst.file(QStringLiteral("new.cod")), closed, false, QByteArray());
    QVERIFY(!QFile::exists(inst.file(QStringLiteral("new.cod"))));
}

void TestCodedFile::missingFileForStreamShowsMessage()
{
    Installation inst;
    ScriptedDialogs dialogs;
    // A file whose name starts with a dot is hidden on Unix. It exists and has content, yet
    // loading must treat it as not found.
    const QString hidden = inst.file(QStringLiteral(".hidden.cod"));
    writeFile(hidden, "hidden content");
    for (const QString &path : {inst.file(QStringLiteral("none.cod")), hidden}) {
        dialogs.clear();
        // A missing file raises nothing here: the stream keeps what it held and the message is the
        // only sign. Callers therefore cannot take a normal return as proof that something was
        // loaded.
        QByteArray stream = "untouched";
        LoadCodStream(path, stream, true, QByteArray());
        QCOMPARE(stream, QByteArray("untouched"));
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.messages().at(0).kind, platform::MsgKind::Information);
        QCOMPARE(dialogs.messages().at(0).buttons, int(platform::mbOK));
        QCOMPARE(dialogs.messages().at(0).text, QStringLiteral("Файл данных не найден:\r") + path
                                                    + QStringLiteral("\rСоздан новый."));
    }
}

void TestCodedFile::missingFileForDataSet()
{
    Installation inst;
    ScriptedDialogs dialogs;
    const QString path = inst.file(QStringLiteral("none.cod"));
    ClientDataSet ds;
    try {
        LoadCodDataSet(path, ds, true, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        // Unlike the stream variant, loading a data set raises and shows no dialog. The path
        // follows the colon without a space, while the variant with a version gives a text without
        // the path.
        QCOMPARE(e.message(), QStringLiteral("Cannot find specified file:") + path);
    }
    quint32 ver = 7;
    try {
        LoadCodDataSetVer(path, ds, ver, true, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot find specified file."));
    }
    // The version is reset from 7 to 0 although the load fails, so a caller never keeps the number
    // of an earlier file.
    QCOMPARE(ver, 0u);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestCodedFile::dataSetRoundTrip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("crypto");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("stamp"); // -1: no version given
    QTest::addColumn<bool>("fixXml");
    QTest::newRow("identity file: enciphered, default key, Ver 3") << "i.cod" << true << QByteArray() << 3 << false;
    QTest::newRow("chamber key, no Ver") << "k.cod" << true << QByteArray("A1B2C3D4E5F60718293A4B5C6D7E8F90") << -1 << false;
    QTest::newRow("plain with fix-up") << "Language.cod" << false << QByteArray() << 12 << true;
    // Version 0 is not the same as none: 0 writes Ver="0", while -1 writes no attribute. Both read
    // back as 0.
    QTest::newRow("zip, enciphered") << "k.zip" << true << QByteArray("A1B2C3D4E5F60718293A4B5C6D7E8F90") << 0 << false;
}

// A packet larger than the pieces the file is written in: the file holds what enciphering the
// whole packet at once gives (read back through the container for a zip path), only its owner's.
void TestCodedFile::dataSetWrittenAsAStream_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("crypto");
    QTest::newRow("enciphered") << "big.cod" << true;
    QTest::newRow("plain") << "big.cod" << false;
    QTest::newRow("enciphered, in a zip") << "big.zip" << true;
}

void TestCodedFile::dataSetWrittenAsAStream()
{
    QFETCH(QString, fileName);
    QFETCH(bool, crypto);
    Installation inst;
    ClientDataSet ds;
    ds.setFieldDefs({FieldDef(QStringLiteral("name"), FieldType::WideString, 64),
                     FieldDef(QStringLiteral("n"), FieldType::Integer)});
    ds.createDataSet();
    for (int i = 0; i < 5000; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("name"), QStringLiteral("Торгово-промышленная палата %1").arg(i));
        ds.setValue(QStringLiteral("n"), i);
        ds.post();
    }
    const QString path = inst.file(fileName);
    SaveCodDataSet(path, ds, crypto, kDefaultKey, 4);
    QByteArray expected = ds.saveToByteArray({{QStringLiteral("Ver"), QStringLiteral("4")}});
    // Guards the test's purpose: the packet has to exceed 196608 bytes to span several pieces. The
    // Cyrillic part of a name alone takes 52 bytes in UTF-8, so 5000 rows give at least 260000.
    QVERIFY(expected.size() > 3 * 64 * 1024);
    QByteArray content;
    // Loading with the cipher off removes just the container, so an enciphered file yields its
    // cipher bytes, for a zip path as well as a bare one.
    LoadCodStream(path, content, false, QByteArray());
    if (crypto)
        EncryptCodStream(expected, kDefaultKey);
    QCOMPARE(content, expected);
    if (crypto)
        QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// A file that cannot be written raises with its path and leaves what was there.
void TestCodedFile::failedStreamLeavesTheFile()
{
    Installation inst;
    ClientDataSet ds;
    fillDataSet(ds);
    const QString missing = inst.file(QStringLiteral("no/such/folder/k.cod"));
    try {
        SaveCodDataSet(missing, ds, true, kDefaultKey);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QVERIFY2(e.message().contains(QStringLiteral("k.cod")), qPrintable(e.message()));
    }
    // The missing folders must not be created on the way.
    QVERIFY(!QFile::exists(missing));
    const QString shortKey = inst.file(QStringLiteral("k.cod"));
    writeFile(shortKey, "old");
    // The key is too short, so the save has to fail before the existing file is replaced.
    QVERIFY_THROWS_EXCEPTION(platform::ECipherError, SaveCodDataSet(shortKey, ds, true, "short"));
    QCOMPARE(readFile(shortKey), QByteArray("old"));
    // The pattern needs at least one character after "k.cod", so it finds a leftover such as
    // k.cod.tmp but not k.cod itself.
    QCOMPARE(QDir(inst.folder.data()).entryList({QStringLiteral("k.cod?*")}, QDir::Files), QStringList());
}

void TestCodedFile::dataSetRoundTrip()
{
    QFETCH(QString, fileName);
    QFETCH(bool, crypto);
    QFETCH(QByteArray, key);
    QFETCH(int, stamp);
    QFETCH(bool, fixXml);
    Installation inst;
    const QString path = inst.file(fileName);
    ClientDataSet source;
    fillDataSet(source);
    SaveCodDataSet(path, source, crypto, key, stamp < 0 ? std::nullopt : std::optional<int>(stamp));

    QByteArray plain;
    LoadCodStream(path, plain, crypto, key);
    QVERIFY(plain.contains("<DATAPACKET"));
    // The search text includes the equals sign, so the Version attribute present in the packet
    // does not match.
    QCOMPARE(plain.contains("Ver=\""), stamp >= 0);

    ClientDataSet target;
    // A start value that no row expects, so the check below fails if the load leaves the variable
    // alone when there is no Ver.
    quint32 ver = 99;
    LoadCodDataSetVer(path, target, ver, crypto, key, fixXml);
    QCOMPARE(ver, quint32(qMax(stamp, 0)));
    QVERIFY(target.isActive());
    QCOMPARE(target.recordCount(), 2);
    target.first();
    QCOMPARE(target.value(QStringLiteral("name")).toString(), QStringLiteral("Торгово-промышленная палата"));
    target.next();
    QCOMPARE(target.value(QStringLiteral("name")).toString(), QStringLiteral("Chambre {€}"));
    QCOMPARE(target.value(QStringLiteral("n")).toInt(), 2);

    ClientDataSet again;
    LoadCodDataSet(path, again, crypto, key, fixXml);
    QCOMPARE(again.recordCount(), 2);
}

void TestCodedFile::versionAttribute_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("version");
    QTest::newRow("Ver 3") << packet(" Ver=\"3\"") << 3;
    // The attribute must be found wherever it stands in the root element, not just behind Version.
    QTest::newRow("Ver before Version") << packet("").replace("Version=\"2.0\"", "Ver=\"17\" Version=\"2.0\"") << 17;
    QTest::newRow("no Ver") << packet("") << 0;
    QTest::newRow("not a number") << packet(" Ver=\"abc\"") << 0;
    QTest::newRow("negative") << packet(" Ver=\"-2\"") << 0;
    // 2 to the power of 32, one above the largest 32-bit unsigned value.
    QTest::newRow("beyond a 32-bit integer") << packet(" Ver=\"4294967296\"") << 0;
    QTest::newRow("empty") << packet(" Ver=\"\"") << 0;
    // Cutting at the root element drops the XML declaration. Ver="5" is still there but must read
    // as 0, while the row itself loads. The offset can come from packet("") because the text
    // before the root is the same.
    QTest::newRow("no declaration") << packet(" Ver=\"5\"").mid(packet("").indexOf("<DATAPACKET")) << 0;
}

void TestCodedFile::versionAttribute()
{
    QFETCH(QByteArray, content);
    QFETCH(int, version);
    Installation inst;
    const QString path = inst.file(QStringLiteral("C.cod"));
    writeFile(path, content);
    ClientDataSet ds;
    quint32 ver = 99;
    LoadCodDataSetVer(path, ds, ver, false, QByteArray(), false);
    QCOMPARE(ver, quint32(version));
    // An unusable version never stops the load: the data arrives and the number falls back to 0.
    QCOMPARE(ds.recordCount(), 1);
}

void TestCodedFile::xmlFixUp_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF");
    // The fix-up drops whatever comes before the XML declaration, not just a byte-order mark.
    QTest::newRow("other bytes") << QByteArray("garbage\r\n\x01\x02");
    QTest::newRow("nothing") << QByteArray();
}

void TestCodedFile::xmlFixUp()
{
    QFETCH(QByteArray, prefix);
    Installation inst;
    const QString path = inst.file(QStringLiteral("Currency.cod"));
    const QString name = QStringLiteral("Рубль {€}");
    writeFile(path, prefix + packet(" Ver=\"8\"", name.toUtf8()));
    ClientDataSet ds;
    quint32 ver = 0;
    LoadCodDataSetVer(path, ds, ver, false, QByteArray(), true);
    QCOMPARE(ds.value(QStringLiteral("name")).toString(), name);
    // The version must be read with the prefix out of the way, or the junk in front would hide it.
    // The name check shows that the cut leaves the UTF-8 text behind it intact.
    QCOMPARE(ver, 8u);
}

void TestCodedFile::loadFailures_data()
{
    QTest::addColumn<bool>("crypto");
    QTest::addColumn<QByteArray>("fileContent"); // empty: a packet enciphered with another key
    QTest::addColumn<bool>("fixXml");
    QTest::addColumn<QString>("text");
    // The text depends on whether the cipher is on, not on the direction: with it on, a failed
    // load also speaks of encrypting.
    QTest::newRow("wrong key") << true << QByteArray() << false << "Error raise while encrypting process.";
    QTest::newRow("damaged plain file") << false << QByteArray("<?xml version=\"1.0\"?><DATAPACKET") << false
                                        << "Error raise while loading process.";
    QTest::newRow("fix-up without declaration") << false << QByteArray("no declaration here") << true
                                                << "Error raise while loading process.";
}

void TestCodedFile::loadFailures()
{
    QFETCH(bool, crypto);
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fixXml);
    QFETCH(QString, text);
    Installation inst;
    const QString path = inst.file(QStringLiteral("k.cod"));
    if (fileContent.isEmpty()) {
        QByteArray stream = packet(" Ver=\"3\"");
        // Written with another key and loaded below with the default one. Deciphering has no check
        // of its own and just yields meaningless bytes, so the error shows when they fail to parse
        // as a packet.
        SaveCodStream(path, stream, true, "A1B2C3D4E5F60718293A4B5C6D7E8F90");
    } else {
        writeFile(path, fileContent);
    }
    ClientDataSet ds;
    try {
        LoadCodDataSet(path, ds, crypto, QByteArray(), fixXml);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), text);
    }
    // Controls switched off during a load must be on again after a failure, or views bound to the
    // set would stay frozen.
    QVERIFY(!ds.controlsDisabled());
    QVERIFY(!ds.isActive());

    quint32 ver = 0;
    try {
        // Uses the same data set again, so a failed load must leave it fit for another try.
        LoadCodDataSetVer(path, ds, ver, crypto, QByteArray(), fixXml);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        // The variant with a version adds a space and the cause to the fixed text, while the plain
        // one above must match it exactly.
        QVERIFY2(e.message().startsWith(text + QLatin1Char(' ')), qPrintable(e.message()));
        QVERIFY(e.message().size() > text.size() + 1); // the cause follows
    }
    QVERIFY(!ds.controlsDisabled());
}

// Supplies main(). The moc include has to follow in this source, because a class with Q_OBJECT
// defined in a .cpp file gets its meta-object code from there.
QTEST_MAIN(TestCodedFile)
#include "tst_CodedFile.moc"
