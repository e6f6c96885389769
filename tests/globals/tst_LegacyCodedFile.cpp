/*
 * Checks the reading of old enciphered data files, from the bottom up: the key made from a
 * passphrase, the block layout, then loading through TbqTransformSource into a byte array or a
 * ClientDataSet. The fixtures are built here: packet() makes the XML, encipherOld() enciphers it,
 * and writeFile() or writeZipMember() puts it into the folder of an Installation. Tests that rely
 * on the default key or the zip password create the Installation before the source, because
 * settings.ini must be in the program folder by then. encipherOld() is itself held against known
 * values in knownLayout(), so the later tests can build on it.
 */
#include "globals/LegacyCodedFile.h"
#include "platform/Cipher.h"
#include "platform/ClientDataSet.h"
#include "platform/LegacyTripleDes.h"
#include "platform/ZipMember.h"
#include "support/ScriptedDialogs.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QTest>

using platform::ClientDataSet;

namespace {

// The default key text and zip password made of the eight numbers in tests/fixtures/cod/settings.ini.
const QByteArray kDefaultKeyText = "A3F15C278E4D1B9AD06247E8F31C6A05";
// Has the first eight digits of kDefaultKeyText with their two groups of four exchanged, so taking
// the start of the key text as it stands would not pass for the zip password.
const QByteArray kZipPass = "5C27A3F1";

// The enciphering direction of the old files, written here to make fixtures: each whole 8-byte
// block enciphered with two-key triple DES (ECB), then a zero-filled block holding the remaining
// 0..7 bytes with their count in its last byte.
QByteArray encipherOld(const QByteArray &plain, const QByteArray &passphrase)
{
    // Integer division rounds down to whole blocks: 13 bytes give 8 and leave 5 for the last
    // block, 16 bytes give 16 and leave none.
    const qsizetype whole = plain.size() / 8 * 8;
    QByteArray last(8, '\0');
    const int rest = int(plain.size() - whole);
    // At most seven bytes are copied, so index 7 stays free for the count.
    for (int i = 0; i < rest; ++i)
        last[i] = plain.at(whole + i);
    // The count is written even when nothing is left over. Content of 8 bytes therefore becomes
    // 16, and empty content still becomes one block.
    last[7] = char(rest);
    return platform::tripleDesEcb(plain.left(whole) + last, platform::legacyTripleDesKey(passphrase), true);
}

// The attributes are put straight behind Version="2.0", so a non-empty argument must begin with a
// space, as in " Ver=\"3\"". An empty one gives a root without Ver. The single row holds "077" in
// a string field, where a reader that treated it as a number would lose the leading zero.
QByteArray packet(const QByteArray &rootAttributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\""
           + rootAttributes
           + "><METADATA><FIELDS><FIELD attrname=\"xoqn\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>"
             "<PARAMS/></METADATA><ROWDATA><ROW xoqn=\"077\"/></ROWDATA></DATAPACKET>\r\n";
}

// WriteOnly truncates, so a test can reuse one path for several contents. The file is closed when
// f goes out of scope, which puts the bytes on disk before a source opens it. A failed open marks
// the test as failed but returns from this helper only.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A program folder holding the settings fixture. Declared first in a test, it is there before the
// source is built and outlives it.
struct Installation
{
    TempProgramFolder folder;
    Installation() { folder.addFixture(QStringLiteral("cod/settings.ini")); }
    QString file(const QString &name) const { return folder.data() + QLatin1Char('/') + name; }
};

} // namespace

// A slot ending in _data fills the table for the slot it is named after, which Qt Test then runs
// once for each row.
class TestLegacyCodedFile : public QObject
{
    Q_OBJECT

private slots:
    void passphraseKey_data();
    void passphraseKey();
    void knownLayout_data();
    void knownLayout();
    void layoutRoundTrip();
    void layoutErrors_data();
    void layoutErrors();
    void construction();
    void plainRead();
    void emptyKeyIsDefaultKey();
    void zipMember();
    void missingFile();
    void loadFailures();
};

// Expected keys computed with a separate transcription of the library's key generation.
void TestLegacyCodedFile::passphraseKey_data()
{
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<QByteArray>("keyHex");
    // At this level an empty passphrase has a key of its own, different from that of the default
    // key text. Replacing an empty key by the default one is the work of TbqTransformSource, see
    // emptyKeyIsDefaultKey().
    QTest::newRow("empty") << QByteArray() << QByteArray("0BD132AA831C56AC1F92E61084A342D2");
    QTest::newRow("one character") << QByteArray("x") << QByteArray("93EAC7F2660015C7B4C2A11297FD6A3B");
    QTest::newRow("8 characters") << QByteArray("12345678") << QByteArray("B71BCCFC7A8C64AAE7E3B7C6716AD7D6");
    QTest::newRow("16 characters") << QByteArray("0123456789ABCDEF") << QByteArray("82A4237FBC4B953DA8258E1006A472AE");
    QTest::newRow("default key text") << kDefaultKeyText << QByteArray("467AC60260282127B7029BD9EF90590D");
    QTest::newRow("32 characters") << QByteArray("chamber-key-0123456789abcdefABCD")
                                   << QByteArray("9CEF91BE3D90194F38DCB37D7C340554");
}

void TestLegacyCodedFile::passphraseKey()
{
    QFETCH(QByteArray, passphrase);
    QFETCH(QByteArray, keyHex);
    // toHex() gives lower-case digits and the table has upper-case ones. 32 digits are 16 bytes,
    // the two 8-byte halves of a two-key triple DES key.
    QCOMPARE(platform::legacyTripleDesKey(passphrase).toHex().toUpper(), keyHex);
}

// Enciphered forms computed with "openssl enc -des-ede -K 467AC602...590D -nopad" over the
// plain content laid out by hand.
void TestLegacyCodedFile::knownLayout_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipherHex");
    // The block before enciphering is 68 65 6c 6c 6f 00 00 05: five characters, two zero bytes and
    // the count.
    QTest::newRow("5 bytes: one block, count 5") << QByteArray("hello") << QByteArray("0e61e3135dc1efd9");
    QTest::newRow("8 bytes: a block and a count-0 block") << QByteArray("ABCDEFGH")
                                                          << QByteArray("bab7fc738d3cdc650d3c17f92f0728a4");
}

// Both directions are compared with values from outside. A round trip alone would still pass if
// enciphering and deciphering shared the same mistake.
void TestLegacyCodedFile::knownLayout()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipherHex);
    const QByteArray key = QByteArray::fromHex("467AC60260282127B7029BD9EF90590D");
    QCOMPARE(platform::legacyTripleDesDecipher(QByteArray::fromHex(cipherHex), key), plain);
    QCOMPARE(encipherOld(plain, kDefaultKeyText).toHex(), cipherHex);
}

void TestLegacyCodedFile::layoutRoundTrip()
{
    const QByteArray key = platform::legacyTripleDesKey("some chamber key");
    // The sizes lie on and around the block limits: 7 is the largest single-block content, 8 the
    // first to need a second block, and 1001 is 125 whole blocks and one byte.
    for (int size : {0, 1, 7, 8, 9, 15, 16, 1001}) {
        QByteArray plain;
        // Multiplying by 37 and keeping the low byte gives varied values, zero and negative chars
        // among them: i = 7 gives 259, stored as 3. With size 1 the content is one zero byte, so
        // its length can come only from the stored count and not from stripping zeros.
        for (int i = 0; i < size; ++i)
            plain.append(char(i * 37));
        const QByteArray enciphered = encipherOld(plain, "some chamber key");
        QCOMPARE(platform::legacyTripleDesDecipher(enciphered, key), plain);
        // Stray bytes after the last whole block are ignored, as the library did.
        QCOMPARE(platform::legacyTripleDesDecipher(enciphered + "abc", key), plain);
    }
}

void TestLegacyCodedFile::layoutErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray key = QByteArray::fromHex("467AC60260282127B7029BD9EF90590D");
    // No data at all is an error and not empty content, since empty content still has its count
    // block.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than a block") << QByteArray("1234567");
    // Enciphered directly, because encipherOld() can write only counts from 0 to 7. The eighth
    // byte here is 8, one more than a last block can hold.
    QTest::newRow("count above 7") << platform::tripleDesEcb(QByteArray("1234567\x08"), key, true);
}

void TestLegacyCodedFile::layoutErrors()
{
    QFETCH(QByteArray, data);
    const QByteArray key = QByteArray::fromHex("467AC60260282127B7029BD9EF90590D");
    QVERIFY_THROWS_EXCEPTION(platform::ECipherError, platform::legacyTripleDesDecipher(data, key));
}

void TestLegacyCodedFile::construction()
{
    Installation inst;
    QObject owner;
    // No delete is needed: the source is a child of owner, which destroys it at the end of the
    // test.
    auto *source = new TbqTransformSource(&owner);
    QCOMPARE(source->parent(), &owner);
    // These are the values before any load. Deciphering is on from the start, so tests with plain
    // files must switch it off.
    QVERIFY(source->isCrypto());
    QVERIFY(!source->isZip());
    QCOMPARE(source->FileFormat(), dfBinary);
    QCOMPARE(source->ZipPass(), kZipPass);
}

void TestLegacyCodedFile::plainRead()
{
    Installation inst;
    const QString path = inst.file(QStringLiteral("Country.cod"));
    writeFile(path, packet(" Ver=\"3\""));
    TbqTransformSource source;
    source.setIsCrypto(false);
    // The old content shows that LoadStream replaces the array and does not append to it.
    QByteArray stream = "old";
    source.LoadStream(path, stream, QByteArray());
    QCOMPARE(stream, packet(" Ver=\"3\""));

    ClientDataSet ds;
    quint32 ver = 0;
    // The version comes from the Ver attribute of the packet's root element.
    source.LoadDataSetVer(path, ds, ver, QByteArray(), false);
    QCOMPARE(ver, 3u);
    QCOMPARE(ds.value(QStringLiteral("xoqn")).toString(), QStringLiteral("077"));

    writeFile(path, packet(""));
    // Without Ver the version is set to 0, not left at the 3 of the load before. One record, not
    // two, shows that loading again replaces the rows.
    source.LoadDataSetVer(path, ds, ver, QByteArray(), true);
    QCOMPARE(ver, 0u);
    QCOMPARE(ds.recordCount(), 1);

    // A plain file needs none of the key settings.
    TempProgramFolder bare;
    const QString barePath = bare.data() + QStringLiteral("/Use.cod");
    writeFile(barePath, packet(""));
    source.LoadDataSet(barePath, ds, QByteArray(), false);
    QCOMPARE(ds.recordCount(), 1);
}

void TestLegacyCodedFile::emptyKeyIsDefaultKey()
{
    Installation inst;
    const QString path = inst.file(QStringLiteral("i.cod"));
    writeFile(path, encipherOld(packet(" Ver=\"2\""), kDefaultKeyText));
    TbqTransformSource source;
    source.setFileFormat(dfXMLUTF8);
    // The file is enciphered with the default key text, and both an empty key and that text given
    // outright must open it.
    for (const QByteArray &key : {QByteArray(), kDefaultKeyText}) {
        // New datasets in each round, so no row can be left from the previous key.
        ClientDataSet ds;
        quint32 ver = 0;
        source.LoadDataSetVer(path, ds, ver, key, false);
        QCOMPARE(ver, 2u);
        QCOMPARE(ds.value(QStringLiteral("xoqn")).toString(), QStringLiteral("077"));
        ClientDataSet again;
        source.LoadDataSet(path, again, key, false);
        QCOMPARE(again.recordCount(), 1);
    }
}

void TestLegacyCodedFile::zipMember()
{
    Installation inst;
    const QString zipPath = inst.file(QStringLiteral("k.zip"));
    const QByteArray chamberKey = "0123456789ABCDEF0123456789ABCDEF";
    // Two layers with separate secrets: the content is enciphered with chamberKey, then the member
    // is stored under the zip password.
    platform::writeZipMember(zipPath, QStringLiteral("k.cod"), encipherOld(packet(" Ver=\"6\""), chamberKey), kZipPass);
    TbqTransformSource source;
    QByteArray stream;
    // Only the chamber key is passed. The zip password is the source's own, the one construction()
    // checks.
    source.LoadStream(zipPath, stream, chamberKey);
    QVERIFY(source.isZip());
    QCOMPARE(stream, packet(" Ver=\"6\""));

    // A capital ".ZIP" is a plain file.
    const QString capital = inst.file(QStringLiteral("k.ZIP"));
    writeFile(capital, encipherOld("plain", chamberKey));
    source.LoadStream(capital, stream, chamberKey);
    // The zip state is worked out again for each load, so it falls back to false after the archive
    // above.
    QVERIFY(!source.isZip());
    QCOMPARE(stream, QByteArray("plain"));
}

void TestLegacyCodedFile::missingFile()
{
    Installation inst;
    ScriptedDialogs dialogs;
    const QString path = inst.file(QStringLiteral("none.cod"));
    TbqTransformSource source;
    QByteArray stream = "untouched";
    // A missing file is no exception here: LoadStream shows an information message and returns
    // with the array unchanged.
    source.LoadStream(path, stream, QByteArray());
    QCOMPARE(stream, QByteArray("untouched"));
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Файл данных не найден:\r") + path
                                                 + QStringLiteral("\rСоздан новый.")});
    QCOMPARE(dialogs.messages().at(0).kind, platform::MsgKind::Information);

    ClientDataSet ds;
    try {
        // The dataset loaders do throw for a missing file, and their texts differ: this one adds
        // the path, LoadDataSetVer does not.
        source.LoadDataSet(path, ds, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot find specified file:") + path);
    }
    // Starts at 5 so that the 0 checked at the end proves the version is reset even when the load
    // throws.
    quint32 ver = 5;
    try {
        source.LoadDataSetVer(path, ds, ver, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot find specified file."));
    }
    QCOMPARE(ver, 0u);
}

void TestLegacyCodedFile::loadFailures()
{
    Installation inst;
    const QString path = inst.file(QStringLiteral("C.cod"));
    TbqTransformSource source;
    ClientDataSet ds;

    // Deciphered, but not a packet.
    writeFile(path, encipherOld("not a packet at all", kDefaultKeyText));
    try {
        source.LoadDataSet(path, ds, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Error raise while encrypting process."));
    }
    // Controls must be enabled again on the failing path too, or views bound to the dataset would
    // stay frozen.
    QVERIFY(!ds.controlsDisabled());

    // The same file is now read without deciphering, so the loader gets enciphered bytes. The
    // message has a detail after the fixed text, hence the comparison of its start only.
    source.setIsCrypto(false);
    quint32 ver = 0;
    try {
        source.LoadDataSetVer(path, ds, ver, QByteArray(), false);
        QFAIL("no exception");
    } catch (const platform::Exception &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Error raise while loading process. ")), qPrintable(e.message()));
    }
    QVERIFY(!ds.controlsDisabled());

    // A wrong key fails one way or the other, never with a dataset.
    source.setIsCrypto(true);
    writeFile(path, encipherOld(packet(" Ver=\"1\""), kDefaultKeyText));
    // A wrong key leaves either a count byte above 7 or a meaningless text that is no packet.
    // Which of them depends on the bytes, so only the base exception type is expected.
    QVERIFY_THROWS_EXCEPTION(platform::Exception, source.LoadDataSet(path, ds, "another key text", false));
    QVERIFY(!ds.isActive());
}

QTEST_MAIN(TestLegacyCodedFile)
#include "tst_LegacyCodedFile.moc"
