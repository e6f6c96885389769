#include "platform/PrivateTemp.h"

#include "platform/Exception.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Child mode: starts as the programs do, writes a secret into its private folder, prints
// "<dumpable> <core limit> <hard core limit> <folder>", and holds on until stdin closes.
int holdPrivateFolder()
{
    platform::startProcessPrivately();
    const QString folder = platform::PrivateTempDir();
    // A link to a folder of the user's, to be left as it is when this process's folder goes.
    const QByteArray link = qgetenv("PELMARO_TEST_LINK_TO");
    if (!link.isEmpty() && ::symlink(link.constData(), QFile::encodeName(folder + QStringLiteral("/documents")).constData()) != 0)
        return 3;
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

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder of the user's outside the root, with a file in it: what a link may point at.
QStringList documentsIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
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

    // Links in the root or in a dead process's folder are removed themselves, never followed: the
    // folders they point at keep everything; names the programs never give are left alone.
    void cleanerFollowsNoLink_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("left"); // what the root holds afterwards besides the live folder
        QTest::newRow("link in the place of a dead process's folder") << "folder link" << QStringList();
        QTest::newRow("link inside a dead process's folder") << "inner link" << QStringList();
        QTest::newRow("link with a lock of a name not the programs'") << "foreign names"
                                                                       << QStringList{"x", "x.lock"};
        QTest::newRow("lock file that is a link") << "lock link"
                                                  << QStringList{"999999-0123456789abcdef",
                                                                 "999999-0123456789abcdef.lock"};
    }
    void cleanerFollowsNoLink()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, left);
        const QString live = platform::PrivateTempDir();
        const QString root = platform::privateTempRoot();
        QTemporaryDir documents;
        QVERIFY(writeFile(documents.path() + "/contract.txt", "keep"));
        QVERIFY(QDir().mkpath(documents.path() + "/inner"));
        QVERIFY(writeFile(documents.path() + "/inner/deep.txt", "keep"));
        const QStringList before = documentsIn(documents.path());
        const QString dead = root + "/999999-0123456789abcdef";
        if (layout == "folder link") {
            QVERIFY(makeLink(documents.path(), dead));
            QVERIFY(writeFile(dead + ".lock", ""));
        } else if (layout == "inner link") {
            QVERIFY(QDir().mkpath(dead));
            QVERIFY(makeLink(documents.path(), dead + "/documents"));
            QVERIFY(makeLink(documents.path() + "/contract.txt", dead + "/contract.txt"));
            QVERIFY(writeFile(dead + ".lock", ""));
        } else if (layout == "foreign names") {
            QVERIFY(makeLink(documents.path(), root + "/x"));
            QVERIFY(writeFile(root + "/x.lock", ""));
        } else {
            QVERIFY(QDir().mkpath(dead));
            QVERIFY(makeLink(documents.path() + "/contract.txt", dead + ".lock"));
        }
        platform::removePrivateTempLeftovers();

        QCOMPARE(documentsIn(documents.path()), before);
        QCOMPARE(documentsIn(documents.path() + "/inner"), QStringList("deep.txt"));
        const QString own = live.section('/', -1);
        QStringList expected = left + QStringList{own, own + ".lock"};
        expected.sort();
        QCOMPARE(rootEntries(), expected);
        for (const QString &name : left)
            QVERIFY(QFile::remove(root + "/" + name) || QDir(root + "/" + name).removeRecursively());
    }

    // A process killed while a link to the user's folder lay in its folder: the next start removes
    // the folder and the link, and the folder linked to keeps everything.
    void killedProcessFolderWithLink()
    {
        QTemporaryDir documents;
        QVERIFY(writeFile(documents.path() + "/contract.txt", "keep"));
        qputenv("PELMARO_TEST_LINK_TO", QFile::encodeName(documents.path()));
        QProcess killed;
        const QStringList printed = startHolder(killed);
        qunsetenv("PELMARO_TEST_LINK_TO");
        QCOMPARE(printed.size(), 4);
        QVERIFY(QFileInfo(printed.at(3) + "/documents").isSymLink());
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));

        QProcess next;
        QCOMPARE(startHolder(next).size(), 4);
        QVERIFY(!QFileInfo::exists(printed.at(3)));
        QCOMPARE(documentsIn(documents.path()), QStringList("contract.txt"));
        next.closeWriteChannel();
        QVERIFY(next.waitForFinished(10000));
    }

    // A root that is a link, belongs to another user, or that others may write into is refused
    // with a message and left exactly as it is: no mode changed, nothing removed in it.
    void unsafeRootIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("others may write") << "writable";
        QTest::newRow("another user's") << "foreign";
    }
    void unsafeRootIsRefused()
    {
        QFETCH(QString, kind);
        if (kind == "foreign" && ::getuid() != 0)
            QSKIP("only root can give a folder to another user");
        const QString root = platform::privateTempRoot();
        const QString aside = root + ".aside";
        QVERIFY(QFile::rename(root, aside));
        QTemporaryDir elsewhere;
        const QString planted = (kind == "link" ? elsewhere.path() : root) + "/999999-0123456789abcdef";
        if (kind == "link") {
            QVERIFY(QFile::setPermissions(elsewhere.path(), QFile::permissions(elsewhere.path()) | QFile::ReadOther
                                                                | QFile::ExeOther));
            QVERIFY(makeLink(elsewhere.path(), root));
        } else {
            QVERIFY(QDir().mkpath(root));
        }
        QVERIFY(QDir().mkpath(planted));
        QVERIFY(writeFile(planted + "/secret", "planted"));
        QVERIFY(writeFile(planted + ".lock", ""));
        const QString real = kind == "link" ? elsewhere.path() : root;
        if (kind == "writable")
            QCOMPARE(::chmod(QFile::encodeName(root).constData(), 0777), 0);
        if (kind == "foreign")
            QCOMPARE(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
        const mode_t mode = modeOf(real);

        platform::removePrivateTempLeftovers();
        QString message;
        try {
            platform::privateTempRoot();
        } catch (const platform::Exception &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith("Папка временных файлов " + root + " не используется"), qPrintable(message));
        QCOMPARE(modeOf(real), mode);
        QVERIFY(QFileInfo::exists(planted + "/secret"));
        QVERIFY(QFileInfo::exists(planted + ".lock"));

        if (kind == "link")
            QVERIFY(QFile::remove(root));
        else
            QVERIFY(QDir(root).removeRecursively());
        QVERIFY(QFile::rename(aside, root));
        QVERIFY(QFileInfo(platform::PrivateTempDir()).isDir());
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
