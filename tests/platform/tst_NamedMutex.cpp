/*
 * Checks that a named mutex keeps other processes out for as long as its holder lives, and that it
 * maps to a lock file in the data folder. Since this needs real processes, the test program starts
 * itself again with --hold-mutex: the child takes the mutex, prints the result code and waits on
 * stdin, while the parent reads the code and later closes the pipe or kills the child. Code 0
 * means the mutex was taken; the others tested are platform error codes.
 */
#include "platform/NamedMutex.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Child mode: take the mutex, print the result, hold it until stdin closes.
int holdMutex(const char *programFolder, const char *name)
{
    // Must come before the mutex is created, so that the child looks in the parent's temporary
    // folder.
    platform::setProgramFolder(QString::fromLocal8Bit(programFolder));
    std::printf("%u\n", platform::createNamedMutex(QString::fromUtf8(name)));
    // Stdout is a pipe here and so fully buffered; without the flush the parent would wait for a
    // line that stays in the child.
    std::fflush(stdout);
    char c;
    // Blocks until the parent closes its end, when read returns 0. Bytes that do arrive are thrown
    // away.
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// Starts a child holding the mutex and returns the code it printed.
quint32 startHolder(QProcess &child, const QString &folder, const QString &name)
{
    // Together with the program name these make the four arguments main tests for.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-mutex"), folder, name});
    if (!child.waitForStarted(10000))
        return 0xFFFFFFFF;
    // Output may arrive in pieces, so this waits for a whole line. The 10 seconds apply to each
    // wait, not to the loop as a whole.
    while (!child.canReadLine())
        if (!child.waitForReadyRead(10000))
            return 0xFFFFFFFF;
    bool ok = false;
    const quint32 code = child.readLine().trimmed().toUInt(&ok);
    // 0xFFFFFFFF stands for a child that failed to start, stayed silent or printed no number. It
    // equals none of the codes the tests expect, so the comparison fails.
    return ok ? code : 0xFFFFFFFF;
}

} // namespace

class TestNamedMutex : public QObject
{
    Q_OBJECT
private slots:
    void lockFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // The backslash and both braces each become an underscore, hence two after Global and one
        // before .lock.
        QTest::newRow("global guid") << QStringLiteral("Global\\{6F1C2A44-0B7D-4E55-9C3A-2D8E41F0A7B1}")
                                     << QStringLiteral("Global__6F1C2A44-0B7D-4E55-9C3A-2D8E41F0A7B1_.lock");
        QTest::newRow("path separators stay inside") << QStringLiteral("../../etc/x") << QStringLiteral(".._.._etc_x.lock");
        // Six letters and a space give seven underscores: the replacement goes by character, not
        // by UTF-8 byte.
        QTest::newRow("cyrillic and spaces") << QStringLiteral("Карнет 1") << QStringLiteral("_______1.lock");
        QTest::newRow("kept as is") << QStringLiteral("a.B_c-9") << QStringLiteral("a.B_c-9.lock");
    }
    void lockFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        TempProgramFolder folder;
        QCOMPARE(platform::namedMutexPath(name), folder.data() + QLatin1Char('/') + file);
    }

    // A second process is kept out while the first lives, however the first ends.
    void secondProcess_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("first ends normally") << false;
        QTest::newRow("first is killed") << true;
    }
    void secondProcess()
    {
        QFETCH(bool, killed);
        TempProgramFolder folder;
        const QString name = QStringLiteral("Global\\{test-%1}").arg(QTest::currentDataTag());

        QProcess first;
        QCOMPARE(startHolder(first, folder.path(), name), quint32(0));
        QVERIFY(QFile::exists(platform::namedMutexPath(name)));

        QProcess second;
        QCOMPARE(startHolder(second, folder.path(), name), quint32(platform::kErrorAlreadyExists));
        // The second child was refused the mutex but still waits on stdin, so it has to be
        // released as well.
        second.closeWriteChannel();
        QVERIFY(second.waitForFinished(10000));

        // A killed process runs no cleanup of its own, so the mutex has to come free without its
        // help. Waiting for the end below matters: a third child started too early could still
        // find it held.
        if (killed)
            first.kill();
        else
            first.closeWriteChannel();
        QVERIFY(first.waitForFinished(10000));

        QProcess third;
        QCOMPARE(startHolder(third, folder.path(), name), quint32(0));
        // Held now by the third process, so this process is kept out as well.
        QCOMPARE(platform::createNamedMutex(name), quint32(platform::kErrorAlreadyExists));
        third.closeWriteChannel();
        QVERIFY(third.waitForFinished(10000));
    }

    void heldUntilProcessEnds()
    {
        TempProgramFolder folder;
        const QString name = QStringLiteral("in-process");
        QCOMPARE(platform::createNamedMutex(name), quint32(0));
        // A repeated call in the same process is refused too, so the mutex can't be taken
        // recursively.
        QCOMPARE(platform::createNamedMutex(name), quint32(platform::kErrorAlreadyExists));
        QProcess other;
        QCOMPARE(startHolder(other, folder.path(), name), quint32(platform::kErrorAlreadyExists));
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(platform::createNamedMutex(QStringLiteral("another name")), quint32(0));
    }

    void missingDataFolder()
    {
        TempProgramFolder folder;
        QVERIFY(QDir(folder.data()).removeRecursively());
        QCOMPARE(platform::createNamedMutex(QStringLiteral("x")), quint32(platform::kErrorPathNotFound));
    }

    void unwritableDataFolder()
    {
        // Root could create the lock file despite the missing write permission, and the expected
        // error would not occur.
        if (::geteuid() == 0)
            QSKIP("root ignores folder permissions");
        TempProgramFolder folder;
        QFile::setPermissions(folder.data(), QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(platform::createNamedMutex(QStringLiteral("x")), quint32(platform::kErrorAccessDenied));
        // Gives back write permission so that the folder's contents can be removed again.
        QFile::setPermissions(folder.data(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Written out instead of using QTEST_MAIN, because child mode must branch off before Qt Test sees
// the arguments.
int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold-mutex") == 0)
        return holdMutex(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestNamedMutex test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_NamedMutex.moc"
