/*
 * Exercises the event writers, the logged file copy and the number, date and rich text conversions
 * without opening a window. Each case that looks at the log creates a CapturingEventSink before
 * the call and reads its events afterwards. Slots with a _data partner run once per row of the
 * table it fills. The cases share the run state behind CurrentUser(), Workstation() and Session(),
 * so errorEventBeforeLogin has to stay the first slot: Qt Test runs the slots in the order they
 * are declared.
 */
#include "carnet/CommonCarnet.h"

#include "globals/EventWriter.h"
#include "platform/EventLog.h"
#include "platform/RtfReader.h"

#include "support/CapturingEventSink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// An event log that cannot be written to: write leaves with an exception. writersNeverRaise
// installs it to see whether the exception stays inside the writers.
class ThrowingSink : public platform::EventSink
{
public:
    void write(const platform::Event &) override { throw std::runtime_error("sink broken"); }
};

// A failed QVERIFY returns from this helper and not from its caller: the case is marked as failed,
// but its remaining lines still run. The data is complete on disk once f goes out of scope, so
// callers can read or copy the file at once.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened gives an empty array, just as an empty file does. Comparing the
// result with non-empty content therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCommonCarnet : public QObject
{
    Q_OBJECT

    TSession session_; // one run of the program for every case, in the order they run

private slots:
    // Runs first, while the run state still holds its initial values.
    void errorEventBeforeLogin()
    {
        // These are the values before any login or identity file. The name matters further down,
        // because it is what stands in brackets in front of the place in the error event.
        QCOMPARE(CurrentUser().name, QStringLiteral("unknown"));
        QCOMPARE(CurrentUser().id, -1);
        QCOMPARE(Workstation().xoqn, QStringLiteral("unknown"));
        QCOMPARE(Session().ReferMin, 1u);
        QCOMPARE(Session().ReferMax, 9999u);
        QVERIFY(Workstation().usersOld);
        QVERIFY(!Session().NeedTerminate);

        CapturingEventSink sink;
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.LoadAll"), QStringLiteral("сбой"));
        const auto events = sink.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].source, QStringLiteral("Pelmaro"));
        QCOMPARE(events[0].type, EVENTLOG_ERROR_TYPE);
        QCOMPARE(events[0].category, quint16(7));
        QCOMPARE(events[0].id, 0x40000103u);
        // The user name in square brackets is put directly before the place, without a blank, and
        // the message is the second string.
        QCOMPARE(events[0].strings,
                 QStringList({QStringLiteral("[unknown]DataModuleCarnet.TDM.LoadAll"), QStringLiteral("сбой")}));
    }

    void errorEventNamesTheUser()
    {
        CapturingEventSink sink;
        // The name is put back before anything is compared. A failing QCOMPARE returns from the
        // slot, and the changed name would then stay in the shared run state for the cases after
        // it.
        const QString saved = CurrentUser().name;
        CurrentUser().name = QStringLiteral("Иванов");
        WriteErrorEvent(QStringLiteral("ListForm.TfList.aDeleteExecute"), QString());
        CurrentUser().name = saved;
        // value(0) gives a default event when none was written, so the comparison fails instead of
        // indexing an empty list. The empty message has to stay as a second string and not be
        // dropped.
        QCOMPARE(sink.events().value(0).strings,
                 QStringList({QStringLiteral("[Иванов]ListForm.TfList.aDeleteExecute"), QString()}));
    }

    // WriteEvent passes its strings on unchanged, with no user name added as WriteErrorEvent does.
    // An empty list stays empty. The plain numbers 4 and 8 pin the values of the two type
    // constants.
    void writeEvent()
    {
        CapturingEventSink sink;
        WriteEvent(EVENTLOG_INFORMATION_TYPE, 7, 0x40000201, {});
        WriteEvent(EVENTLOG_AUDIT_SUCCESS, 7, 0x40007212, {QStringLiteral("unknown"), QStringLiteral("Петров")});
        const auto events = sink.events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].type, quint16(4));
        QCOMPARE(events[0].strings, QStringList());
        QCOMPARE(events[1].type, quint16(8));
        QCOMPARE(events[1].id, 0x40007212u);
        QCOMPARE(events[1].strings.size(), 2);
    }

    void writersNeverRaise()
    {
        // The sink is shared by the whole process, so the previous one is kept and installed again
        // for the later cases. Nothing is compared here: the case passes when both calls return.
        const auto previous = platform::eventSink();
        platform::setEventSink(std::make_shared<ThrowingSink>());
        WriteEvent(EVENTLOG_ERROR_TYPE, 2, 0x40000812, {QStringLiteral("a")});
        WriteErrorEvent(QStringLiteral("x"), QStringLiteral("y"));
        platform::setEventSink(previous);
    }

    // A name2 of "*" means that the copy keeps the source name, and another text is the new name.
    // Both forms run with and without a file already standing at the target.
    void copyFileLogged_data()
    {
        QTest::addColumn<QString>("name2");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("same name") << QStringLiteral("*") << QStringLiteral("Dozazi.sqb") << false;
        QTest::newRow("same name over an existing file") << QStringLiteral("*") << QStringLiteral("Dozazi.sqb") << true;
        QTest::newRow("other name") << QStringLiteral("temp.sqb") << QStringLiteral("temp.sqb") << false;
        QTest::newRow("other name over an existing file") << QStringLiteral("temp.sqb") << QStringLiteral("temp.sqb") << true;
    }
    void copyFileLogged()
    {
        QFETCH(QString, name2);
        QFETCH(QString, targetName);
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("from"));
        QDir(dir.path()).mkpath(QStringLiteral("архив"));
        const QString from = dir.path() + QStringLiteral("/from");
        const QString to = dir.path() + QStringLiteral("/архив");
        // The length 16 is given because the text ends in a zero byte that belongs to the content.
        // With the 100000 bytes behind it the source has 100016 bytes, and a copy that stopped at
        // the zero byte would keep just 15.
        const QByteArray content = QByteArray("SQLite format 3\0", 16) + QByteArray(100000, '\x5a');
        writeFile(from + QStringLiteral("/Dozazi.sqb"), content);
        // The old target has 300000 bytes, more than the 100016 that replace them. A copy that
        // wrote over it without cutting it to length would leave a tail, and the content
        // comparison would fail.
        if (targetExists)
            writeFile(to + QLatin1Char('/') + targetName, QByteArray(300000, 'o'));

        CapturingEventSink sink;
        // CopyFileLogged returns 0 for success and a system error code otherwise, as the failure
        // case shows.
        QCOMPARE(CopyFileLogged(from, QStringLiteral("Dozazi.sqb"), to, name2), 0u);
        QCOMPARE(readFile(to + QLatin1Char('/') + targetName), content);
        QCOMPARE(readFile(from + QStringLiteral("/Dozazi.sqb")), content);
        // Nothing but the copy is left in the target folder.
        QCOMPARE(QDir(to).entryList(QDir::Files | QDir::Hidden), QStringList({targetName}));

        const auto events = sink.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_SUCCESS);
        QCOMPARE(events[0].category, quint16(2));
        QCOMPARE(events[0].id, 0x40000101u);
        QCOMPARE(events[0].strings,
                 QStringList({QStringLiteral("копирование файла ") + from + QStringLiteral("/Dozazi.sqb в ") + to
                              + QLatin1Char('/') + targetName + QStringLiteral(" завершено")}));
    }

    // A missing file in an existing folder gives 2, and a missing folder gives 3 whether it is on
    // the source or the target side.
    void copyFileLoggedFailure_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder2");
        QTest::addColumn<quint32>("code");
        QTest::newRow("no source file") << QStringLiteral("from") << QStringLiteral("missing.sqb") << QStringLiteral("to") << 2u;
        QTest::newRow("no source folder") << QStringLiteral("nowhere") << QStringLiteral("Dozazi.sqb") << QStringLiteral("to") << 3u;
        QTest::newRow("no target folder") << QStringLiteral("from") << QStringLiteral("Dozazi.sqb") << QStringLiteral("nowhere") << 3u;
    }
    void copyFileLoggedFailure()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, folder2);
        QFETCH(quint32, code);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("from"));
        QDir(dir.path()).mkpath(QStringLiteral("to"));
        writeFile(dir.path() + QStringLiteral("/from/Dozazi.sqb"), "data");
        const QString source = dir.path() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        // The copy is asked for with "*", so the target path ends in the source name. The same
        // path is expected in the event.
        const QString target = dir.path() + QLatin1Char('/') + folder2 + QLatin1Char('/') + name;

        CapturingEventSink sink;
        QCOMPARE(CopyFileLogged(dir.path() + QLatin1Char('/') + folder, name, dir.path() + QLatin1Char('/') + folder2,
                                QStringLiteral("*")),
                 code);
        QVERIFY(!QFile::exists(target));
        const auto events = sink.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_ERROR_TYPE);
        QCOMPARE(events[0].category, quint16(2));
        QCOMPARE(events[0].id, 0x40000812u);
        QCOMPARE(events[0].strings, QStringList({source, target, SystemErrorText(code)}));
        // The expected string above comes from the same function as the logged one, so two empty
        // texts would match. This line rules that out.
        QVERIFY(!SystemErrorText(code).isEmpty());
    }

    // The number is RU, the chamber, the last two digits of the year and the last four digits of
    // the serial, joined by slashes. Serial 7 is padded to 0007, 12345 is cut to 2345, and the
    // year 2009 gives 09. The chamber is taken as it is, whatever its length.
    void makeFullNumber_data()
    {
        QTest::addColumn<QString>("chamber");
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << QStringLiteral("123") << 7u << QDate(2024, 3, 1) << QStringLiteral("RU/123/24/0007");
        QTest::newRow("last four digits") << QStringLiteral("123") << 12345u << QDate(2024, 12, 31) << QStringLiteral("RU/123/24/2345");
        QTest::newRow("four digits") << QStringLiteral("77") << 9999u << QDate(2009, 1, 1) << QStringLiteral("RU/77/09/9999");
        QTest::newRow("zero") << QStringLiteral("77") << 0u << QDate(2000, 6, 1) << QStringLiteral("RU/77/00/0000");
        // The largest quint32 does not fit a signed 32-bit number. Its last four digits are 7295,
        // while a detour through int would turn the serial into -1.
        QTest::newRow("largest serial") << QStringLiteral("77") << 4294967295u << QDate(2031, 6, 1) << QStringLiteral("RU/77/31/7295");
    }
    void makeFullNumber()
    {
        QFETCH(QString, chamber);
        QFETCH(quint32, serial);
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        QCOMPARE(MakeFullNumber(chamber, serial, date), expected);
    }

    // The two arguments are not treated alike. When the first is no day the result is 0, even if
    // the second is a good one; when the second is no day the first is returned. Otherwise the
    // larger day number wins.
    void maxDate_data()
    {
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<qint32>("expected");
        const QVariant null;
        // A null that still carries the type int. Converted carelessly it would read as day 0, and
        // the row using it would give 45000 instead of the expected 0.
        const QVariant typedNull(QMetaType::fromType<int>());
        QTest::newRow("null first") << null << QVariant(45000) << 0;
        QTest::newRow("typed null first") << typedNull << QVariant(45000) << 0;
        QTest::newRow("both null") << null << null << 0;
        QTest::newRow("first not a day") << QVariant(QStringLiteral("abc")) << QVariant(1) << 0;
        QTest::newRow("null second") << QVariant(45000) << null << 45000;
        QTest::newRow("second not a day") << QVariant(45000) << QVariant(QStringLiteral("x")) << 45000;
        QTest::newRow("first larger") << QVariant(45000) << QVariant(44000) << 45000;
        QTest::newRow("second larger") << QVariant(44000) << QVariant(45000) << 45000;
        // The part after the point is cut off and not rounded: 45000.75 counts as 45000 and
        // 44999.9 as 44999. Rounding would give 45001 and 45000.
        QTest::newRow("fractions are times") << QVariant(45000.75) << QVariant(44999.9) << 45000;
        QTest::newRow("dates") << QVariant(QDate(2023, 3, 15)) << QVariant(QDate(2023, 3, 14)) << 45000;
        // One minute before midnight still belongs to its own day, 45000, the same number as the
        // plain date 15.03.2023 in the row above.
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2023, 3, 15), QTime(23, 59))) << QVariant(1) << 45000;
        QTest::newRow("number text") << QVariant(QStringLiteral("45000")) << QVariant(QStringLiteral("45001")) << 45001;
        QTest::newRow("date text") << QVariant(QStringLiteral("15.03.2023")) << QVariant(0) << 45000;
        QTest::newRow("not finite") << QVariant(qInf()) << QVariant(1) << 0;
        // 1e12 does not fit the 32-bit result, so it counts as no day at all, like the infinite
        // value, and the second argument is not looked at.
        QTest::newRow("too large") << QVariant(1e12) << QVariant(1) << 0;
        // A null second argument is left out of the comparison. Were it taken as 0, the larger of
        // -5 and 0 would be 0 and not -5.
        QTest::newRow("first below epoch") << QVariant(-5) << null << -5;
    }
    void maxDate()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(qint32, expected);
        QCOMPARE(MaxDate(first, second), expected);
    }

    // RTF gives font sizes in half points, so size 9 has to appear as fs18. Braces are control
    // characters in RTF and must be escaped to come back as {1}. The line break goes in as CR LF
    // and is read back as a single LF. Empty text must still give a document that reads back as
    // empty.
    void textToRich()
    {
        const QString text = QStringLiteral("Камера фотографическая\r\nCamera {1}");
        const QByteArray rtf = TextToRich(text, 9);
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QVERIFY(rtf.contains("Arial"));
        QVERIFY(rtf.contains("\\fs18"));
        QCOMPARE(platform::rtfToPlainText(rtf), QStringLiteral("Камера фотографическая\nCamera {1}"));
        QCOMPARE(platform::rtfToPlainText(TextToRich(QString(), 9)), QString());
    }

    void aboutText()
    {
        // The text ends in LF followed by CR, the reverse of the usual order, so code that appends
        // to it or splits it has to expect that.
        QVERIFY(Session().AboutText.startsWith(QStringLiteral("Программа редактирования и печати ")));
        QVERIFY(Session().AboutText.endsWith(QStringLiteral("\n\r")));
    }
};

// This main creates a QCoreApplication without a user interface, so a case added here cannot use
// widgets. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestCommonCarnet)
#include "tst_CommonCarnet.moc"
