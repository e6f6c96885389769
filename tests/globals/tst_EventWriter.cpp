/*
 * Calls the event writer, the system error texts, the message lookup and the named mutex, and
 * compares what comes back with fixed values. The event slots put a sink in place, write through
 * the ordinary functions, which take no sink argument, and then read back what arrived. Slots
 * ending in _data fill a table, and Qt Test runs the slot of the same name once per row. The event
 * sink and the environment are shared by the whole process, so the order of steps inside a slot
 * matters.
 */
#include "globals/EventWriter.h"

#include "platform/EventLog.h"
#include "platform/SystemError.h"

#include "support/CapturingEventSink.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <stdexcept>

namespace {

// Fails on every write, so an exception reaches the event functions from below.
class ThrowingSink : public platform::EventSink
{
public:
    void write(const platform::Event &) override { throw std::runtime_error("sink broken"); }
};

} // namespace

class TestEventWriter : public QObject
{
    Q_OBJECT
private slots:
    // An empty list and a list with one empty string are separate rows because the writer has to
    // keep them apart: sizes 0 and 1.
    void writeEventLog_data()
    {
        QTest::addColumn<QStringList>("strings");
        QTest::newRow("no strings") << QStringList();
        QTest::newRow("one empty string") << QStringList({QString()});
        QTest::newRow("several") << QStringList({QStringLiteral("[unknown]Dozazi"), QStringLiteral("сбой"), QString()});
    }
    void writeEventLog()
    {
        QFETCH(QStringList, strings);
        // Has to exist before the call, since the writer finds its sink through process-wide
        // state.
        CapturingEventSink sink;
        WriteEventLog(QStringLiteral("Pelmaro"), platform::EventAuditFailure, 9, 0x40000404, strings);
        const auto events = sink.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].source, QStringLiteral("Pelmaro"));
        // The plain number pins the value of EventAuditFailure, so renumbering the constant fails
        // here.
        QCOMPARE(events[0].type, quint16(16));
        QCOMPARE(events[0].category, quint16(9));
        QCOMPARE(events[0].id, quint32(0x40000404));
        QCOMPARE(events[0].strings, strings);
        // No user is passed to WriteEventLog; the writer adds it to the event itself.
        QCOMPARE(events[0].user, CurrentUserSid());
    }

    // The count is limited to what the list holds: with three strings, 2 gives a and b, 10 gives
    // all three, and -1 gives none.
    void logEventTakesCountStrings_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("a"), b = QStringLiteral("b");
        QTest::newRow("all") << 3 << QStringList({a, b, QStringLiteral("c")});
        QTest::newRow("fewer") << 2 << QStringList({a, b});
        QTest::newRow("none") << 0 << QStringList();
        QTest::newRow("more than the list") << 10 << QStringList({a, b, QStringLiteral("c")});
        QTest::newRow("negative") << -1 << QStringList();
    }
    void logEventTakesCountStrings()
    {
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        CapturingEventSink sink;
        TzrEventLoggerW logger(QStringLiteral("Pelmaro"));
        logger.LogEvent({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 4, 4, 0x40000101, count);
        // An event is written even when the count leaves it without strings.
        QCOMPARE(sink.events().size(), 1);
        QCOMPARE(sink.events()[0].strings, expected);
    }

    // There is no check macro here: the slot passes by reaching its end, which it can't do if the
    // sink's runtime_error leaves either call.
    void writerNeverRaises()
    {
        const auto previous = platform::eventSink();
        platform::setEventSink(std::make_shared<ThrowingSink>());
        WriteEventLog(QStringLiteral("Pelmaro"), 1, 7, 0x40000103, {QStringLiteral("x")});
        TzrEventLoggerW(QStringLiteral("Pelmaro")).LogEvent({}, 1, 7, 0x40000103, 0);
        // Later slots would otherwise run with the throwing sink still installed.
        platform::setEventSink(previous);
    }

    void currentUser()
    {
        // The stand-in for the account identifier is the login name of this process.
        QVERIFY(!CurrentUserSid().isEmpty());
        QVERIFY(!CurrentUserSid().contains(QLatin1Char('\n')));
    }

    // Codes without a text expect an empty string, so a caller can tell them from known ones.
    // ELOOP is given by name because its number depends on the platform.
    void systemErrorText_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("expected"); // empty: no text; "*": any text
        QTest::newRow("file not found") << quint32(2) << QStringLiteral("Не удается найти указанный файл.\r\n");
        QTest::newRow("access denied") << quint32(5) << QStringLiteral("Отказано в доступе.\r\n");
        QTest::newRow("already exists") << quint32(183) << QStringLiteral("Невозможно создать файл, так как он уже существует.\r\n");
        QTest::newRow("cannot connect") << quint32(12029) << QStringLiteral("Не удалось установить соединение с сервером.\r\n");
        // The wording of these is not pinned, only the shape of the text.
        const quint32 tabled[] = {3, 32, 87, 112, 1008, 1009, 1013, 12002, 12007, 12030, 12031, 12038, 12044, 12045,
                                  12057, 12152, 12157, 12175};
        for (quint32 code : tabled)
            QTest::addRow("table %u", code) << code << QStringLiteral("*");
        QTest::newRow("network code without text") << quint32(2102) << QString();
        QTest::newRow("internet code without text") << quint32(12100) << QString();
        QTest::newRow("unknown to the system") << quint32(5000) << QString();
        QTest::newRow("largest number") << quint32(0xFFFFFFFF) << QString();
        QTest::newRow("errno passed on") << quint32(ELOOP) << QStringLiteral("*");
    }
    void systemErrorText()
    {
        QFETCH(quint32, code);
        QFETCH(QString, expected);
        const QString text = SystemErrorText(code);
        if (expected == QStringLiteral("*")) {
            // More than two characters means there is something besides the closing CR LF; the
            // single line feed checked below makes it one line.
            QVERIFY(text.size() > 2);
            QVERIFY(text.endsWith(QStringLiteral("\r\n")));
            QCOMPARE(text.count(QLatin1Char('\n')), 1);
        } else {
            QCOMPARE(text, expected);
        }
    }

    // Every number our layers turn an errno into has a text.
    void mappedErrnosHaveTexts()
    {
        const int errnos[] = {ENOENT, ENOTDIR, EMFILE, EACCES, ENOMEM, EBUSY, EINVAL, EPIPE, ENOSPC,
                              EEXIST, ENAMETOOLONG, EIO, ESRCH};
        for (int err : errnos) {
            const quint32 code = platform::windowsErrorFromErrno(err);
            QVERIFY2(!SystemErrorText(code).isEmpty(), qPrintable(QString::number(err)));
        }
        QCOMPARE(platform::windowsErrorFromErrno(EIO), quint32(platform::kErrorIoDevice));
        // Zero stays zero, so success does not turn into an error code.
        QCOMPARE(platform::windowsErrorFromErrno(0), quint32(0));
    }

    // The %NAME% part of the path is expanded from the environment, and the id is then looked up
    // in the XML file. Unknown id, missing file and unset variable all end in an empty string, not
    // an exception.
    void messageFromModule()
    {
        TempProgramFolder folder;
        QFile file(folder.data() + QStringLiteral("/XoqRussiaMessages.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<messages><message id=\"0x40007101\">Пельмаро</message></messages>");
        // Closing flushes the buffered bytes, which the lookup needs to find when it opens the
        // file by name.
        file.close();
        qputenv("PELMARO_TEST_COMMON", QFile::encodeName(folder.data()));
        QCOMPARE(MessageFromModule(QStringLiteral("%PELMARO_TEST_COMMON%/XoqRussiaMessages.xml"), 0x40007101),
                 QStringLiteral("Пельмаро"));
        QCOMPARE(MessageFromModule(QStringLiteral("%PELMARO_TEST_COMMON%/XoqRussiaMessages.xml"), 0x40000201), QString());
        QCOMPARE(MessageFromModule(QStringLiteral("%PELMARO_TEST_COMMON%/missing.xml"), 0x40007101), QString());
        qunsetenv("PELMARO_TEST_COMMON");
        // Same path and id as the successful call, so the unset variable alone makes the
        // difference.
        QCOMPARE(MessageFromModule(QStringLiteral("%PELMARO_TEST_COMMON%/XoqRussiaMessages.xml"), 0x40007101), QString());
    }

    void createGlobalMutex()
    {
        // Created before the first mutex call, because the lock files are expected inside this
        // folder.
        TempProgramFolder folder;
        const QString name = QStringLiteral("Global\\{9B2E5C1A-77F0-4D1B-A3C6-5E0D8F3B2A94}");
        QCOMPARE(CreateGlobalMutex(name), quint32(0));
        // Backslash and braces each become an underscore, so the backslash and opening brace after
        // Global give two in a row.
        QVERIFY(QFile::exists(folder.data() + QStringLiteral("/Global__9B2E5C1A-77F0-4D1B-A3C6-5E0D8F3B2A94_.lock")));
        // Asking again for a name this process already holds reports 183, the "already exists"
        // code.
        QCOMPARE(CreateGlobalMutex(name), quint32(183));
        // With the folder gone there is nowhere to put a lock file, so even an unused name fails,
        // with code 3.
        QVERIFY(QDir(folder.data()).removeRecursively());
        QCOMPARE(CreateGlobalMutex(QStringLiteral("other")), quint32(3));
    }
};

// Runs on a QCoreApplication, so no display is needed. The include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEventWriter)
#include "tst_EventWriter.moc"
