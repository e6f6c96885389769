/*
 * Sends a throwing receiver one direct and one posted event, and checks that the application
 * object catches both exceptions and logs each with the receiver's class name and the exception
 * text.
 */
#include "carnet/DozaziApplication.h"
#include "carnet/Session.h"

#include "support/CapturingEventSink.h"

#include <QEvent>
#include <QTest>

namespace {

class Throwing : public QObject
{
    Q_OBJECT
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("сбой обработчика");
        return QObject::event(e);
    }
};

} // namespace

class TestDozaziApplication : public QObject
{
    Q_OBJECT

    TSession session_; // the user the error events name
private slots:
    void exceptionsLeavingAHandlerAreLoggedAndStop()
    {
        CapturingEventSink events;
        Throwing receiver;
        QEvent sent(QEvent::User);
        // The caught exception makes the event count as not handled, hence false.
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &sent));
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        // The posted event is delivered only here, so the second exception comes out of queue
        // processing.
        QCoreApplication::processEvents();
        const auto written = events.eventsWithId(0x40000103);
        QCOMPARE(written.size(), 2);
        for (const auto &e : written) {
            QVERIFY(e.strings.value(0).endsWith(QStringLiteral("MainForm.TfMain._Exception")));
            QCOMPARE(e.strings.value(1), QStringLiteral("Throwing == сбой обработчика"));
        }
    }
};

// The application object under test is the program's own, not the one QTEST_MAIN would make.
int main(int argc, char **argv)
{
    // Must exist before the tests run, since Qt delivers events through the one application
    // object.
    DozaziApplication app(argc, argv);
    TestDozaziApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DozaziApplication.moc"
