#include "platform/FileInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using platform::InstallSet;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The installed system: two files replaced by the set, the third one added by it.
const char *const kTargets[] = {"Dozazi", "data/GreenFull.fr3", "data/help/new.html"};

void installOld(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("data/help"));
    writeAll(root + QStringLiteral("/Dozazi"), "old Dozazi");
    ::chmod(QFile::encodeName(root + QStringLiteral("/Dozazi")).constData(), 0555);
    writeAll(root + QStringLiteral("/data/GreenFull.fr3"), "old GreenFull.fr3");
    ::chmod(QFile::encodeName(root + QStringLiteral("/data/GreenFull.fr3")).constData(), 0444);
}

void fillSet(InstallSet &set)
{
    for (const char *target : kTargets)
        set.add(QString::fromLatin1(target), QByteArray("new ") + target, qstrcmp(target, "Dozazi") == 0);
}

QString journalOf(const QString &root)
{
    return platform::UpdateJournalPath(root);
}

// Every file in the tree, so a test sees what is left behind.
QStringList allFiles(const QString &root)
{
    QStringList files;
    const QDir dir(root);
    for (const QString &sub : {QString(), QStringLiteral("data"), QStringLiteral("data/help")})
        for (const QString &name : QDir(root + QLatin1Char('/') + sub).entryList(QDir::Files | QDir::Hidden))
            files.append(sub.isEmpty() ? name : sub + QLatin1Char('/') + name);
    files.sort();
    return files;
}

void expectOld(const QString &root)
{
    QCOMPARE(readAll(root + QStringLiteral("/Dozazi")), QByteArray("old Dozazi"));
    QCOMPARE(readAll(root + QStringLiteral("/data/GreenFull.fr3")), QByteArray("old GreenFull.fr3"));
    QVERIFY(!QFile::exists(root + QStringLiteral("/data/help/new.html")));
    QCOMPARE(allFiles(root), (QStringList{"Dozazi", "data/GreenFull.fr3"}));
    QCOMPARE(modeOf(root + QStringLiteral("/Dozazi")), 0555);
}

void expectNew(const QString &root)
{
    for (const char *target : kTargets)
        QCOMPARE(readAll(root + QLatin1Char('/') + QLatin1String(target)), QByteArray("new ") + target);
    QCOMPARE(allFiles(root), (QStringList{"Dozazi", "data/GreenFull.fr3", "data/help/new.html"}));
    QCOMPARE(modeOf(root + QStringLiteral("/Dozazi")), 0555);
    QCOMPARE(modeOf(root + QStringLiteral("/data/GreenFull.fr3")), 0444);
}

// Run in a child process: installs the set and is killed at the given step.
int installAndDie(const QString &root, InstallSet::Step step, int count)
{
    InstallSet set(root, journalOf(root));
    fillSet(set);
    set.stepHook = [&](InstallSet::Step at, int done) {
        if (at == step && done == count)
            ::raise(SIGKILL);
    };
    set.commit();
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(InstallSet::Step)

class TestFileInstall : public QObject
{
    Q_OBJECT

private slots:
    void installsTheWholeSet()
    {
        QTemporaryDir dir;
        installOld(dir.path());
        InstallSet set(dir.path(), journalOf(dir.path()));
        fillSet(set);
        set.commit();
        expectNew(dir.path());
    }

    // A target that cannot be replaced stops the set before anything is in place.
    void refusesASetWithABadTarget()
    {
        QTemporaryDir dir;
        installOld(dir.path());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/help/new.html")));
        InstallSet set(dir.path(), journalOf(dir.path()));
        fillSet(set);
        QVERIFY_THROWS_EXCEPTION(platform::EInstallError, set.commit());
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("data/help/new.html")));
        expectOld(dir.path());
    }

    // A rename that fails half way puts back what was renamed before it.
    void rollsBackWhenARenameFails()
    {
        QTemporaryDir dir;
        installOld(dir.path());
        InstallSet set(dir.path(), journalOf(dir.path()));
        fillSet(set);
        set.stepHook = [](InstallSet::Step step, int done) {
            if (step == InstallSet::Step::Renamed && done == 2)
                throw platform::EInstallError(QStringLiteral("disk gone"));
        };
        QVERIFY_THROWS_EXCEPTION(platform::EInstallError, set.commit());
        expectOld(dir.path());
    }

    // The process is killed during the install: the next start finishes the set when all its
    // files were written, and rolls it back otherwise; never a mix of old and new files.
    void recoversAfterAKill_data()
    {
        QTest::addColumn<InstallSet::Step>("step");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("finished");
        QTest::newRow("while writing") << InstallSet::Step::Staged << 2 << false;
        QTest::newRow("all written") << InstallSet::Step::Ready << 0 << true;
        QTest::newRow("one renamed") << InstallSet::Step::Renamed << 1 << true;
        QTest::newRow("all renamed") << InstallSet::Step::Renamed << 3 << true;
    }
    void recoversAfterAKill()
    {
        QFETCH(InstallSet::Step, step);
        QFETCH(int, count);
        QFETCH(bool, finished);
        QTemporaryDir dir;
        installOld(dir.path());
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--install-and-die"), dir.path(), QString::number(int(step)), QString::number(count)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(journalOf(dir.path())));

        platform::RecoverInstall(dir.path(), journalOf(dir.path()));
        if (finished)
            expectNew(dir.path());
        else
            expectOld(dir.path());
        // Recovering again changes nothing.
        platform::RecoverInstall(dir.path(), journalOf(dir.path()));
        if (finished)
            expectNew(dir.path());
        else
            expectOld(dir.path());
    }

    void damagedJournalIsLeftAlone()
    {
        QTemporaryDir dir;
        installOld(dir.path());
        for (const QByteArray &journal : {QByteArray("garbage"), QByteArray("pelmaro-install 1\nready\n= ../../etc/passwd\n"),
                                          QByteArray("pelmaro-install 1\nready\n= /etc/passwd\n")}) {
            writeAll(journalOf(dir.path()), journal);
            QVERIFY_THROWS_EXCEPTION(platform::EInstallError, platform::RecoverInstall(dir.path(), journalOf(dir.path())));
            QVERIFY(QFile::exists(journalOf(dir.path())));
        }
    }

    void replaceFileKeepsTheMode()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Fenrow");
        writeAll(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0500), 0);
        platform::ReplaceFile(path, "new", true);
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(modeOf(path), 0500);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Fenrow"});
        // A program that was not there yet is made executable.
        platform::ReplaceFile(dir.path() + QStringLiteral("/Tamblor"), "new", true);
        QVERIFY(modeOf(dir.path() + QStringLiteral("/Tamblor")) & 0100);
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--install-and-die") == 0)
        return installAndDie(QString::fromLocal8Bit(argv[2]), InstallSet::Step(atoi(argv[3])), atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestFileInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FileInstall.moc"
