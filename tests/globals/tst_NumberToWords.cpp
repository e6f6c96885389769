/*
 * Checks the spelling of whole numbers in English (language 9) and French (language 12). The rows
 * of one table each go through two paths, the function for the language and NumberToText, which
 * picks the language by number, and both must give the same words. Other language numbers and a
 * negative French value must raise an exception.
 */
#include "globals/StringTools.h"

#include <QTest>

class TestNumberToWords : public QObject
{
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<quint8>("language");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("words");
        // Zero is spoken only when it is the whole number; in 100 or 1001 the empty places are
        // left out.
        row(9, 0u, u"Zero");
        row(9, 10u, u"Ten");
        row(9, 11u, u"Eleven");
        row(9, 12u, u"Twelve");
        row(9, 13u, u"Thirteen");
        row(9, 14u, u"Fourteen");
        row(9, 15u, u"Fifteen");
        row(9, 16u, u"Sixteen");
        row(9, 17u, u"Seventeen");
        row(9, 18u, u"Eighteen");
        row(9, 19u, u"Nineteen");
        row(9, 40u, u"Forty");
        row(9, 60u, u"Sixty");
        row(9, 76u, u"Seventy-Six");
        row(9, 81u, u"Eighty-One");
        row(9, 99u, u"Ninety-Nine");
        row(9, 100u, u"One Hundred");
        // No "and" after the hundreds; only tens and units are joined, by a hyphen.
        row(9, 115u, u"One Hundred Fifteen");
        row(9, 1001u, u"One Thousand One");
        row(9, 80000u, u"Eighty Thousand");
        row(9, 200000u, u"Two Hundred Thousand");
        row(9, 1234567u, u"One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven");
        row(9, 1000000000u, u"One Billion");
        row(9, 2147483647u,
            u"Two Billion One Hundred Forty-Seven Million Four Hundred Eighty-Three Thousand "
            u"Six Hundred Forty-Seven");
        // One above the largest signed 32-bit value: an int on the way would turn it negative. The
        // next row is the largest quint32.
        row(9, 2147483648u,
            u"Two Billion One Hundred Forty-Seven Million Four Hundred Eighty-Three Thousand "
            u"Six Hundred Forty-Eight");
        row(9, 4294967295u,
            u"Four Billion Two Hundred Ninety-Four Million Nine Hundred Sixty-Seven Thousand "
            u"Two Hundred Ninety-Five");
        row(12, 0u, u"zéro");
        row(12, 11u, u"onze");
        row(12, 16u, u"seize");
        row(12, 17u, u"dix-sept");
        row(12, 18u, u"dix-huit");
        row(12, 19u, u"dix-neuf");
        // "et" joins a final one in 21 and 61, and eleven in 71, but 81 and 91 take a hyphen.
        row(12, 21u, u"vingt et un");
        row(12, 22u, u"vingt-deux");
        row(12, 61u, u"soixante et un");
        // From 70 the count goes on from sixty, so 79 is 60 + 19; likewise 91 is 80 + 11.
        row(12, 70u, u"soixante-dix");
        row(12, 71u, u"soixante et onze");
        row(12, 79u, u"soixante-dix-neuf");
        // The "s" of "vingts" stays only while no number follows: 81 drops it. "cents" behaves the
        // same in 200 and 201.
        row(12, 80u, u"quatre-vingts");
        row(12, 81u, u"quatre-vingt-un");
        row(12, 91u, u"quatre-vingt-onze");
        row(12, 100u, u"cent");
        row(12, 180u, u"cent quatre-vingts");
        row(12, 200u, u"deux cents");
        row(12, 201u, u"deux cent un");
        // A single thousand has no "un" before it, unlike "un million" and "un milliard". This
        // also holds behind a million, as in 1001000.
        row(12, 1000u, u"mille");
        row(12, 1100u, u"mille cent");
        row(12, 2000u, u"deux mille");
        // "vingt" and "cent" lose their plural before the invariable "mille" ...
        row(12, 80000u, u"quatre-vingt mille");
        row(12, 80080u, u"quatre-vingt mille quatre-vingts");
        row(12, 200000u, u"deux cent mille");
        row(12, 280000u, u"deux cent quatre-vingt mille");
        // ... but keep it before the nouns "millions" and "milliards".
        row(12, 1000000u, u"un million");
        row(12, 2000001u, u"deux millions un");
        row(12, 80000000u, u"quatre-vingts millions");
        row(12, 200000000u, u"deux cents millions");
        row(12, 1001000u, u"un million mille");
        row(12, 1000000000u, u"un milliard");
        row(12, 4294967295u,
            u"quatre milliards deux cent quatre-vingt-quatorze millions neuf cent soixante-sept "
            u"mille deux cent quatre-vingt-quinze");
    }
    void words()
    {
        QFETCH(quint8, language);
        QFETCH(quint32, value);
        QFETCH(QString, words);
        // Anything but 9 is taken as French, so the table may hold only 9 and 12.
        QCOMPARE(language == 9 ? NumberToWordsEn(value) : NumberToWordsFr(value), words);
        QCOMPARE(NumberToText(value, language), words);
    }

    void unsupportedLanguageRaises_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("0") << 0;
        QTest::newRow("russian") << 25;
        QTest::newRow("255") << 255;
    }
    void unsupportedLanguageRaises()
    {
        QFETCH(int, language);
        try {
            // The value 5 is valid, so only the language can cause the exception.
            NumberToText(5, quint8(language));
            QFAIL("no exception");
        } catch (const OstvelWinExc &e) {
            QCOMPARE(e.message(), QStringLiteral("Error of OstvelVin.NumberToText: this language not supported."));
        }
    }

    void frenchNegativeRaises()
    {
        // -1 must be told apart from 4294967295, its unsigned 32-bit twin, which is a valid value
        // in the table above.
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, NumberToWordsFr(-1));
    }

private:
    // The values are streamed in the order of the addColumn calls, and their types must match the
    // columns exactly, hence quint8 and quint32 here. Row names come out like "fr 80".
    static void row(quint8 language, quint32 value, const char16_t *words)
    {
        QTest::addRow("%s %u", language == 9 ? "en" : "fr", value)
            << language << value << QString::fromUtf16(words);
    }
};

QTEST_GUILESS_MAIN(TestNumberToWords)
#include "tst_NumberToWords.moc"
