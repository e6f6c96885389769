#include "platform/PrivateTemp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Child mode: starts as the programs do, writes a secret into its private folder, prints
// "<dumpable> <core limit> <hard core limit> <folder>", and holds on until stdin closes.
int holdPrivateFolder()
{
    platform::startProcessPrivately();
    const QString folder = platform::PrivateTempDir();
    QFile secret(folder + QStringLiteral("/DataFromServer"));
    if (!secret.open(QIODevice::WriteOnly) || secret.write("deciphered") != 10)
        return 2;
    secret.close();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    std::printf("%d %llu %llu %s\n", ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), (unsigned long long)core.rlim_cur,
                (unsigned long long)core.rlim_max, QFile::encodeName(folder).constData());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// Starts a child in the mode above and returns what it printed.
QStringList startHolder(QProcess &child)
{
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-private-folder")});
    if (!child.waitForStarted(10000))
        return {};
    while (!child.canReadLine())
        if (!child.waitForReadyRead(10000))
            return {};
    return QString::fromLocal8Bit(child.readLine().trimmed()).split(QLatin1Char(' '));
}

QStringList rootEntries()
{
    return QDir(platform::privateTempRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser;

} // namespace

class TestPrivateTemp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // The children inherit it: every private folder of this test lives in home_.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path()));
    }

    // What a killed process leaves (here a deciphered file) goes at the next start of any
    // program; the folder of a process that still runs stays, and a normal end removes its own.
    void killedProcessLeavesNothingAtNextStart()
    {
        QProcess killed;
        const QStringList first = startHolder(killed);
        QCOMPARE(first.size(), 4);
        QProcess running;
        const QStringList second = startHolder(running);
        QCOMPARE(second.size(), 4);
        const QString killedFolder = first.at(3);
        const QString runningFolder = second.at(3);
        QVERIFY(killedFolder.startsWith(platform::privateTempRoot() + QLatin1Char('/')));
        QVERIFY(killedFolder.section(QLatin1Char('/'), -1).startsWith(QString::number(killed.processId()) + QLatin1Char('-')));
        QCOMPARE(QFile::permissions(killedFolder), kOwnerOnly);
        QCOMPARE(QFile::permissions(platform::privateTempRoot()), kOwnerOnly);

        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(killedFolder + QStringLiteral("/DataFromServer")));

        QProcess next;
        QCOMPARE(startHolder(next).size(), 4);
        QVERIFY(!QFileInfo::exists(killedFolder));
        QVERIFY(!QFileInfo::exists(killedFolder + QStringLiteral(".lock")));
        QVERIFY(QFileInfo::exists(runningFolder + QStringLiteral("/DataFromServer")));

        for (QProcess *child : {&running, &next}) {
            child->closeWriteChannel();
            QVERIFY(child->waitForFinished(10000));
            QCOMPARE(child->exitCode(), 0);
        }
        QCOMPARE(rootEntries(), QStringList());
    }

    // The programs hold the project password and the chamber key: no core dump may copy them.
    void coreDumpsAreOff()
    {
        QProcess child;
        const QStringList printed = startHolder(child);
        QCOMPARE(printed.mid(0, 3), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
    }

    // The half-made states a crash can leave at each step of making or cleaning a folder.
    void leftovers_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("folder of an ended process") << "unlocked";
        QTest::newRow("lock file not yet named") << "naming";
        QTest::newRow("folder whose lock file went first") << "no lock";
    }
    void leftovers()
    {
        QFETCH(QString, state);
        const QString live = platform::PrivateTempDir();
        const QString root = platform::privateTempRoot();
        const QString name = root + QStringLiteral("/999999-0123456789abcdef");
        if (state != QLatin1String("naming")) {
            QVERIFY(QDir().mkpath(name + QStringLiteral("/inner")));
            QFile file(name + QStringLiteral("/inner/secret"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (state != QLatin1String("no lock")) {
            QFile lock(name + (state == QLatin1String("naming") ? QStringLiteral(".lock.new") : QStringLiteral(".lock")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        platform::removePrivateTempLeftovers();
        const QString own = live.section(QLatin1Char('/'), -1);
        QCOMPARE(rootEntries(), (QStringList{own, own + QStringLiteral(".lock")}));
    }

    // A root that others may enter is closed again before anything goes in.
    void rootIsClosedToOthers()
    {
        const QString root = platform::privateTempRoot();
        QVERIFY(QFile::setPermissions(root, kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::ExeOther));
        QCOMPARE(QFile::permissions(platform::privateTempRoot()), kOwnerOnly);
        // The process's folder is made again when it was taken away while the process ran.
        const QString folder = platform::PrivateTempDir();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFileInfo(platform::PrivateTempDir()).isDir());
    }

private:
    QTemporaryDir home_;
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--hold-private-folder") == 0)
        return holdPrivateFolder();
    QCoreApplication app(argc, argv);
    TestPrivateTemp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PrivateTemp.moc"
