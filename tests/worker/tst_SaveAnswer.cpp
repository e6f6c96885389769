#include "worker/SaveAnswer.h"

#include "platform/Exception.h"

#include <QTest>

class TestSaveAnswer : public QObject
{
    Q_OBJECT

private slots:
    // The status of the server's word; an answer without one, no XML, or 16 MB (the most the
    // worker takes) of empty elements whose DOM would be a gigabyte is refused with its message.
    void status_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status"); // empty: refused with this message
        QTest::addColumn<QString>("refusal");
        QTest::newRow("accepted") << QByteArray("<answer><status> 0 </status><cert id=\"1\"/></answer>") << "0"
                                  << QString();
        QTest::newRow("no status") << QByteArray("<answer><cert/></answer>") << QString()
                                   << "В ответе сервера нет узла status";
        QTest::newRow("no XML") << QByteArray("status: 0") << QString() << "Ответ сервера на save: ";
        QTest::newRow("16 MB of empty elements")
            << "<answer><status>1</status>" + QByteArray("<a/>").repeated(4 * 1024 * 1024 - 10) + "</answer>"
            << QString() << "Ответ сервера на save: Документ XML в прочитанном виде больше допустимого размера (128 МБ)";
    }
    void status()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(QString, refusal);
        QVERIFY(answer.size() <= 16 * 1024 * 1024);
        try {
            QCOMPARE(SaveAnswerStatus(QString::fromUtf8(answer)), status);
            QVERIFY(refusal.isEmpty());
        } catch (const platform::Exception &e) {
            QVERIFY2(!refusal.isEmpty() && e.message().startsWith(refusal), qPrintable(e.message()));
        }
    }
};

QTEST_MAIN(TestSaveAnswer)
#include "tst_SaveAnswer.moc"
