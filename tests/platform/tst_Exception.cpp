#include "platform/Exception.h"

#include <QTest>

// Declared outside namespace platform, as the system's units do.
PELMARO_EXCEPTION(ETestError, platform::Exception);
PELMARO_EXCEPTION(ETestDerived, ETestError);

class TestException : public QObject
{
    Q_OBJECT
private slots:
    void messageSurvivesAndConvertsToUtf8()
    {
        try {
            throw ETestDerived(QStringLiteral("Сбой"));
        } catch (const ETestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Сбой"));
            QCOMPARE(QByteArray(e.what()), QStringLiteral("Сбой").toUtf8());
            return;
        }
        QFAIL("not caught as its base");
    }
};

QTEST_GUILESS_MAIN(TestException)
#include "tst_Exception.moc"
