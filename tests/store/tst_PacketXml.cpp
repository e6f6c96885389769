/*
 * Compares what TPacketXml writes for texts, numbers and dates with what Qt or the program's own
 * date conversion makes of the same value. The expected results are mostly computed at run time by
 * writerForm, localeForm and DayNumberToDate, not written out by hand. Qt Test calls each function
 * once for every row of the function of the same name ending in _data. Each value gets a new
 * TPacketXml, so bytes() holds the output for that value alone.
 */
#include "store/PacketXml.h"

#include "globals/DayNumbers.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"

#include <QLocale>
#include <QRandomGenerator64>
#include <QXmlStreamWriter>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// What Qt's writer makes of the value of an attribute, in UTF-8.
QByteArray writerForm(const QString &value)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("e"));
    xml.writeAttribute(QStringLiteral("a"), value);
    xml.writeEndElement();
    const QByteArray bytes = text.toUtf8();
    // The value lies between the first and the last quote. That holds because the element has a
    // single attribute and the writer escapes quotes inside the value. For the value x the first
    // quote is at index 5, so from is 6, the last quote is at 7 and one byte is taken.
    const qsizetype from = bytes.indexOf('"') + 1;
    return bytes.mid(from, bytes.lastIndexOf('"') - from);
}

// The expected text of a number in the system locale, so its decimal separator is that of the
// machine the test runs on.
QByteArray localeForm(double value)
{
    QLocale locale = QLocale::system();
    // Without this option a locale may group digits, and 100000 would come out with a separator
    // inside it.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15).toUtf8();
}

} // namespace

class TestPacketXml : public QObject
{
    Q_OBJECT

private slots:
    // Each text written as Qt's XML writer writes it, from UTF-16, from UTF-8 and (where the code
    // page holds it) from code page 1251.
    void escapingAsTheWriter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QString("Москва, ул. Тверская");
        QTest::newRow("markup") << QString("a & b < c > d \"e\" 'f'");
        QTest::newRow("line breaks and tab") << QString("a\tb\nc\r\nd");
        // The literal is split before b because b is a hex digit and would be read as part of the
        // escape \x1f. The zero character is added as a QChar because a C string ends at its first
        // zero byte.
        QTest::newRow("other controls") << QString("a\x01\x0b\x0c\x1f" "b") + QChar(0) + QString("c");
        QTest::newRow("non-characters") << QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xFFFD) + QString("b");
        // Both characters take two UTF-16 units and four UTF-8 bytes, so the two input forms are
        // cut up differently. U+10FFFF is the highest code point there is.
        QTest::newRow("beyond the BMP") << QString::fromUcs4(U"x\U0001F600y\U0010FFFF");
        QTest::newRow("entity in text") << QString("&#xA;&amp;");
        // A high half followed by an ordinary letter, and a low half at the very end of the text.
        QTest::newRow("lone surrogates") << QString("a") + QChar(0xD800) + QString("b") + QChar(0xDC00);
    }

    void escapingAsTheWriter()
    {
        QFETCH(QString, text);
        const QByteArray expected = writerForm(text);
        TPacketXml fromUtf16;
        fromUtf16.escaped(text);
        QCOMPARE(fromUtf16.bytes(), expected);
        const QByteArray utf8 = text.toUtf8();
        // escapedUtf8 is only given bytes that pass this test. The test itself is checked by
        // validUtf8 below.
        if (TPacketXml::isValidUtf8(utf8.constData(), std::size_t(utf8.size()))) {
            TPacketXml fromUtf8;
            fromUtf8.escapedUtf8(utf8.constData(), std::size_t(utf8.size()));
            QCOMPARE(fromUtf8.bytes(), expected);
        }
    }

    void cp1251AsTheWriter()
    {
        // All 256 byte values in one text, control bytes and zero included. The expected form
        // decodes them to UTF-16 first and then lets Qt's writer escape the result.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        TPacketXml xml;
        xml.escapedCp1251(all.constData(), std::size_t(all.size()));
        QCOMPARE(xml.bytes(), writerForm(platform::fromCp1251(all)));
    }

    void validUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("abc") << true;
        QTest::newRow("cyrillic") << QString("Ёж").toUtf8() << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("highest") << QByteArray("\xf4\x8f\xbf\xbf") << true;
        // These bytes would decode to U+110000, one past the highest code point in the row above.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        // Decodes to 0x2F, a slash, which must be written as one byte. The next row spreads the
        // same value over three bytes.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three") << QByteArray("\xe0\x80\xaf") << false;
        // Would decode to U+D800, a surrogate, which UTF-8 may not hold.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        // The byte D0 opens a two-byte sequence, but the data ends there.
        QTest::newRow("cut short") << QByteArray("a\xd0") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("code page 1251") << QByteArray("\xc0\xe1") << false;
    }

    void validUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(TPacketXml::isValidUtf8(bytes.constData(), std::size_t(bytes.size())), valid);
    }

    // The general form with 15 digits as the locale writes it, also where its rounding of a tie
    // differs from to_chars and for -0.
    void numbersAsTheLocale()
    {
        // The fixed values sit on the edges of the format. 33.90948486328125 is exact in binary
        // and has 16 significant digits, so cutting it to 15 is a true tie between an ending of
        // 812 and one of 813. 1e14 is still written out while 1e15 takes an exponent, and so it is
        // with 1e-4 and 1e-5. 999999999999999.9 rounds up to 1e15 and so crosses that edge.
        QList<double> values = {0.0,
                                -0.0,
                                1,
                                -1.5,
                                2.5,
                                1000.25,
                                0.1 + 0.2,
                                33.90948486328125,
                                -33.90948486328125,
                                0.9183502197265625,
                                100000,
                                1200000,
                                1e14,
                                1e15,
                                999999999999999.9,
                                1e21,
                                1e-4,
                                1e-5,
                                123456789012345680.0,
                                5e-324,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
        // The fixed seed gives the same numbers on every run, so a failure can be repeated.
        QRandomGenerator64 random(29);
        for (int i = 0; i < 20000; ++i) {
            // Random bits read as a double reach the whole range of exponents. Patterns that give
            // infinity or NaN are dropped.
            const quint64 bits = random.generate();
            double any = 0;
            std::memcpy(&any, &bits, sizeof any);
            if (std::isfinite(any))
                values << any;
            // Decimal fractions: a whole number below 100000000 divided by a power of ten from 0
            // to 11.
            values << double(random.bounded(100000000)) / std::pow(10.0, double(random.bounded(12)));
            // Binary fractions: a whole number below 1000000 scaled by a power of two from -40 to
            // 39. Such values are exact, which is where ties in rounding can occur.
            values << std::ldexp(double(random.bounded(1000000)), int(random.bounded(80)) - 40);
        }
        for (const double value : values) {
            TPacketXml xml;
            xml.number(value);
            // On failure the value is shown with 17 digits, enough to identify the double exactly.
            QVERIFY2(xml.bytes() == localeForm(value),
                     qPrintable(QStringLiteral("%1: %2 instead of %3")
                                    .arg(value, 0, 'g', 17)
                                    .arg(QString::fromUtf8(xml.bytes()), QString::fromUtf8(localeForm(value)))));
        }
    }

    void datesAsTheCalendar()
    {
        for (const qint64 day : {0LL, 1LL, 60LL, 61LL, 366LL, 36525LL, 36585LL, 36586LL, 45000LL, 73110LL, 2958465LL,
                                 2958466LL, 100000000LL, 2147483647LL}) {
            TPacketXml xml;
            xml.date(day);
            QCOMPARE(QString::fromUtf8(xml.bytes()), DayNumberToDate(quint32(day)).toString("dd.MM.yyyy"));
        }
        // The days just outside the range covered above, one below 0 and one past the largest
        // signed 32-bit number, must throw and not wrap round.
        for (const qint64 day : {-1LL, 2147483648LL}) {
            TPacketXml xml;
            QVERIFY_THROWS_EXCEPTION(platform::ERangeError, xml.date(day));
        }
    }
};

QTEST_MAIN(TestPacketXml)
#include "tst_PacketXml.moc"
