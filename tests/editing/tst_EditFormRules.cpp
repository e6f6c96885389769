// The editor's rules that need no window: validity ends, picker starts, cleaned texts, cover
// numbers, numbers in general format, and the sum in words from the language's template.
#include "editing/EditFormRules.h"

#include "globals/DayNumbers.h"
#include "globals/StringTools.h"
#include "platform/Exception.h"
#include "platform/NumberText.h"

#include <QDate>
#include <QTest>

// Checks the editor's rules as plain functions: dates, text cleaning, number parsing and
// formatting, and the sum in words. Most slots are paired with a _data slot of the same name; Qt
// Test runs the slot once per row, and QFETCH picks the columns by name and type, so both sides
// must agree. Rows share no state, and each call gets its inputs as arguments, including today's
// date and the decimal separator, so results do not hang on the clock or the locale. Bad input is
// expected to throw, not to return a substitute value.
class tst_EditFormRules : public QObject
{
    Q_OBJECT

private slots:
    // ---- rules without widgets
    void validityEnd_data();
    void validityEnd();
    void pickerStart();
    void cleanText();
    void coverNumber_data();
    void coverNumber();
    void floatGeneral_data();
    void floatGeneral();
    void summa_data();
    void summa();
    void summaOutOfRange_data();
    void summaOutOfRange();
};

// For the leap day, 29.02.2028 plus a year falls back to 28.02.2029, and less one day gives the
// 27th. Subtracting the day first would give the 28th instead.
void tst_EditFormRules::validityEnd_data()
{
    QTest::addColumn<QDate>("issue");
    QTest::addColumn<QDate>("end");
    // The rule as it stands: one year on, falling back to the month's last day, less one day.
    QTest::newRow("leap day") << QDate(2028, 2, 29) << QDate(2029, 2, 27);
    QTest::newRow("ordinary") << QDate(2024, 3, 10) << QDate(2025, 3, 9);
    QTest::newRow("first of year") << QDate(2025, 1, 1) << QDate(2025, 12, 31);
    // The year is added first, giving 01.03.2028, and the day before that is the leap day.
    QTest::newRow("into a leap year") << QDate(2027, 3, 1) << QDate(2028, 2, 29);
    QTest::newRow("year end") << QDate(2025, 12, 31) << QDate(2026, 12, 30);
}

void tst_EditFormRules::validityEnd()
{
    QFETCH(QDate, issue);
    QFETCH(QDate, end);
    QCOMPARE(ValidityEndFor(issue), end);
}

// The picker starts at the later of the stored date and today. An invalid date, as from an empty
// field, also gives today.
void tst_EditFormRules::pickerStart()
{
    const QDate today(2025, 6, 15);
    QCOMPARE(PickerStartDate(QDate(2025, 6, 14), today), today);
    QCOMPARE(PickerStartDate(QDate(2025, 6, 15), today), today);
    QCOMPARE(PickerStartDate(QDate(2026, 1, 2), today), QDate(2026, 1, 2));
    QCOMPARE(PickerStartDate(QDate(), today), today);
}

void tst_EditFormRules::cleanText()
{
    QString all;
    // Codes 0 to 39 cover all the control characters below the blank and the first eight printable
    // ones. Tab, line feed and carriage return stay; the other control characters are dropped
    // without a blank in their place.
    for (ushort c = 0; c < 40; ++c)
        all.append(QChar(c));
    QCOMPARE(CleanText(all), QStringLiteral("\t\n\r !\"#$%&'"));
    QCOMPARE(CleanText(QStringLiteral("Держатель\x01 \x0bООО\x1f")), QStringLiteral("Держатель ООО"));
    QCOMPARE(CleanText(QString()), QString());
}

void tst_EditFormRules::coverNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    // Leading zeros do not make the number octal: "0012" is 12, not 10.
    QTest::newRow("four digits") << "0012" << true << 12;
    QTest::newRow("two digits") << "07" << true << 7;
    // A blank is accepted before the digits but not after them, as the "trailing blank" row shows.
    QTest::newRow("leading blank") << " 5" << true << 5;
    QTest::newRow("sign") << "-1" << true << -1;
    QTest::newRow("mask blanks") << "12__" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("letter") << "1a" << false << 0;
    QTest::newRow("trailing blank") << "1 " << false << 0;
    // The digits are fine, but the value is beyond a 32-bit int, and this counts as a format error
    // too. In the failing rows the value column is not compared, because the call throws first.
    QTest::newRow("too large") << "99999999999" << false << 0;
}

void tst_EditFormRules::coverNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Either way the ok column is checked: a normal return requires true, the exception requires
    // false. The message must quote the field name passed in, so the user can tell which field is
    // wrong.
    try {
        QCOMPARE(CoverNumber(text, QStringLiteral("G a)")), value);
        QVERIFY(ok);
    } catch (const EEditFormatError &e) {
        QVERIFY(!ok);
        QCOMPARE(e.message(), QStringLiteral("неверный формат поля \"G a)\""));
    }
}

void tst_EditFormRules::floatGeneral_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 1250.5 << "." << "1250.5";
    QTest::newRow("comma") << 1250.5 << "," << "1250,5";
    QTest::newRow("whole") << 3.0 << "." << "3";
    QTest::newRow("zero") << 0.0 << "." << "0";
    // The double sum is 0.30000000000000004; rounding to 12 significant digits leaves 0.3.
    QTest::newRow("sum error hidden") << 0.1 + 0.2 << "." << "0.3";
    QTest::newRow("negative") << -12.25 << "." << "-12.25";
    QTest::newRow("twelve digits") << 123456789012.0 << "." << "123456789012";
    QTest::newRow("small fixed") << 0.0001 << "." << "0.0001";
    // Small values switch to an exponent between 0.0001, still fixed, and 0.000001. The exponent
    // is padded to four digits.
    QTest::newRow("small scientific") << 0.000001 << "." << "1E-0006";
    // 1.5e13 has 14 digits before the point, more than the 12 allowed, so it turns scientific. A
    // positive exponent gets no plus sign, and the separator applies to the mantissa.
    QTest::newRow("large scientific") << 1.5e13 << "," << "1,5E0013";
}

void tst_EditFormRules::floatGeneral()
{
    QFETCH(double, value);
    QFETCH(QString, point);
    QFETCH(QString, text);
    QCOMPARE(FormatFloatGeneral(value, 12, 4, point.at(0)), text);
}

void tst_EditFormRules::summa_data()
{
    QTest::addColumn<QString>("pattern");
    // Count and value are variants so that the "no goods" row can pass null ones, which must read
    // as zero in figures and in words.
    QTest::addColumn<QVariant>("count");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("result");
    const QString english = QStringLiteral("%1 item(s) to the total value of %2 %5 (%4 %3)");
    // The expected words come from NumberToText itself, so these rows check the language argument
    // (9 for 1033, 12 for 1036) and the whole part passed, not the wording. The fraction of 1250.5
    // appears in figures but not in words.
    QTest::newRow("english") << english << QVariant(3) << QVariant(1250.5) << 1033 << "."
                             << "3 item(s) to the total value of 1250.5 EUR (" + NumberToText(1250, 9) + " Euro)";
    QTest::newRow("english, comma") << english << QVariant(3) << QVariant(1250.5) << 1033 << ","
                                    << "3 item(s) to the total value of 1250,5 EUR (" + NumberToText(1250, 9)
                                           + " Euro)";
    QTest::newRow("french") << QStringLiteral("%1 article(s) d'une valeur totale de %2 %5 (%4 %3)") << QVariant(3)
                            << QVariant(1250.5) << 1036 << ","
                            << "3 article(s) d'une valeur totale de 1250,5 EUR (" + NumberToText(1250, 12) + " Euro)";
    QTest::newRow("without %4") << QStringLiteral("%1 / %2 %3 %5") << QVariant(3) << QVariant(1250.5) << 1033 << "."
                                << "3 / 1250.5 Euro EUR";
    // With a language that has no words here, %4 stays in the text as it is, while the other marks
    // are still filled.
    QTest::newRow("other language keeps %4") << english << QVariant(3) << QVariant(1250.5) << 1049 << "."
                                             << "3 item(s) to the total value of 1250.5 EUR (%4 Euro)";
    QTest::newRow("every occurrence") << QStringLiteral("%1%1 %5%5") << QVariant(3) << QVariant(1.0) << 1033 << "."
                                      << "33 EUREUR";
    QTest::newRow("no goods") << QStringLiteral("%1 %2 %4") << QVariant() << QVariant() << 1033 << "."
                              << "0 0 " + NumberToText(0, 9);
    // The fraction is cut off, not rounded: rounding 4294967295.9 would give 4294967296, which no
    // longer fits 32 unsigned bits.
    QTest::newRow("whole part toward zero") << QStringLiteral("%4") << QVariant(1) << QVariant(4294967295.9) << 1033
                                            << "." << NumberToText(4294967295u, 9);
    QTest::newRow("empty template") << QString() << QVariant(3) << QVariant(1.0) << 1033 << "." << QString();
}

void tst_EditFormRules::summa()
{
    QFETCH(QString, pattern);
    QFETCH(QVariant, count);
    QFETCH(QVariant, value);
    QFETCH(int, language);
    QFETCH(QString, point);
    QFETCH(QString, result);
    TSummaInput input;
    input.summaTemplate = pattern;
    input.countSum = count;
    input.valueSum = value;
    input.currencyName = QStringLiteral("Euro");
    input.currencyCode = QStringLiteral("EUR");
    input.language = language;
    // The separator is the first character of the column, so a row must not leave it empty.
    input.decimalSeparator = point.at(0);
    QCOMPARE(FillSummaTemplate(input), result);
}

void tst_EditFormRules::summaOutOfRange_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("negative") << -1.0;
    // This is 2^32, one above the largest whole part accepted in summa_data. Both rows use a
    // template with %4, where the number in words is needed.
    QTest::newRow("above 32 bits") << 4294967296.0;
}

void tst_EditFormRules::summaOutOfRange()
{
    QFETCH(double, value);
    TSummaInput input;
    input.summaTemplate = QStringLiteral("%1 %4");
    input.countSum = 1;
    input.valueSum = value;
    input.language = 1033;
    QVERIFY_THROWS_EXCEPTION(platform::ERangeError, FillSummaTemplate(input));
}

// Runs with a QCoreApplication, so no display is needed; a rule that began to use widgets could
// not be tested under it.
QTEST_GUILESS_MAIN(tst_EditFormRules)
#include "tst_EditFormRules.moc"
