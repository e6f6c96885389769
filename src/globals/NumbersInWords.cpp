// Whole numbers in words, for the goods total written into a carnet. The words are printed on a
// customs document, so they follow the languages' rules rather than a shortcut.
#include "globals/StringTools.h"

#include <array>

namespace {

const std::array<QString, 20> kEnUnits = {
    QStringLiteral("Zero"),     QStringLiteral("One"),       QStringLiteral("Two"),
    QStringLiteral("Three"),    QStringLiteral("Four"),      QStringLiteral("Five"),
    QStringLiteral("Six"),      QStringLiteral("Seven"),     QStringLiteral("Eight"),
    QStringLiteral("Nine"),     QStringLiteral("Ten"),       QStringLiteral("Eleven"),
    QStringLiteral("Twelve"),   QStringLiteral("Thirteen"),  QStringLiteral("Fourteen"),
    QStringLiteral("Fifteen"),  QStringLiteral("Sixteen"),   QStringLiteral("Seventeen"),
    QStringLiteral("Eighteen"), QStringLiteral("Nineteen")};

// Indexed by the tens digit. Slots 0 and 1 stay empty because numbers below 20 come from kEnUnits.
const std::array<QString, 10> kEnTens = {
    QString(),                QString(),               QStringLiteral("Twenty"),
    QStringLiteral("Thirty"), QStringLiteral("Forty"), QStringLiteral("Fifty"),
    QStringLiteral("Sixty"),  QStringLiteral("Seventy"), QStringLiteral("Eighty"),
    QStringLiteral("Ninety")};

const std::array<QString, 20> kFrUnits = {
    QStringLiteral("zéro"),     QStringLiteral("un"),       QStringLiteral("deux"),
    QStringLiteral("trois"),    QStringLiteral("quatre"),   QStringLiteral("cinq"),
    QStringLiteral("six"),      QStringLiteral("sept"),     QStringLiteral("huit"),
    QStringLiteral("neuf"),     QStringLiteral("dix"),      QStringLiteral("onze"),
    QStringLiteral("douze"),    QStringLiteral("treize"),   QStringLiteral("quatorze"),
    QStringLiteral("quinze"),   QStringLiteral("seize"),    QStringLiteral("dix-sept"),
    QStringLiteral("dix-huit"), QStringLiteral("dix-neuf")};

// Stops at sixty: fr() builds 70 to 79 on "soixante" and 80 to 99 on "quatre-vingt", both with
// units up to 19.
const std::array<QString, 7> kFrTens = {
    QString(),                   QString(),                   QStringLiteral("vingt"),
    QStringLiteral("trente"),    QStringLiteral("quarante"),  QStringLiteral("cinquante"),
    QStringLiteral("soixante")};

// Serves 21 to 61 and also 71, where the unit passed is n - 70. From 81 on it is not used, since
// "quatre-vingt-un" takes a hyphen.
QString frJoiner(qint64 unit)
{
    return unit == 1 ? QStringLiteral(" et ") : QStringLiteral("-");
}

QString frPlural(qint64 multiplier)
{
    return multiplier >= 2 ? QStringLiteral("s") : QString();
}

// Splits off the largest scale that fits and recurses on the quotient and the remainder, both
// smaller than n. 1234 becomes en(1) + " Thousand" + en(234), that is "One Thousand Two Hundred
// Thirty-Four".
QString en(quint32 n)
{
    struct Scale
    {
        quint32 size;
        const char *name;
    };
    static constexpr std::array<Scale, 4> kScales = {
        {{1000000000u, "Billion"}, {1000000u, "Million"}, {1000u, "Thousand"}, {100u, "Hundred"}}};
    // The scales must stay in descending order; with "Hundred" first, 1000 would come out as "Ten
    // Hundred".
    for (const Scale &scale : kScales) {
        if (n >= scale.size) {
            QString s = en(n / scale.size) + QLatin1Char(' ') + QLatin1String(scale.name);
            // A zero remainder is left out, so "Zero" appears only when the whole number is 0.
            if (n % scale.size != 0)
                s += QLatin1Char(' ') + en(n % scale.size);
            return s;
        }
    }
    if (n < 20)
        return kEnUnits[n];
    const quint32 unit = n % 10;
    return unit == 0 ? kEnTens[n / 10] : kEnTens[n / 10] + QLatin1Char('-') + kEnUnits[unit];
}

// Each range test relies on the ones above it having returned, so their order matters. n must not
// be negative: it would fall through to the last line and index the table below 0.
QString fr(qint64 n)
{
    if (n >= 1000000) {
        const bool milliard = n >= 1000000000;
        const qint64 size = milliard ? 1000000000 : 1000000;
        const qint64 q = n / size;
        const qint64 r = n % size;
        // "millions" and "milliards" are nouns: they and the number before them keep their "s".
        QString s = fr(q) + (milliard ? QStringLiteral(" milliard") : QStringLiteral(" million"))
                    + frPlural(q);
        if (r != 0)
            s += QLatin1Char(' ') + fr(r);
        return s;
    }
    // 80000 gives "quatre-vingts", cut to "quatre-vingt mille"; 200000 gives "deux cent mille" the
    // same way.
    if (n >= 2000) {
        QString s = fr(n / 1000);
        // "mille" is invariable and "vingt"/"cent" lose their plural before it.
        if (s.endsWith(QLatin1String("vingts")) || s.endsWith(QLatin1String("cents")))
            s.chop(1);
        s += QStringLiteral(" mille");
        if (n % 1000 != 0)
            s += QLatin1Char(' ') + fr(n % 1000);
        return s;
    }
    // 1000 to 1999 stand apart because "mille" takes no "un" before it: 1001 is "mille un".
    if (n >= 1000)
        return n == 1000 ? QStringLiteral("mille") : QStringLiteral("mille ") + fr(n - 1000);
    if (n >= 200) {
        const QString &q = kFrUnits[n / 100];
        // "cent" takes its "s" only when multiplied and last: 300 is "trois cents", 301 "trois
        // cent un".
        return n % 100 == 0 ? q + QStringLiteral(" cents") : q + QStringLiteral(" cent ") + fr(n % 100);
    }
    if (n >= 100)
        return n == 100 ? QStringLiteral("cent") : QStringLiteral("cent ") + fr(n - 100);
    // The same rule holds for 80, which has an "s" only when nothing follows. 97 takes unit 17 and
    // gives "quatre-vingt-dix-sept".
    if (n >= 80)
        return n == 80 ? QStringLiteral("quatre-vingts") : QStringLiteral("quatre-vingt-") + kFrUnits[n - 80];
    // Counts on from sixty with units 10 to 19: 71 is "soixante et onze", 75 "soixante-quinze".
    if (n >= 70)
        return QStringLiteral("soixante") + frJoiner(n - 70) + kFrUnits[n - 60];
    if (n >= 20) {
        const qint64 unit = n % 10;
        return unit == 0 ? kFrTens[n / 10] : kFrTens[n / 10] + frJoiner(unit) + kFrUnits[unit];
    }
    return kFrUnits[n];
}

} // namespace

QString NumberToWordsEn(quint32 Value)
{
    return en(Value);
}

// Refuses negative values before fr() can see them, as its table lookups need n >= 0.
QString NumberToWordsFr(qint64 Value)
{
    if (Value < 0)
        throw platform::ERangeError(QStringLiteral("NumberToWordsFr: negative value %1").arg(Value));
    return fr(Value);
}

// 9 selects English and 12 French; another code throws rather than falling back to one of them.
// The quint32 widens to qint64 without turning negative, so the range error of NumberToWordsFr
// cannot arise here. Note the letter case: 21 is "Twenty-One" but "vingt et un".
QString NumberToText(quint32 Value, quint8 Language)
{
    switch (Language) {
    case 9:
        return NumberToWordsEn(Value);
    case 12:
        return NumberToWordsFr(Value);
    default:
        throw OstvelWinExc(QStringLiteral("Error of OstvelVin.NumberToText: this language not supported."));
    }
}
