/*
 * Checks TqvRegistry, which offers the Windows registry calls over a store in a file for the
 * current user, and over facts about the machine for HKEY_LOCAL_MACHINE. Calls such as OpenKey and
 * GetKeyInfo return Windows error codes, while reading a value of the wrong type or writing
 * without permission throws EqvRegistryException. The registry file is the state the tests share:
 * it lies under a temporary home and is removed before each test, so each one must create the keys
 * it reads. Values are read and written in the key opened last.
 */
#include "globals/RegistryAccess.h"
#include "globals/EventWriter.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The leading backslash makes the path start at the root whatever key is open. CurrentPath()
// reports it without that backslash.
const QString kPelmaroKey = QStringLiteral("\\SOFTWARE\\Brosquel\\Pelmaro");
}

class TestRegistryAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        // Done before any test asks for the registry file, so that the path leads into the
        // temporary folder and not to the user's own settings.
        qputenv("HOME", home_.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
    }
    // Runs before each data row as well. If there is no file yet, remove() just returns false.
    void init() { QFile::remove(platform::registryFilePath()); }
    // Takes back the file names set by localMachineIsReadOnly(), also when that test has failed
    // half-way.
    void cleanup() { platform::setMachineInfoFiles(QString(), QString()); }

    void constructionDefaults()
    {
        TqvRegistry full;
        QCOMPARE(full.RootKey(), HKEY_CURRENT_USER);
        // 0xF003F is the Windows value of KEY_ALL_ACCESS, and 0x20019 below that of KEY_READ.
        QCOMPARE(full.Access(), 0xF003Fu);
        QVERIFY(full.LazyWrite());
        QVERIFY(!full.HasCurrentKey());
        QCOMPARE(TqvRegistry(KEY_READ).Access(), 0x20019u);
    }

    void openKeyPaths()
    {
        TqvRegistry reg;
        // With true the missing keys of the path are created. The results are Windows codes: 0 is
        // success, 2 "file not found" and 5 "access denied".
        QCOMPARE(reg.OpenKey(kPelmaroKey, true), 0u);
        QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro"));
        // Relative to the open key.
        QCOMPARE(reg.OpenKey(QStringLiteral("Print"), true), 0u);
        QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro\\Print"));
        // A missing key is not opened and the current one stays.
        QCOMPARE(reg.OpenKey(QStringLiteral("Missing"), false), 2u);
        QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro\\Print"));
        // A failed open from the root also leaves the current key open; the old key is given up
        // only once the new one is found.
        QCOMPARE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Missing"), false), 2u);
        QVERIFY(reg.HasCurrentKey());
        // A leading "\" starts from the root.
        QCOMPARE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brosquel"), false), 0u);
        QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brosquel"));
        TzrWideStrings names;
        QCOMPARE(reg.GetKeyNames(names), 0u);
        // The only subkey is "Pelmaro", so the text has no line break. "Print" lies one level
        // deeper and is not listed.
        QCOMPARE(names.GetText(), QStringLiteral("Pelmaro"));
        reg.CloseKey();
        QVERIFY(!reg.HasCurrentKey());
        QCOMPARE(reg.CurrentPath(), QString());
        // No key open: a relative path starts from the root too.
        QCOMPARE(reg.OpenKey(QStringLiteral("SOFTWARE"), false), 0u);
        QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE"));
        // Another root closes the current key.
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QVERIFY(!reg.HasCurrentKey());
    }

    void integersAndStrings()
    {
        {
            // The block ends the writer first, so the reader opens the key only after all the
            // writes are done.
            TqvRegistry writer;
            QCOMPARE(writer.OpenKey(kPelmaroKey, true), 0u);
            writer.WriteInteger(QStringLiteral("gGreen1"), -12);
            const QString text = QStringLiteral("Смещение");
            // Sizes are in bytes: 8 characters of UTF-16 are 16 bytes, passed here without the
            // terminating zero. GetDataSize() below gives 18, so the zero is counted even though
            // the writer left it out.
            writer.PutData(QStringLiteral("text"), text.utf16(), rdString, int(text.size() * 2)); // no zero
            const QString expand = QStringLiteral("%TEMP%\\x");
            // Eight characters and the zero make 18 bytes, the usual Windows way of storing a
            // string.
            writer.PutData(QStringLiteral("expand"), expand.utf16(), rdExpandString, int(expand.size() + 1) * 2);
            // A null pointer is accepted together with size 0 and stores an empty string.
            writer.PutData(QStringLiteral("empty"), nullptr, rdString, 0);
            const char bytes[] = {1, 0, 2};
            writer.PutData(QStringLiteral("bin"), bytes, rdBinary, 3);
        }
        TqvRegistry reader(KEY_READ);
        QCOMPARE(reader.OpenKey(kPelmaroKey, false), 0u);
        // Value names are found whatever their case, while GetValueNames() below returns them as
        // they were written.
        QCOMPARE(reader.ReadInteger(QStringLiteral("GGREEN1")), -12);
        // The whole text, whether or not it was stored with a terminating zero.
        QCOMPARE(reader.ReadString(QStringLiteral("text")), QStringLiteral("Смещение"));
        // The variable is not expanded on reading; that is left to the caller.
        QCOMPARE(reader.ReadString(QStringLiteral("expand")), QStringLiteral("%TEMP%\\x"));
        QCOMPARE(reader.ReadString(QStringLiteral("empty")), QString());
        // A missing value and an empty one look the same through ReadString. GetDataInfo() or
        // GetDataSize() can tell them apart.
        QCOMPARE(reader.ReadString(QStringLiteral("missing")), QString());

        TqvRegDataInfo info;
        QVERIFY(reader.GetDataInfo(QStringLiteral("gGreen1"), info));
        QCOMPARE(info.RegData, rdInteger);
        QCOMPARE(info.DataSize, 4);
        QVERIFY(reader.GetDataInfo(QStringLiteral("bin"), info));
        QCOMPARE(info.RegData, rdBinary);
        QCOMPARE(info.DataSize, 3);
        QVERIFY(reader.GetDataInfo(QStringLiteral("expand"), info));
        QCOMPARE(info.RegData, rdExpandString);
        QVERIFY(!reader.GetDataInfo(QStringLiteral("missing"), info));
        QCOMPARE(reader.GetDataSize(QStringLiteral("missing")), -1);
        QCOMPARE(reader.GetDataSize(QStringLiteral("text")), 18); // 8 characters and the zero

        TqvRegKeyInfo keyInfo;
        QCOMPARE(reader.GetKeyInfo(keyInfo), 0u);
        QCOMPARE(keyInfo.NumValues, 5u);
        // The longest of the five names has seven characters of two bytes each.
        QCOMPARE(keyInfo.MaxValueLen, 14u); // "gGreen1" in bytes
        QCOMPARE(keyInfo.NumSubKeys, 0u);
        TzrWideStrings values;
        QCOMPARE(reader.GetValueNames(values), 0u);
        // The names come in the order of writing, not sorted.
        QCOMPARE(values.GetText(), QStringLiteral("gGreen1\r\ntext\r\nexpand\r\nempty\r\nbin"));
    }

    void readErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asInteger");
        QTest::addColumn<QString>("message");
        // ReadInteger throws for a missing value, whereas ReadString returns an empty string for
        // one, so there is no such row for strings.
        QTest::newRow("integer of a missing value")
            << QStringLiteral("vWhite3") << true << QStringLiteral("Failed to get data for 'vWhite3'");
        QTest::newRow("integer of a string") << QStringLiteral("name") << true
                                             << QStringLiteral("Invalid data type for 'name'");
        // The stored size equals that of an integer, so only the type of the value can give the
        // error.
        QTest::newRow("integer of a short string") << QStringLiteral("ab") << true
                                                   << QStringLiteral("Invalid data type for 'ab'");
        QTest::newRow("string of an integer") << QStringLiteral("number") << false
                                              << QStringLiteral("Invalid data type for 'number'");
    }
    void readErrors()
    {
        QFETCH(QString, name);
        QFETCH(bool, asInteger);
        QFETCH(QString, message);
        TqvRegistry reg;
        // init() has removed the registry file before this row, so the key and its values are made
        // again each time.
        QCOMPARE(reg.OpenKey(kPelmaroKey, true), 0u);
        const QString text = QStringLiteral("Pelmaro");
        reg.PutData(QStringLiteral("name"), text.utf16(), rdString, int(text.size() + 1) * 2);
        reg.PutData(QStringLiteral("ab"), u"a", rdString, 4); // 4 bytes, the size of an integer
        reg.WriteInteger(QStringLiteral("number"), 5);
        try {
            if (asInteger)
                reg.ReadInteger(name);
            else
                reg.ReadString(name);
            QFAIL("no exception");
        } catch (const EqvRegistryException &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void writeIntoReadOnlyKeyIsRefused()
    {
        {
            // The value is written with full access first, so that the read-only object below has
            // an existing key to open.
            TqvRegistry reg;
            QCOMPARE(reg.OpenKey(kPelmaroKey, true), 0u);
            reg.WriteInteger(QStringLiteral("gBlue1"), 1);
        }
        TqvRegistry reg(KEY_READ);
        // Opening for reading succeeds; the refusal comes only with the write.
        QCOMPARE(reg.OpenKey(kPelmaroKey, false), 0u);
        try {
            reg.WriteInteger(QStringLiteral("gBlue1"), 2);
            QFAIL("no exception");
        } catch (const EqvRegistryException &e) {
            // The message is made of the error code, the name of the failing method and the
            // system's text for that code, which brings its own line break at the end.
            QCOMPARE(e.message(), QStringLiteral("error code 5 TqvRegistry.PutData: ") + SystemErrorText(5));
            QVERIFY(e.message().endsWith(QLatin1String("\r\n")));
        }
        // The refused write changed nothing, and the key can still be read after the exception.
        QCOMPARE(reg.ReadInteger(QStringLiteral("gBlue1")), 1);
    }

    void localMachineIsReadOnly()
    {
        // Set before the keys are read. The facts then come from the fixtures, so the expected
        // values do not depend on the machine running the test.
        platform::setMachineInfoFiles(fixturePath(QStringLiteral("registry/os-release")),
                                      fixturePath(QStringLiteral("registry/cpuinfo-x86")));
        TqvRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // No key is open yet, so this path starts at the root without a leading backslash. Later
        // paths need one, because a key is open by then.
        QCOMPARE(reg.OpenKey(QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion"), false), 0u);
        QCOMPARE(reg.ReadString(QStringLiteral("ProductName")), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(reg.ReadString(QStringLiteral("CSDVersion")), QString());
        QCOMPARE(reg.OpenKey(QStringLiteral("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor"), false), 0u);
        TqvRegKeyInfo info;
        QCOMPARE(reg.GetKeyInfo(info), 0u);
        QCOMPARE(info.NumSubKeys, 2u);
        // Relative to CentralProcessor, which the call before left open; "~MHz" is a value of this
        // subkey.
        QCOMPARE(reg.OpenKey(QStringLiteral("0"), false), 0u);
        QCOMPARE(reg.ReadInteger(QStringLiteral("~MHz")), 2400);
        QCOMPARE(reg.OpenKey(QStringLiteral("\\Software\\Microsoft\\.NETFramework\\Policy"), false), 2u);

        TqvRegistry writer;
        writer.SetRootKey(HKEY_LOCAL_MACHINE);
        // Full access does not help under this root: creating a key is refused with code 5.
        QCOMPARE(writer.OpenKey(QStringLiteral("\\SOFTWARE\\Brosquel\\Pelmaro"), true), 5u);
        // An existing key opens even with full access asked for, so here it is the write that has
        // to be refused.
        QCOMPARE(writer.OpenKey(QStringLiteral("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"), false), 0u);
        QVERIFY_THROWS_EXCEPTION(EqvRegistryException, writer.WriteInteger(QStringLiteral("~MHz"), 1));
    }
};

QTEST_GUILESS_MAIN(TestRegistryAccess)
#include "tst_RegistryAccess.moc"
