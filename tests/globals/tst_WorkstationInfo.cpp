#include "globals/WorkstationInfo.h"
#include "globals/RegistryAccess.h"
#include "platform/ProgramFolder.h"
#include "platform/RegistryStore.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestWorkstationInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir home_;

    static void writeFile(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    void initTestCase()
    {
        // The browser lookup reads only this test's home: no system association files.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/share")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (home_.path() + QStringLiteral("/etc-xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (home_.path() + QStringLiteral("/usr-share")).toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    void cleanup()
    {
        platform::setMachineInfoFiles(QString(), QString());
        platform::setProgramFolder(QString());
        qunsetenv("PROCESSOR_IDENTIFIER");
    }

    void mebibytes_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("2 GiB") << quint64(2147483648) << QByteArray("2048");
        QTest::newRow("one byte short") << quint64(2147483647) << QByteArray("2047");
        QTest::newRow("1.5 MiB") << quint64(1572864) << QByteArray("1");
        QTest::newRow("below 1 MiB") << quint64(1048575) << QByteArray("0");
        QTest::newRow("beyond 4 GiB") << quint64(17179869184) << QByteArray("16384");
    }
    void mebibytes()
    {
        QFETCH(quint64, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(MebibyteText(bytes), text);
    }

    void memInfo_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("kB") << QByteArray("MemTotal:        2097152 kB\nMemFree:  100 kB\n") << quint64(2147483648);
        QTest::newRow("not first") << QByteArray("Foo: 1 kB\nMemTotal: 1024 kB\n") << quint64(1048576);
        QTest::newRow("missing") << QByteArray("MemFree: 100 kB\n") << quint64(0);
        QTest::newRow("garbage") << QByteArray("MemTotal: lots kB\n") << quint64(0);
    }
    void memInfo()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(quint64, bytes);
        QCOMPARE(MemTotalBytes(meminfo), bytes);
    }

    void memorySizeOfThisMachine()
    {
        const QByteArray size = GetMemorySize();
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(QString::fromLatin1(size)).hasMatch(),
                 size.constData());
    }

    void netVersion_data()
    {
        QTest::addColumn<QStringList>("subKeys");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("three versions") << QStringList{"v1.0", "v1.1", "v2.0"} << QByteArray("2.0.50727");
        QTest::newRow("upper-case V, any order") << QStringList{"V2.0", "v1.1"} << QByteArray("2.0.50727");
        QTest::newRow("not a number skipped") << QStringList{"v1.1", "vNext"} << QByteArray("1.1.4322");
        QTest::newRow("no value names") << QStringList{"v1.1", "v3.0"} << QByteArray("3.0");
        QTest::newRow("other names skipped") << QStringList{"Upgrades", "v", "x9.0"} << QByteArray();
        QTest::newRow("none") << QStringList{} << QByteArray();
    }
    void netVersion()
    {
        QFETCH(QStringList, subKeys);
        QFETCH(QByteArray, version);
        const QMap<QString, QStringList> values{
            {QStringLiteral("v1.0"), {QStringLiteral("3705")}},
            {QStringLiteral("v1.1"), {QStringLiteral("4322"), QStringLiteral("abc")}},
            {QStringLiteral("v2.0"), {QStringLiteral("50727"), QStringLiteral("0")}},
            {QStringLiteral("V2.0"), {QStringLiteral("50727")}},
            {QStringLiteral("vNext"), {QStringLiteral("99999")}},
        };
        QCOMPARE(NetVersionFromPolicy(subKeys, [&](const QString &k) { return values.value(k); }), version);
    }

    void netVersionWithoutPolicyKey()
    {
        platform::setMachineInfoFiles(fixturePath(QStringLiteral("registry/os-release")),
                                      fixturePath(QStringLiteral("registry/cpuinfo-x86")));
        QCOMPARE(GetNetVersion(), QByteArray());
    }

    void osVersion_data()
    {
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("product");
        QTest::newRow("debian") << QStringLiteral("registry/os-release") << QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        QTest::newRow("no os-release") << QStringLiteral("registry/missing") << QStringLiteral("Linux");
    }
    void osVersion()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, product);
        platform::setMachineInfoFiles(fixturePath(osRelease), fixturePath(QStringLiteral("registry/cpuinfo-x86")));
        // No service pack: two blanks in a row.
        QCOMPARE(GetOsVersion(), product + QStringLiteral("  ") + QSysInfo::kernelVersion());
    }

    void cpuInfo_data()
    {
        QTest::addColumn<QString>("cpuInfo");
        QTest::addColumn<QByteArray>("identifierVariable"); // empty: not set
        QTest::addColumn<QString>("expected");              // a trailing part of the result
        QTest::newRow("x86") << QStringLiteral("registry/cpuinfo-x86") << QByteArray()
                             << QStringLiteral(" Family 6 Model 15 Stepping 11, GenuineIntel\r\n2\r\n2400~MHz");
        QTest::newRow("variable set") << QStringLiteral("registry/cpuinfo-x86")
                                      << QByteArray("x86 Family 6 Model 15 Stepping 11, GenuineIntel")
                                      << QStringLiteral("x86 Family 6 Model 15 Stepping 11, GenuineIntel\r\n2\r\n2400~MHz");
        // No clock told: the unit alone.
        QTest::newRow("arm") << QStringLiteral("registry/cpuinfo-arm") << QByteArray()
                             << QStringLiteral("\r\n2\r\n~MHz");
        QTest::newRow("no processors") << QStringLiteral("registry/missing") << QByteArray()
                                       << QStringLiteral("%PROCESSOR_IDENTIFIER%\r\n0\r\n~MHz");
    }
    void cpuInfo()
    {
        QFETCH(QString, cpuInfo);
        QFETCH(QByteArray, identifierVariable);
        QFETCH(QString, expected);
        if (!identifierVariable.isEmpty())
            qputenv("PROCESSOR_IDENTIFIER", identifierVariable);
        platform::setMachineInfoFiles(fixturePath(QStringLiteral("registry/os-release")), fixturePath(cpuInfo));
        const QString info = GetCpuInfo();
        QVERIFY2(info.endsWith(expected), qPrintable(info));
        QCOMPARE(info.count(QStringLiteral("\r\n")), 2);
        QVERIFY(!info.startsWith(QStringLiteral("\r\n")));
    }

    void cpuInfoOfThisMachine()
    {
        const QStringList lines = GetCpuInfo().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QVERIFY(!lines[0].isEmpty());
        QVERIFY(lines[1].toInt() >= 1);
        QVERIFY(lines[2].endsWith(QStringLiteral("~MHz")));
    }

    void drive()
    {
        TempProgramFolder folder;
        platform::setProgramFolder(folder.path());
        const QStorageInfo storage(folder.path());
        QCOMPARE(GetDriveCapacity(), QString::number(storage.bytesTotal() / 1024 / 1024));
        // Free space moves while tests run beside us; it is a number no larger than the capacity.
        bool ok = false;
        const qint64 free = GetDriveFreeSpace().toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(free <= GetDriveCapacity().toLongLong());

        // A program folder that does not exist: both empty, no exception.
        platform::setProgramFolder(folder.path() + QStringLiteral("/gone/away"));
        QCOMPARE(GetDriveCapacity(), QString());
        QCOMPARE(GetDriveFreeSpace(), QString());
    }

    void defaultBrowser_data()
    {
        QTest::addColumn<QString>("mimeApps");   // mimeapps.list in the user's config, empty: none
        QTest::addColumn<QString>("entries");    // desktop entries written, "id=Name" separated by "|"
        QTest::addColumn<QString>("browser");
        QTest::newRow("none registered") << QString() << QString() << QString();
        QTest::newRow("registered")
            << QStringLiteral("[Default Applications]\ntext/html=firefox-esr.desktop\n")
            << QStringLiteral("firefox-esr.desktop=Firefox ESR") << QStringLiteral("Firefox ESR");
        QTest::newRow("first installed of several")
            << QStringLiteral("[Added Associations]\ntext/html=other.desktop\n[Default Applications]\n"
                              "text/html=gone.desktop;chromium.desktop;\n")
            << QStringLiteral("chromium.desktop=Chromium|other.desktop=Other") << QStringLiteral("Chromium");
        QTest::newRow("entry not installed") << QStringLiteral("[Default Applications]\ntext/html=gone.desktop\n")
                                             << QString() << QString();
    }
    void defaultBrowser()
    {
        QFETCH(QString, mimeApps);
        QFETCH(QString, entries);
        QFETCH(QString, browser);
        const QString config = home_.path() + QStringLiteral("/config");
        const QString apps = home_.path() + QStringLiteral("/share/applications");
        QDir(config).removeRecursively();
        QDir(apps).removeRecursively();
        if (!mimeApps.isEmpty())
            writeFile(config + QStringLiteral("/mimeapps.list"), mimeApps.toUtf8());
        for (const QString &entry : entries.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char('='));
            writeFile(apps + QLatin1Char('/') + parts[0],
                      "[Desktop Entry]\nType=Application\nName=" + parts[1].toUtf8() + "\nName[ru]=Браузер\nExec=x %u\n");
        }
        QCOMPARE(GetDefaultBrowser(), browser);
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/xoq.htm")));
    }
};

QTEST_GUILESS_MAIN(TestWorkstationInfo)
#include "tst_WorkstationInfo.moc"
