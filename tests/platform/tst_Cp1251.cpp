/*
 * Checks the conversion between QString and code page 1251 bytes: fixed pairs of text and bytes in
 * both directions, then the 256 byte values, then characters the code page lacks. Qt Test runs
 * roundTrip once for each row that roundTrip_data adds.
 */
#include "platform/Cp1251.h"

#include <QTest>

class TestCp1251 : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("RU/77/26") << QByteArray("RU/77/26");
        QTest::newRow("cyrillic") << QStringLiteral("Аяё№") << QByteArray("\xC0\xFF\xB8\xB9");
        QTest::newRow("euro and quotes") << QStringLiteral("€«»—") << QByteArray("\x88\xAB\xBB\x97");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(platform::toCp1251(text), bytes);
        QCOMPARE(platform::fromCp1251(bytes), text);
    }
    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // Going from bytes to text and back shows up two byte values that decode to the same
        // character, since one of them would come back changed.
        QCOMPARE(platform::toCp1251(platform::fromCp1251(all)), all);
    }
    void outsideBecomesQuestionMark()
    {
        // A CJK character and a character outside the basic plane each become one "?".
        QCOMPARE(platform::toCp1251(QStringLiteral("a中b") + QString::fromUcs4(U"\U0001F600")), QByteArray("a?b?"));
        QVERIFY(!platform::representableInCp1251(QStringLiteral("é")));
        QVERIFY(platform::representableInCp1251(QStringLiteral("Привет?")));
    }
};

QTEST_GUILESS_MAIN(TestCp1251)
#include "tst_Cp1251.moc"
