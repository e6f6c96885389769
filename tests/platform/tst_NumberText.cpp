/*
 * Checks the conversion between numbers and the text a user types or sees. Reading accepts a comma
 * or a point as the decimal separator, while writing uses the comma, whatever the default locale.
 * parseDecimal reports bad input as an empty optional; toDecimal and toWhole32 throw EConvertError
 * with a Russian message, and the rows fix its wording. The default locale is shared by the whole
 * process, so the tests that change it set it back to C at the end.
 */
#include "platform/Exception.h"
#include "platform/NumberText.h"

#include <QLocale>
#include <QTest>

class tst_NumberText : public QObject
{
    Q_OBJECT

private slots:
    void decimals_data();
    void decimals();
    void wholes_data();
    void wholes();
    void shownWithTheComma_data();
    void shownWithTheComma();
};

void tst_NumberText::decimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("message"); // of toDecimal when not ok
    QTest::newRow("comma") << "2,7" << true << 2.7 << "";
    QTest::newRow("point") << "2.5" << true << 2.5 << "";
    // Blanks around the number are dropped, while a blank inside it, as in the row "inner blank",
    // makes the text invalid.
    QTest::newRow("blanks, whole") << "  12 " << true << 12.0 << "";
    QTest::newRow("signs") << "-0,25" << true << -0.25 << "";
    QTest::newRow("separator first") << ",5" << true << 0.5 << "";
    QTest::newRow("separator last") << "5." << true << 5.0 << "";
    // The C locale would read these as 27 and 1234.5 (group separators).
    QTest::newRow("two commas") << "1,2,3" << false << 0.0 << "«1,2,3» не является числом";
    QTest::newRow("group and decimal") << "1,234.5" << false << 0.0 << "«1,234.5» не является числом";
    QTest::newRow("inner blank") << "1 234" << false << 0.0 << "«1 234» не является числом";
    QTest::newRow("exponent") << "1e3" << false << 0.0 << "«1e3» не является числом";
    QTest::newRow("infinity") << "inf" << false << 0.0 << "«inf» не является числом";
    QTest::newRow("separator alone") << "," << false << 0.0 << "«,» не является числом";
    QTest::newRow("words") << "дорого" << false << 0.0 << "«дорого» не является числом";
    QTest::newRow("empty") << "" << false << 0.0 << "Не указано число";
    // Blanks alone count as no input and get the same message as empty text, not the one that
    // quotes the text.
    QTest::newRow("blank") << "   " << false << 0.0 << "Не указано число";
}

void tst_NumberText::decimals()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(QString, message);
    // The desktop's locale plays no part.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        const std::optional<double> parsed = platform::parseDecimal(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok) {
            QCOMPARE(*parsed, value);
            QCOMPARE(platform::toDecimal(text), value);
        } else {
            try {
                platform::toDecimal(text);
                // Reached only if toDecimal returned although the row expects an error.
                QFAIL("no error");
            } catch (const platform::EConvertError &e) {
                QCOMPARE(e.message(), message);
            }
        }
    }
    QLocale::setDefault(QLocale::c());
}

void tst_NumberText::wholes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << "7" << true << 7 << "";
    QTest::newRow("blanks, sign") << " -12 " << true << -12 << "";
    // 2147483647 is 2^31 - 1, the largest qint32. The next row is one higher and must be refused,
    // not wrapped to a negative number.
    QTest::newRow("32-bit limit") << "2147483647" << true << 2147483647 << "";
    QTest::newRow("above 32 bits") << "2147483648" << false << 0 << "«2147483648» не является целым числом";
    QTest::newRow("decimal") << "2,5" << false << 0 << "«2,5» не является целым числом";
    QTest::newRow("letter") << "x" << false << 0 << "«x» не является целым числом";
    QTest::newRow("empty") << "" << false << 0 << "Не указано число";
}

void tst_NumberText::wholes()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QFETCH(QString, message);
    // Both outcomes are checked against the row: a returned value fails if an error was expected,
    // and an exception fails if a value was. In rows with ok false the value column is only a
    // filler.
    try {
        const qint32 parsed = platform::toWhole32(text);
        QVERIFY(ok);
        QCOMPARE(parsed, value);
    } catch (const platform::EConvertError &e) {
        QVERIFY(!ok);
        QCOMPARE(e.message(), message);
    }
}

void tst_NumberText::shownWithTheComma_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 2.7 << "2,7";
    QTest::newRow("whole") << 1250.0 << "1250";
    QTest::newRow("no group separator") << 1234567.25 << "1234567,25";
    QTest::newRow("negative") << -0.5 << "-0,5";
    // In binary the sum is 0.30000000000000004, so the text must be rounded to fewer digits than a
    // double can show.
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0,3";
}

void tst_NumberText::shownWithTheComma()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // This locale would write 1234567.25 as 1,234,567.25, so using it by mistake would show up
    // both in the separator and in the grouping.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(platform::decimalText(value), text);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(platform::decimalText(value), text);
    // The round trip need not be exact to the last bit: the sum of tenths comes back as 0.3, and
    // QCOMPARE on doubles allows a tiny relative difference.
    QCOMPARE(platform::toDecimal(platform::decimalText(value)), value);
}

QTEST_MAIN(tst_NumberText)
#include "tst_NumberText.moc"
