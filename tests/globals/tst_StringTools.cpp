/*
 * Pins down the string helpers table by table: searching and cutting, words, replacing, deleting,
 * padding, masks, environment references and character references. Where a routine exists for both
 * bytes and QString, one row usually drives the two, with the inputs and expected texts converted
 * to code page 1251 for the byte version. Many routines count from 1 and give the index 0 a
 * meaning of its own, which differs between them, so the edge rows matter as much as the plain
 * ones. Bad arguments are expected to give an empty, zero or unchanged result, not a failure.
 */
#include "globals/StringTools.h"
#include "platform/Cp1251.h"

#include <QTest>

// Each table row runs on the ANSI routine (code page 1251 bytes) and on its wide twin.
using platform::toCp1251;

class TestStringTools : public QObject
{
    Q_OBJECT
private slots:
    // Positions count from 1, and 0 means not found, in which case both cut texts are empty. n
    // picks the occurrence from the left, with 0 standing for the last one. skip is the number of
    // leading characters left out of the search, though the position still counts from the start
    // of the whole text.
    void searchAndCut_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("s");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("cs");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString abc = QStringLiteral("a/b/c");
        const QString slash = QStringLiteral("/");
        QTest::newRow("last") << slash << abc << 0 << 0 << true << 4 << "a/b" << "c";
        QTest::newRow("first") << slash << abc << 1 << 0 << true << 2 << "a" << "b/c";
        QTest::newRow("second") << slash << abc << 2 << 0 << true << 4 << "a/b" << "c";
        QTest::newRow("beyond last") << slash << abc << 3 << 0 << true << 0 << "" << "";
        // Skipping 2 passes over "a/", so the first slash found is the one at 4. The skipped part
        // still belongs to the text before it, giving "a/b".
        QTest::newRow("skip kept in before") << slash << abc << 1 << 2 << true << 4 << "a/b" << "c";
        // The slashes stand at 2 and 4, so after skipping 4 only "c" is left to search.
        QTest::newRow("skip past all") << slash << abc << 1 << 4 << true << 0 << "" << "";
        QTest::newRow("path last")
            << "\\" << "C:\\dir\\file.txt" << 0 << 0 << true << 7 << "C:\\dir" << "file.txt";
        QTest::newRow("not found") << ";" << abc << 0 << 0 << true << 0 << "" << "";
        // An occurrence starting inside a failed partial match is still found.
        QTest::newRow("restart after partial") << "aab" << "aaab" << 1 << 0 << true << 2 << "a" << "";
        // The pair starts at the second \r, position 3. A search that drops that \r after failing
        // on the first one would miss it, and the lone \r must stay in the text before.
        QTest::newRow("crlf after lone cr") << "\r\n" << "x\r\r\ny" << 1 << 0 << true << 3 << "x\r" << "y";
        // Matches are taken from the left without overlap, at 1 and 3, which makes 3 the second
        // one; counting overlaps would give 2. After the match at 3 and 4 a single "a" remains.
        QTest::newRow("no overlap") << "aa" << "aaaaa" << 2 << 0 << true << 3 << "aa" << "a";
        // The last match is the last of the same left-to-right series, hence 3. Searching
        // backwards from the end would find 4 and disagree with the row above.
        QTest::newRow("no overlap last") << "aa" << "aaaaa" << 0 << 0 << true << 3 << "aa" << "a";
        // The first match is at 5, the second at 10 after the comma and space. Case folding has to
        // cover Cyrillic, in the byte version as well.
        QTest::newRow("cyrillic ignoring case")
            << QStringLiteral("ДОМ") << QStringLiteral("мой дом, Дом") << 2 << 0 << false << 10
            << QStringLiteral("мой дом, ") << QString();
        QTest::newRow("cyrillic case-sensitive")
            << QStringLiteral("ДОМ") << QStringLiteral("мой дом") << 1 << 0 << true << 0 << "" << "";
        // Case is ignored for the comparison only: the cut texts come from the original, so "bxC"
        // keeps its letters as they were.
        QTest::newRow("ignoring case keeps text")
            << "x" << "aXbxC" << 1 << 0 << false << 2 << "a" << "bxC";
        QTest::newRow("empty sub") << "" << abc << 1 << 0 << true << 0 << "" << "";
        QTest::newRow("sub longer") << "abcdef" << abc << 1 << 0 << true << 0 << "" << "";
        QTest::newRow("empty text") << slash << "" << 0 << 0 << true << 0 << "" << "";
        QTest::newRow("negative n") << slash << abc << -1 << 0 << true << 0 << "" << "";
        QTest::newRow("negative skip") << slash << abc << 1 << -1 << true << 0 << "" << "";
        // A skip far beyond the length of the text must end as not found, without reading past its
        // end.
        QTest::newRow("huge skip") << slash << abc << 1 << 1000000 << true << 0 << "" << "";
    }
    void searchAndCut()
    {
        QFETCH(QString, sub);
        QFETCH(QString, s);
        QFETCH(int, n);
        QFETCH(int, skip);
        QFETCH(bool, cs);
        QFETCH(int, pos);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Code page 1251 uses one byte per character, so a byte position equals the QString
        // position and a single expected pos serves both versions. UTF-8 would shift the Cyrillic
        // rows.
        const QByteArray aSub = toCp1251(sub);
        const QByteArray aS = toCp1251(s);
        QCOMPARE(PosNth(aSub, aS, n, skip, cs), pos);
        QCOMPARE(PosNthW(sub, s, n, skip, cs), pos);
        QCOMPARE(BeforeNth(aSub, aS, n, skip, cs), toCp1251(before));
        QCOMPARE(BeforeNthW(sub, s, n, skip, cs), before);
        QCOMPARE(AfterNth(aSub, aS, n, skip, cs), toCp1251(after));
        QCOMPARE(AfterNthW(sub, s, n, skip, cs), after);
        // PosStr takes neither an occurrence, a skip nor a case option, so it is comparable only
        // on rows that ask for the first match from the start with case respected.
        if (n == 1 && skip == 0 && cs) {
            QCOMPARE(PosStr(aSub, aS), pos);
            QCOMPARE(PosStrW(sub, s), pos);
        }
    }

    // Words are numbered from 1, and 0 asks for the last one. A run of separators counts as a
    // single break, and separators at either end create no empty words. The expected count belongs
    // to the whole text and does not depend on n.
    void words_data()
    {
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("seps");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("count");
        QTest::newRow("version") << "1.3.3.5" << "." << 3 << "3" << 4;
        QTest::newRow("version last") << "1.3.3.5" << "." << 0 << "5" << 4;
        // Both characters separate in any mixture, so the text holds just the words "a" and "b".
        QTest::newRow("runs of mixed seps") << " -a  -b" << " -" << 2 << "b" << 2;
        QTest::newRow("beyond last word") << "a b" << " " << 3 << "" << 2;
        QTest::newRow("seps at both ends") << "; ,a, ,b;" << "; ," << 0 << "b" << 2;
        QTest::newRow("seps at both ends first") << "; ,a, ,b;" << "; ," << 1 << "a" << 2;
        QTest::newRow("only seps") << "..." << "." << 1 << "" << 0;
        QTest::newRow("empty") << "" << "." << 0 << "" << 0;
        QTest::newRow("negative n") << "a.b" << "." << -1 << "" << 2;
        // No separators given: WordN uses the default set, WordCount sees one word.
        QTest::newRow("default set") << "a;b" << "" << 1 << "a" << 1;
        // The default set splits at the numero sign and at the space, giving three words with "12"
        // as the second. WordCount gets the same empty set and returns 1.
        QTest::newRow("default set numero")
            << QStringLiteral("Счёт№12 от") << QString() << 2 << "12" << 1;
    }
    void words()
    {
        QFETCH(QString, s);
        QFETCH(QString, seps);
        QFETCH(int, n);
        QFETCH(QString, word);
        QFETCH(int, count);
        QCOMPARE(WordN(toCp1251(s), toCp1251(seps), n), toCp1251(word));
        QCOMPARE(WordNW(s, seps, n), word);
        QCOMPARE(WordCount(toCp1251(s), toCp1251(seps)), count);
    }

    // startN is the number of the first occurrence to replace, counted from 1, and maxCount limits
    // how many are replaced from there. A maxCount of zero or below means no limit.
    void strTran_data()
    {
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("startN");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all") << "%1 and %1" << "%1" << "x" << 1 << -1 << "x and x";
        // The first two occurrences are counted but left alone; the third is replaced by nothing,
        // which removes it.
        QTest::newRow("only the third")
            << "a\\par b\\par c\\par" << "\\par" << "" << 3 << 1 << "a\\par b\\par c";
        // Each "a" becomes "aa" once, giving "aabaa". Searching the inserted text again would
        // never come to an end. This row also covers a maxCount of 0.
        QTest::newRow("new contains old") << "aba" << "a" << "aa" << 1 << 0 << "aabaa";
        QTest::newRow("from the second on") << "a-a-a" << "a" << "b" << 2 << -1 << "a-b-b";
        QTest::newRow("at most two") << "aaaa" << "a" << "b" << 1 << 2 << "bbaa";
        QTest::newRow("whole text") << "ab" << "ab" << "x" << 1 << -1 << "x";
        // A replacement may leave a text equal to Old; what was inserted is not searched again.
        QTest::newRow("result equals old") << "abb" << "ab" << "a" << 1 << -1 << "ab";
        // Only the second \r belongs to a pair, so the first one survives next to the inserted
        // space.
        QTest::newRow("crlf after lone cr") << "x\r\r\ny" << "\r\n" << " " << 1 << -1 << "x\r y";
        QTest::newRow("missing") << "abc" << "x" << "y" << 1 << -1 << "abc";
        // Zero does not mean the last occurrence here, unlike in PosNth: nothing is replaced.
        QTest::newRow("start zero") << "abc" << "a" << "y" << 0 << -1 << "abc";
        // The text has only one "a", so the second occurrence is never reached.
        QTest::newRow("start beyond") << "abc" << "a" << "y" << 2 << -1 << "abc";
        QTest::newRow("empty old") << "abc" << "" << "y" << 1 << -1 << "abc";
        QTest::newRow("old equals new") << "abc" << "a" << "a" << 1 << -1 << "abc";
        QTest::newRow("cyrillic") << QStringLiteral("дом и дом") << QStringLiteral("дом")
                                  << QStringLiteral("сад") << 1 << -1 << QStringLiteral("сад и сад");
    }
    void strTran()
    {
        QFETCH(QString, s);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, startN);
        QFETCH(int, maxCount);
        QFETCH(QString, expected);
        QCOMPARE(StrTran(toCp1251(s), toCp1251(oldText), toCp1251(newText), startN, maxCount),
                 toCp1251(expected));
        QCOMPARE(StrTran(s, oldText, newText, startN, maxCount), expected);
        // StrTranSpeedAnsi has no start or limit and replaces all occurrences, so only rows asking
        // for exactly that are compared, including the one with a maxCount of 0.
        if (startN == 1 && maxCount <= 0) {
            QCOMPARE(StrTranSpeedAnsi(toCp1251(s), toCp1251(oldText), toCp1251(newText)),
                     toCp1251(expected));
        }
    }

    // The counting follows the same rule as the search: from the left, without overlap.
    void countOccurrences_data()
    {
        QTest::addColumn<QByteArray>("s");
        QTest::addColumn<QByteArray>("sub");
        QTest::addColumn<int>("count");
        QTest::newRow("separators") << QByteArray("a/b/c") << QByteArray("/") << 2;
        // The pairs at 1 and 3 count, and the fifth "a" is left over, so the result is 2 and not
        // the 4 overlapping ones.
        QTest::newRow("no overlap") << QByteArray("aaaaa") << QByteArray("aa") << 2;
        // The match begun at the first "a" fails on the third character; the search has to resume
        // at the second "a" to find "aab".
        QTest::newRow("restart after partial") << QByteArray("aaab") << QByteArray("aab") << 1;
        QTest::newRow("none") << QByteArray("abc") << QByteArray("x") << 0;
        // An empty pattern counts as absent, not as present between all characters.
        QTest::newRow("empty sub") << QByteArray("abc") << QByteArray() << 0;
        QTest::newRow("empty text") << QByteArray() << QByteArray("a") << 0;
    }
    void countOccurrences()
    {
        QFETCH(QByteArray, s);
        QFETCH(QByteArray, sub);
        QFETCH(int, count);
        QCOMPARE(CountOccurrences(s, sub), count);
    }

    // The index counts from 1. Index 0 is special and removes count characters from the end of the
    // text.
    void deleteAt_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // Starting at the second character, three are removed: "bcd" goes and "aef" stays.
        QTest::newRow("middle") << 2 << 3 << "aef";
        QTest::newRow("tail from index 0") << 0 << 2 << "abcd";
        // A count larger than the text empties it.
        QTest::newRow("index 0 count too big") << 0 << 10 << "";
        // Only "ef" follows from position 5, so the count is cut down to 2.
        QTest::newRow("count past end") << 5 << 10 << "abcd";
        QTest::newRow("count zero") << 2 << 0 << "abcdef";
        QTest::newRow("negative count") << 2 << -1 << "abcdef";
        QTest::newRow("index 0 negative count") << 0 << -3 << "abcdef";
        // Only 0 addresses the tail; a negative index leaves the text as it is.
        QTest::newRow("negative index") << -1 << 2 << "abcdef";
        QTest::newRow("index past end") << 7 << 1 << "abcdef";
    }
    void deleteAt()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(DeleteAt("abcdef", index, count), expected.toLatin1());
        QCOMPARE(DeleteAtW(QStringLiteral("abcdef"), index, count), expected);
    }

    // The result is exactly width characters long, and empty for a width of zero or below. Short
    // texts are filled on the left, long ones lose characters on the left.
    void padLeftTo_data()
    {
        QTest::addColumn<QString>("s");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("day") << "7" << 2 << "07";
        QTest::newRow("serial") << "12" << 4 << "0012";
        QTest::newRow("exact") << "12" << 2 << "12";
        // With width 4 the leading "1" is dropped and the last four digits remain, so a number too
        // long for its field changes without notice.
        QTest::newRow("longer keeps the tail") << "12345" << 4 << "2345";
        QTest::newRow("width zero") << "12" << 0 << "";
        QTest::newRow("negative width") << "12" << -3 << "";
        QTest::newRow("empty") << "" << 3 << "000";
    }
    void padLeftTo()
    {
        QFETCH(QString, s);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(PadLeftTo(s.toLatin1(), '0', width), expected.toLatin1());
        QCOMPARE(PadLeftToW(s, QLatin1Char('0'), width), expected);
    }

    void characterFilters()
    {
        // KeepChars and DeleteChars take the character set first and the text second, whereas
        // LeadingRun takes the text first. Swapped arguments still compile.
        QCOMPARE(KeepChars("0123456789", "RU/3/12"), QByteArray("312"));
        QCOMPARE(DeleteChars("/", "RU/3/12"), QByteArray("RU312"));
        QCOMPARE(DeleteCharsW(QStringLiteral("ё"), QStringLiteral("ёлка")), QStringLiteral("лка"));
        // Characters ahead of the first digit are passed over, so the run need not begin the text.
        // It ends at the next non-digit: "3" is returned and "12" is not reached.
        QCOMPARE(LeadingRun("RU/3/12", "0123456789"), QByteArray("3"));
        QCOMPARE(LeadingRunW(QStringLiteral("RU/31/12"), QStringLiteral("0123456789")), QStringLiteral("31"));
        QCOMPARE(LeadingRun("RU/", "0123456789"), QByteArray());
        QCOMPARE(LeadingRun("", "0"), QByteArray());
        QCOMPARE(LeadingRun("0", ""), QByteArray());
        QCOMPARE(TrimTrailingChar("ab   ", ' '), QByteArray("ab"));
        // A text made up only of the trimmed character ends up empty.
        QCOMPARE(TrimTrailingChar("   ", ' '), QByteArray());
        QCOMPARE(TrimTrailingChar(" a", ' '), QByteArray(" a"));
        QCOMPARE(CountChar("1.3.3.5", '.'), 3);
        QCOMPARE(CountChar("", '.'), 0);
    }

    // ? stands for one character and * for a stretch of them, but the matching is simpler than
    // usual file masks; the rows for an empty text, an empty mask and a repeated letter fix where
    // it differs.
    void matchMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("s");
        QTest::addColumn<bool>("cs");
        QTest::addColumn<bool>("matches");
        // A lone star does not match an empty text, although an empty mask matches "x".
        QTest::newRow("star on empty text") << "*" << "" << false << false;
        QTest::newRow("empty mask") << "" << "x" << true << true;
        QTest::newRow("question ignoring case") << "a?c" << "ABC" << false << true;
        QTest::newRow("question case-sensitive") << "a?c" << "ABC" << true << false;
        QTest::newRow("cyrillic ignoring case") << QStringLiteral("*дом*") << QStringLiteral("МОЙ ДОМ") << false << true;
        // The star stops at the first "b", position 2. The mask is then used up while "ab" is left
        // over, so there is no match; the star is not stretched to the last "b".
        QTest::newRow("star commits to first b") << "*b" << "abab" << true << false;
        // The final star may stand for nothing, as the text is already used up after "ab".
        QTest::newRow("star segment star") << "*ab*" << "xab" << true << true;
        QTest::newRow("extension") << "*.cod" << "C.cod" << true << true;
        QTest::newRow("other extension") << "*.cod" << "C.xml" << true << false;
        // "a" at 1 is followed by another "a", so the segment has to be tried again from 2, where
        // it fits.
        QTest::newRow("restart after partial") << "*ab" << "aab" << true << true;
        QTest::newRow("too short") << "abc" << "ab" << true << false;
        QTest::newRow("too long") << "ab" << "abc" << true << false;
        // The text ends in the middle of the segment, which must count as a mismatch without
        // reading on.
        QTest::newRow("segment cut by end") << "*abc" << "xab" << true << false;
        QTest::newRow("star in the middle") << "a*c" << "abbbc" << true << true;
    }
    void matchMask()
    {
        QFETCH(QString, mask);
        QFETCH(QString, s);
        QFETCH(bool, cs);
        QFETCH(bool, matches);
        QCOMPARE(MatchMaskW(mask, s, cs), matches);
    }

    void expandEnv()
    {
        qputenv("PELMARO_TST_DIR", "/home/op");
        // A variable that is set but empty expands to nothing, while an unset one leaves its
        // reference standing in the text.
        qputenv("PELMARO_TST_EMPTY", "");
        qunsetenv("PELMARO_TST_UNSET");
        QCOMPARE(ExpandEnvW(QStringLiteral("%PELMARO_TST_DIR%/StorageCarnet.xml")),
                 QStringLiteral("/home/op/StorageCarnet.xml"));
        QCOMPARE(ExpandEnvW(QStringLiteral("a%PELMARO_TST_EMPTY%b")), QStringLiteral("ab"));
        QCOMPARE(ExpandEnvW(QStringLiteral("%PELMARO_TST_UNSET%/x")), QStringLiteral("%PELMARO_TST_UNSET%/x"));
        // After an unknown name the closing "%" is used up, so the next reference still expands.
        QCOMPARE(ExpandEnvW(QStringLiteral("%PELMARO_TST_UNSET%%PELMARO_TST_DIR%")),
                 QStringLiteral("%PELMARO_TST_UNSET%/home/op"));
        // A percent sign without a closing partner is ordinary text.
        QCOMPARE(ExpandEnvW(QStringLiteral("100% sure")), QStringLiteral("100% sure"));
        QCOMPARE(ExpandEnvW(QStringLiteral("%%")), QStringLiteral("%%"));
        QCOMPARE(ExpandEnvW(QString()), QString());

        // Both references together would expand to 40000 characters, which exceeds the limit on
        // the result. The text then comes back wholly unexpanded, not cut off, while a single
        // reference with 20000 characters still fits.
        qputenv("PELMARO_TST_LONG", QByteArray(20000, 'x'));
        const QString tooLong = QStringLiteral("%PELMARO_TST_LONG%%PELMARO_TST_LONG%");
        QCOMPARE(ExpandEnvW(tooLong), tooLong);
        QCOMPARE(ExpandEnvW(QStringLiteral("%PELMARO_TST_LONG%")).size(), 20000);
    }

    // Characters from { (0x7B) upwards become hexadecimal references with at least four digits;
    // those below pass through unchanged.
    void charRefs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("braces and cyrillic") << QStringLiteral("Ab{Я") << QByteArray("Ab&#x007B;&#x042F;");
        // z (0x7A) is the last character kept as it is. Markup characters and quotes are not
        // escaped, so existing tags survive.
        QTest::newRow("ascii below brace") << QStringLiteral("<a x=\"1\"/>z") << QByteArray("<a x=\"1\"/>z");
        QTest::newRow("tilde and del") << QStringLiteral("~\x7F") << QByteArray("&#x007E;&#x007F;");
        QTest::newRow("latin") << QStringLiteral("é") << QByteArray("&#x00E9;");
        // The character takes two QChar units, but the reference has to name the code point
        // itself, here with five digits. Two references to surrogates would not be valid in XML.
        QTest::newRow("outside basic plane one reference")
            << QString::fromUcs4(U"a\U0001F600b") << QByteArray("a&#x1F600;b");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void charRefs()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(Utf8ToCharRefs(text.toUtf8()), expected);
    }
};

QTEST_GUILESS_MAIN(TestStringTools)
#include "tst_StringTools.moc"
