#include "platform/EventLog.h"

#include "support/CapturingEventSink.h"

#include <QTest>
#include <QThread>

#include <stdexcept>
#include <syslog.h>

namespace {

class ThrowingSink : public platform::EventSink
{
public:
    void write(const platform::Event &) override { throw std::runtime_error("sink broken"); }
};

platform::Event sampleEvent(QStringList strings)
{
    platform::Event event;
    event.source = QStringLiteral("Pelmaro");
    event.type = platform::EventError;
    event.category = 7;
    event.id = 0x40000103;
    event.strings = std::move(strings);
    event.user = QStringLiteral("clerk");
    return event;
}

} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void eventReachesInstalledSink()
    {
        CapturingEventSink sink;
        platform::writeEvent(sampleEvent({QStringLiteral("[unknown]Dozazi"), QStringLiteral("ошибка")}));
        const auto events = sink.events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].source, QStringLiteral("Pelmaro"));
        QCOMPARE(events[0].type, quint16(platform::EventError));
        QCOMPARE(events[0].category, quint16(7));
        QCOMPARE(events[0].id, quint32(0x40000103));
        QCOMPARE(events[0].strings, QStringList({QStringLiteral("[unknown]Dozazi"), QStringLiteral("ошибка")}));
        QCOMPARE(events[0].user, QStringLiteral("clerk"));
    }

    void sinksNestAndRestore()
    {
        QVERIFY(!platform::eventSink());
        {
            CapturingEventSink outer;
            {
                CapturingEventSink inner;
                platform::writeEvent(sampleEvent({}));
                QCOMPARE(inner.events().size(), 1);
            }
            platform::writeEvent(sampleEvent({}));
            QCOMPARE(outer.events().size(), 1);
        }
        QVERIFY(!platform::eventSink()); // back to syslog
    }

    void failingSinkIsSwallowed()
    {
        platform::setEventSink(std::make_shared<ThrowingSink>());
        platform::writeEvent(sampleEvent({QStringLiteral("x")}));
        platform::setEventSink(nullptr);
        // The syslog sink must cope with any event, also without strings or source.
        platform::writeEvent(platform::Event{});
        platform::writeEvent(sampleEvent({QStringLiteral("100% \"%s%n\"")}));
    }

    void concurrentWritersLoseNothing()
    {
        CapturingEventSink sink;
        constexpr int threads = 8, perThread = 200;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t)
            workers.append(QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    platform::writeEvent(sampleEvent({QString::number(t), QString::number(i)}));
            }));
        for (QThread *w : workers)
            w->start();
        for (QThread *w : workers) {
            QVERIFY(w->wait(30000));
            delete w;
        }
        QCOMPARE(sink.events().size(), threads * perThread);
    }

    void syslogText_data()
    {
        QTest::addColumn<quint16>("category");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no strings, no text") << quint16(7) << quint32(0x40000201) << QStringList() << QString()
                                             << QStringLiteral("[7] 0x40000201: ");
        QTest::newRow("strings and text")
            << quint16(2) << quint32(0x40000812)
            << QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("Отказано в доступе.\r\n")})
            << QStringLiteral("Ошибка копирования файла")
            << QStringLiteral("[2] 0x40000812: a.txt | b.txt | Отказано в доступе.\r\n — Ошибка копирования файла");
        QTest::newRow("small id padded") << quint16(0) << quint32(0x1F) << QStringList({QString()}) << QString()
                                         << QStringLiteral("[0] 0x0000001f: ");
    }
    void syslogText()
    {
        QFETCH(quint16, category);
        QFETCH(quint32, id);
        QFETCH(QStringList, strings);
        QFETCH(QString, catalogue);
        QFETCH(QString, expected);
        platform::Event event = sampleEvent(strings);
        event.category = category;
        event.id = id;
        QCOMPARE(platform::syslogText(event, catalogue), expected);
    }

    // A text longer than one datagram to the log holds would lose the event whole: it is cut at a
    // character's end, and says so.
    void longTextIsCut_data()
    {
        QTest::addColumn<QString>("string");
        QTest::addColumn<bool>("cut");
        QTest::newRow("300 KB of Cyrillic") << QString(150000, QChar(0x0436)) << true;
        QTest::newRow("four-byte characters at the cut")
            << QString(20001, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10000) << true;
        QTest::newRow("just within") << QString(platform::kMaxSyslogTextBytes - 16, QLatin1Char('x')) << false;
    }
    void longTextIsCut()
    {
        QFETCH(QString, string);
        QFETCH(bool, cut);
        const platform::Event event = sampleEvent({string});
        const QString text = platform::syslogText(event, QString());
        const QByteArray utf8 = text.toUtf8();
        QVERIFY(utf8.size() <= platform::kMaxSyslogTextBytes);
        QCOMPARE(QString::fromUtf8(utf8), text); // whole characters only
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        QVERIFY(text.startsWith(QStringLiteral("[") + QString::number(event.category) + QStringLiteral("] 0x")));
        const QString full = QStringLiteral("[%1] 0x%2: ").arg(event.category).arg(event.id, 8, 16, QLatin1Char('0')) + string;
        QCOMPARE(text.contains(QStringLiteral("[текст события сокращён: 32768 байт из %1]").arg(full.toUtf8().size())), cut);
        if (!cut)
            QCOMPARE(text, full);
    }

    void syslogPriority_data()
    {
        QTest::addColumn<quint16>("type");
        QTest::addColumn<int>("priority");
        QTest::newRow("success") << quint16(0) << int(LOG_INFO);
        QTest::newRow("error") << quint16(1) << int(LOG_ERR);
        QTest::newRow("warning") << quint16(2) << int(LOG_WARNING);
        QTest::newRow("information") << quint16(4) << int(LOG_INFO);
        QTest::newRow("audit success") << quint16(8) << int(LOG_NOTICE);
        QTest::newRow("audit failure") << quint16(16) << int(LOG_WARNING);
        QTest::newRow("unknown") << quint16(3) << int(LOG_INFO);
    }
    void syslogPriority()
    {
        QFETCH(quint16, type);
        QFETCH(int, priority);
        QCOMPARE(platform::syslogPriority(type), LOG_USER | priority);
    }
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_EventLog.moc"
