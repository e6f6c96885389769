/*
 * Checks a registry that keeps the current user's keys in one JSON file and answers the local
 * machine hive from os-release and cpuinfo style files. The store file sits under a temporary home
 * set up before any test; it is removed before each test and the machine file paths are reset
 * after it, so no test sees another's state. Most tests write through one handle and read back
 * through another, which shows that the data went through the file and not through the handle.
 * Calls report a numeric code, 0 for success, and the tests compare it with the exact error
 * expected.
 */
#include "platform/RegistryStore.h"
#include "platform/SystemError.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace platform;

// Lets a RegistryValue be a column of a test data table. The macro specializes a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(platform::RegistryValue)

namespace {
const QString kOsKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
const QString kCpuKey = QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor");

quint32 openMachine(const QString &path, RegistryKey *key, quint32 access = kKeyRead, bool create = false)
{
    return RegistryKey::open(RegistryHive::LocalMachine, path, access, create, key);
}

// Opens the key anew on each call. A kErrorFileNotFound from here can mean a missing key as well
// as a missing value, so a test that cares must first show that the key opens.
quint32 machineValue(const QString &path, const QString &name, RegistryValue *value)
{
    RegistryKey key;
    if (const quint32 rc = openMachine(path, &key))
        return rc;
    return key.queryValue(name, value);
}
} // namespace

// home_ lives as long as the test object, so the folder outlasts all the tests and is deleted with
// it.
class TestRegistryStore : public QObject
{
    Q_OBJECT

    QTemporaryDir home_;

    // For opens that must succeed: a failure ends the whole test program, since QCOMPARE returns
    // without a value and cannot be used in a function that returns a key. Tests of a failing open
    // call RegistryKey::open themselves. By default the key is created when missing.
    static RegistryKey openUser(const QString &path, quint32 access = kKeyAllAccess, bool create = true)
    {
        RegistryKey key;
        const quint32 rc = RegistryKey::open(RegistryHive::CurrentUser, path, access, create, &key);
        if (rc != 0)
            qFatal("open %s: %u", qPrintable(path), rc);
        return key;
    }

private slots:
    void initTestCase()
    {
        // Each test program gets a home of its own, so test programs running side by side never
        // share a store file.
        qputenv("HOME", home_.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        // Guards init(), which deletes whatever registryFilePath() names. Qt Test runs no test
        // function when initTestCase fails, so a path outside the temporary home is never removed.
        QVERIFY(registryFilePath().startsWith(home_.path()));
    }
    void init() { QFile::remove(registryFilePath()); }
    // Runs after each data row too, even a failed one, so fixture paths do not leak into the next
    // test.
    void cleanup() { setMachineInfoFiles(QString(), QString()); }

    void valueLayouts()
    {
        // Two UTF-16 units, low byte first, and a zero unit: 61 00 62 00 00 00, six bytes. The
        // length is given because the data holds zero bytes, at which a plain literal would be
        // cut.
        QCOMPARE(RegistryValue::fromString(QStringLiteral("ab")).data, QByteArray("a\0b\0\0\0", 6));
        QCOMPARE(RegistryValue::fromInteger(0x01020304).data, QByteArray("\x04\x03\x02\x01", 4));
        // Each string has its own zero unit and one more closes the list: 4 + 4 + 2 = 10 bytes.
        QCOMPARE(RegistryValue::fromStrings({QStringLiteral("a"), QStringLiteral("b")}).data,
                 QByteArray("a\0\0\0b\0\0\0\0\0", 10));
        // Text without a terminating zero is read whole.
        QCOMPARE(RegistryValue::fromBytes(QByteArray("a\0b\0", 4), RegistryKind::String).toString(),
                 QStringLiteral("ab"));
        // An integer needs four bytes; with two the result is 0, not 0x0201.
        QCOMPARE(RegistryValue::fromBytes(QByteArray("\x01\x02", 2), RegistryKind::Integer).toInteger(), 0u);
    }

    void roundTripOfEveryKind_data()
    {
        QTest::addColumn<RegistryValue>("value");
        QTest::newRow("string") << RegistryValue::fromString(QStringLiteral("Привет, мир"));
        QTest::newRow("empty string") << RegistryValue::fromString(QString());
        QTest::newRow("expand string")
            << RegistryValue::fromString(QStringLiteral("%HOME%/x"), RegistryKind::ExpandString);
        // 4294967294 is above the largest signed 32-bit number, so a store that kept it as a
        // signed int would show here.
        QTest::newRow("integer") << RegistryValue::fromInteger(0xFFFFFFFEu);
        // A zero byte and 0xFF, which is not valid UTF-8, would not survive being stored as plain
        // text.
        QTest::newRow("binary") << RegistryValue::fromBytes(QByteArray("\0\x01\xFFz", 4));
        QTest::newRow("multi-string")
            << RegistryValue::fromStrings({QStringLiteral("один"), QStringLiteral("two")});
        QTest::newRow("none") << RegistryValue::fromBytes(QByteArray("raw", 3), RegistryKind::None);
    }
    void roundTripOfEveryKind()
    {
        QFETCH(RegistryValue, value);
        QCOMPARE(openUser(QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro")).setValue(QStringLiteral("v"), value), 0u);
        // A fresh handle reads the file again.
        RegistryValue back;
        // The key path and the value name are spelled in another case than when written, so lookup
        // has to ignore case.
        QCOMPARE(openUser(QStringLiteral("software\\BROSQUEL\\pelmaro"), kKeyRead, false)
                     .queryValue(QStringLiteral("V"), &back),
                 0u);
        QCOMPARE(back, value);
    }

    void openErrors()
    {
        RegistryKey key;
        QCOMPARE(RegistryKey::open(RegistryHive::CurrentUser, QStringLiteral("SOFTWARE\\Missing"), kKeyRead,
                                   false, &key),
                 quint32(kErrorFileNotFound));
        QVERIFY(!key.isOpen());
        // Creating makes the parents too; they keep the case they were made with.
        openUser(QStringLiteral("A\\B\\C"));
        QStringList names;
        QCOMPARE(openUser(QStringLiteral("a"), kKeyRead, false).subKeyNames(&names), 0u);
        // Only direct children are listed: C lies below B and does not appear.
        QCOMPARE(names, QStringList{QStringLiteral("B")});
        // Leading, trailing and doubled backslashes are dropped, and path() gives the case the
        // keys were created with, not the one asked for.
        QCOMPARE(openUser(QStringLiteral("\\A\\\\b\\"), kKeyRead, false).path(), QStringLiteral("A\\B"));
        // The root is a key too.
        const RegistryKey root = openUser(QString(), kKeyAllAccess, false);
        QCOMPARE(root.setValue(QStringLiteral("r"), RegistryValue::fromInteger(1)), 0u);
        RegistryValue v;
        QCOMPARE(openUser(QStringLiteral("\\"), kKeyRead, false).queryValue(QStringLiteral("r"), &v), 0u);
        QCOMPARE(root.subKeyNames(&names), 0u);
        // Only A is here, so the failed open of SOFTWARE\Missing above left no SOFTWARE key
        // behind.
        QCOMPARE(names, QStringList{QStringLiteral("A")});
    }

    void accessIsChecked()
    {
        openUser(QStringLiteral("K")).setValue(QStringLiteral("x"), RegistryValue::fromInteger(1));
        const RegistryKey reader = openUser(QStringLiteral("K"), kKeyRead, false);
        QCOMPARE(reader.setValue(QStringLiteral("x"), RegistryValue::fromInteger(2)), quint32(kErrorAccessDenied));
        const RegistryKey writer = openUser(QStringLiteral("K"), kKeySetValue, false);
        RegistryValue v;
        // The right to set values does not include reading them.
        QCOMPARE(writer.queryValue(QStringLiteral("x"), &v), quint32(kErrorAccessDenied));
        QCOMPARE(reader.queryValue(QStringLiteral("x"), &v), 0u);
        // Still 1: the refused write changed nothing.
        QCOMPARE(v.toInteger(), 1u);
        QCOMPARE(RegistryKey().queryValue(QStringLiteral("x"), &v), 6u); // not open
        // fromBytes accepts two bytes as an integer; it is setValue that refuses them.
        QCOMPARE(openUser(QStringLiteral("K")).setValue(QStringLiteral("bad"),
                                                        RegistryValue::fromBytes("12", RegistryKind::Integer)),
                 quint32(kErrorInvalidParameter));
    }

    void keyInfoAndOrder()
    {
        const RegistryKey key = openUser(QStringLiteral("Info"));
        openUser(QStringLiteral("Info\\zeta"));
        openUser(QStringLiteral("Info\\Alpha12"));
        key.setValue(QStringLiteral("second"), RegistryValue::fromString(QStringLiteral("abc")));
        key.setValue(QStringLiteral("first"), RegistryValue::fromInteger(7));
        // The same value in another case: its data is replaced, while its first spelling and its
        // place in the list stay.
        key.setValue(QStringLiteral("SECOND"), RegistryValue::fromString(QStringLiteral("abcdef")));
        QStringList names;
        QCOMPARE(key.valueNames(&names), 0u);
        QCOMPARE(names, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(key.subKeyNames(&names), 0u);
        // Sorted by name, though zeta was created first; values above keep the order in which they
        // were added.
        QCOMPARE(names, (QStringList{QStringLiteral("Alpha12"), QStringLiteral("zeta")}));
        RegistryKeyInfo info;
        QCOMPARE(key.queryInfo(&info), 0u);
        QCOMPARE(info.subKeys, 2u);
        // The length of "Alpha12", in characters.
        QCOMPARE(info.maxSubKeyLength, 7u);
        QCOMPARE(info.values, 2u);
        QCOMPARE(info.maxValueNameLength, 6u);
        QCOMPARE(info.maxValueDataLength, 14u); // "abcdef" and its zero in UTF-16
        QVERIFY(info.lastWriteTime.isValid());
    }

    void writesOfAnotherProgramAreSeen()
    {
        const RegistryKey key = openUser(QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro"));
        key.setValue(QStringLiteral("gGreen1"), RegistryValue::fromInteger(3));
        // Another program replaces the file.
        QFile in(registryFilePath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        in.close();
        // Without this check a change in the JSON layout would make the replace below do nothing,
        // and the test would fail later for a less obvious reason.
        QVERIFY(text.contains("\"data\": 3"));
        text.replace("\"data\": 3", "\"data\": 9");
        QSaveFile out(registryFilePath());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        QVERIFY(out.commit());
        RegistryValue v;
        // The handle was opened before the file was replaced, so it must look at the file again on
        // each query.
        QCOMPARE(key.queryValue(QStringLiteral("gGreen1"), &v), 0u);
        QCOMPARE(v.toInteger(), 9u);
        // A file removed under an open key: the next write makes the key again.
        QVERIFY(QFile::remove(registryFilePath()));
        // A query reports the loss and does not bring the key back; only the write below does.
        QCOMPARE(key.queryValue(QStringLiteral("gGreen1"), &v), quint32(kErrorFileNotFound));
        QCOMPARE(key.setValue(QStringLiteral("gGreen1"), RegistryValue::fromInteger(4)), 0u);
        QCOMPARE(openUser(QStringLiteral("SOFTWARE\\Brosquel\\Pelmaro"), kKeyRead, false).queryValue(
                     QStringLiteral("gGreen1"), &v),
                 0u);
        QCOMPARE(v.toInteger(), 4u);
    }

    void concurrentWritersLoseNothing()
    {
        openUser(QStringLiteral("Race"));
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread has its own handle and its own value names, t0_0 to t3_19, so no write
            // replaces another. A writer that saved the file from a stale copy would drop names.
            threads << QThread::create([t] {
                const RegistryKey key = openUser(QStringLiteral("Race"));
                for (int i = 0; i < 20; ++i)
                    key.setValue(QStringLiteral("t%1_%2").arg(t).arg(i), RegistryValue::fromInteger(quint32(i)));
            });
            threads.last()->start();
        }
        for (QThread *th : threads) {
            QVERIFY(th->wait(60000));
            delete th;
        }
        QStringList names;
        openUser(QStringLiteral("Race")).valueNames(&names);
        // 4 threads with 20 values each.
        QCOMPARE(names.size(), 80);
    }

    void corruptFileIsNotOverwritten()
    {
        QSaveFile out(registryFilePath());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{ not json");
        QVERIFY(out.commit());
        RegistryKey key;
        // Asks for creation with full access, the open most likely to write a new file over the
        // damaged one.
        QCOMPARE(RegistryKey::open(RegistryHive::CurrentUser, QStringLiteral("X"), kKeyAllAccess, true, &key),
                 quint32(kErrorRegistryCorrupt));
        QFile in(registryFilePath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("{ not json"));
    }

    void localMachineFromMachineFiles_data()
    {
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("cpuInfo");
        QTest::addColumn<QString>("productName"); // empty: any non-empty name
        QTest::addColumn<int>("processors");      // 0: at least one
        QTest::addColumn<int>("mhz");             // -1: no such value; 0: any
        QTest::newRow("x86") << fixturePath(QStringLiteral("registry/os-release"))
                             << fixturePath(QStringLiteral("registry/cpuinfo-x86"))
                             << QStringLiteral("Debian GNU/Linux 12 (bookworm)") << 2 << 2400;
        // The trailing board block is no processor; no clock in cpuinfo gives no "~MHz".
        QTest::newRow("arm, no os-release") << fixturePath(QStringLiteral("registry/missing"))
                                            << fixturePath(QStringLiteral("registry/cpuinfo-arm"))
                                            << QStringLiteral("Linux") << 2 << -1;
        // The answers depend on the computer running the tests, so this row checks only that they
        // are present.
        QTest::newRow("this machine") << QString() << QString() << QString() << 0 << 0;
    }
    void localMachineFromMachineFiles()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, cpuInfo);
        QFETCH(QString, productName);
        QFETCH(int, processors);
        QFETCH(int, mhz);
        setMachineInfoFiles(osRelease, cpuInfo);

        RegistryValue v;
        QCOMPARE(machineValue(kOsKey, QStringLiteral("ProductName"), &v), 0u);
        QCOMPARE(v.kind, RegistryKind::String);
        if (productName.isEmpty())
            QVERIFY(!v.toString().isEmpty());
        else
            QCOMPARE(v.toString(), productName);
        // ProductName was just read from the same key, so this is a missing value and not a
        // missing key.
        QCOMPARE(machineValue(kOsKey, QStringLiteral("CSDVersion"), &v), quint32(kErrorFileNotFound));
        QCOMPARE(machineValue(kOsKey, QStringLiteral("BuildLab"), &v), 0u);

        RegistryKey cpus;
        QCOMPARE(openMachine(kCpuKey, &cpus), 0u);
        RegistryKeyInfo info;
        QCOMPARE(cpus.queryInfo(&info), 0u);
        if (processors > 0)
            QCOMPARE(int(info.subKeys), processors);
        else
            QVERIFY(info.subKeys >= 1);
        // The code is kept and judged below, because a missing clock is right for one row. With
        // mhz 0 neither branch applies and either outcome passes.
        const quint32 rc = machineValue(kCpuKey + QStringLiteral("\\0"), QStringLiteral("~MHz"), &v);
        if (mhz < 0) {
            QCOMPARE(rc, quint32(kErrorFileNotFound));
        } else if (mhz > 0) {
            QCOMPARE(rc, 0u);
            QCOMPARE(v.kind, RegistryKind::Integer);
            QCOMPARE(int(v.toInteger()), mhz);
        }
        QCOMPARE(machineValue(kCpuKey + QStringLiteral("\\0"), QStringLiteral("Identifier"), &v), 0u);
        QVERIFY(!v.toString().isEmpty());
    }

    void processorNamesFromCpuinfo()
    {
        setMachineInfoFiles(QString(), fixturePath(QStringLiteral("registry/cpuinfo-x86")));
        RegistryKey cpus;
        QCOMPARE(openMachine(kCpuKey, &cpus), 0u);
        QStringList names;
        QCOMPARE(cpus.subKeyNames(&names), 0u);
        QCOMPARE(names, (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
        // The second processor, so that the values must come from its own block and not just from
        // the first.
        const QString cpu1 = kCpuKey + QStringLiteral("\\1");
        RegistryValue v;
        QCOMPARE(machineValue(cpu1, QStringLiteral("~MHz"), &v), 0u);
        QCOMPARE(v.toInteger(), 2400u); // 2400.2 rounded
        QCOMPARE(machineValue(cpu1, QStringLiteral("Identifier"), &v), 0u);
        QVERIFY2(v.toString().endsWith(QLatin1String(" Family 6 Model 15 Stepping 11")), qPrintable(v.toString()));
        QCOMPARE(machineValue(cpu1, QStringLiteral("VendorIdentifier"), &v), 0u);
        QCOMPARE(v.toString(), QStringLiteral("GenuineIntel"));
        QCOMPARE(machineValue(cpu1, QStringLiteral("ProcessorNameString"), &v), 0u);
        QVERIFY(v.toString().startsWith(QLatin1String("Intel(R) Core(TM)2")));
    }

    void localMachineIsReadOnly()
    {
        // No writes, no new keys; the missing framework key is simply missing.
        RegistryKey full;
        // Full access is granted on open; the refusal comes only with the write. Creating a key is
        // refused by the open itself.
        QCOMPARE(openMachine(kOsKey, &full, kKeyAllAccess), 0u);
        QCOMPARE(full.setValue(QStringLiteral("ProductName"), RegistryValue::fromString(QStringLiteral("x"))),
                 quint32(kErrorAccessDenied));
        RegistryKey made;
        QCOMPARE(openMachine(QStringLiteral("SOFTWARE\\Brosquel"), &made, kKeyAllAccess, true),
                 quint32(kErrorAccessDenied));
        QCOMPARE(openMachine(QStringLiteral("Software\\Microsoft\\.NETFramework\\Policy"), &made),
                 quint32(kErrorFileNotFound));
        QVERIFY(!made.isOpen());
        // init() removed the store, so its absence shows that neither the refused writes nor the
        // reads created one.
        QVERIFY(!QFile::exists(registryFilePath()));
    }
};

// Needs no display: only a QCoreApplication is made.
QTEST_GUILESS_MAIN(TestRegistryStore)
#include "tst_RegistryStore.moc"
