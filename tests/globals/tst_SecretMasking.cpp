/*
 * Checks that secrets turn into *** in text bound for the log, either because they follow a known
 * parameter name or because their value was registered beforehand. The registration runs once,
 * ahead of the tests, and its state is shared: the value-based rows and the event test fail
 * without it. The table calls MaskSecrets directly, while the event test goes through
 * WriteEventLog and reads back what a capturing sink received.
 */
#include "globals/EventWriter.h"
#include "globals/SecretMasking.h"

#include "support/CapturingEventSink.h"

#include <QTest>

class TestSecretMasking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        HideSecretInLogs(QStringLiteral("7D3A-key-42"));
        HideSecretInLogs(QStringLiteral("pa55 wörd&x"));
        HideSecretInLogs(QStringLiteral("abc")); // too short to hide by its value
    }

    void masked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("query") << "https://h/s?xoqn=077&xoqk=ANY&pver=1" << "https://h/s?xoqn=077&xoqk=***&pver=1";
        QTest::newRow("project query") << "authKey=K&expertLogin=l&expertPassword=p%20w&projectId=1"
                                       << "authKey=***&expertLogin=l&expertPassword=***&projectId=1";
        // An empty value gets no ***, so the log still shows that nothing was sent.
        QTest::newRow("empty values stay") << "&authKey=&expertPassword=&x=1" << "&authKey=&expertPassword=&x=1";
        QTest::newRow("attribute") << "<r XOQK = \"a b\" n=\"1\"/>" << "<r XOQK = \"***\" n=\"1\"/>";
        QTest::newRow("in a page") << "<a href=\"/x?xoqk=K1\">go</a> xoqk=K2 end" << "<a href=\"/x?xoqk=***\">go</a> xoqk=*** end";
        // The name has to match as a whole; a letter before or after it makes another parameter.
        QTest::newRow("longer names are others") << "myxoqk=1&xoqkey=2" << "myxoqk=1&xoqkey=2";
        QTest::newRow("a named secret anywhere") << "key 7D3A-key-42 refused" << "key *** refused";
        // A space can be encoded as + or as %20, and both forms of the registered value have to be
        // found.
        QTest::newRow("URL-encoded") << "p=pa55+w%C3%B6rd%26x q=pa55%20w%C3%B6rd%26x" << "p=*** q=***";
        QTest::newRow("XML-escaped") << "<m>pa55 wörd&amp;x</m>" << "<m>***</m>";
        QTest::newRow("short secret left") << "abc" << "abc";
        QTest::newRow("nothing secret") << "ошибка = нет ответа" << "ошибка = нет ответа";
    }
    void masked()
    {
        QFETCH(QString, text);
        QTEST(MaskSecrets(text), "masked");
    }

    // Every event string is masked on its way to the log.
    void eventsMasked()
    {
        CapturingEventSink sink;
        WriteEventLog(QStringLiteral("Pelmaro"), 1, 2, 3, {QStringLiteral("a 7D3A-key-42"), QStringLiteral("?xoqk=Z")});
        QCOMPARE(sink.events().value(0).strings, QStringList({"a ***", "?xoqk=***"}));
    }
};

QTEST_MAIN(TestSecretMasking)
#include "tst_SecretMasking.moc"
