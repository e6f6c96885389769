/*
 * Feeds RTF and plain byte strings to the reader and checks its three results: plain text, a
 * formatted QTextDocument and the list of tables. Most cases are short inputs in data tables, each
 * showing one rule of the format or one kind of damage. Two fixture files give longer samples,
 * which also serve as raw material for the random test at the end. Where text and document are
 * both built from one input they are compared with each other, since the two must agree on
 * paragraphs and characters.
 */
#include "platform/RtfReader.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Returns an empty array when the file cannot be opened, so callers check for that first;
// otherwise a missing fixture would look like an empty document.
QByteArray readFixture(const QString &name)
{
    QFile f(fixturePath(QStringLiteral("rtf/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The character format of the first character of the first occurrence of a word.
QTextCharFormat formatOf(const QTextDocument &doc, const QString &word)
{
    // An unknown word gives a default format, which then fails the comparisons in the calling
    // test.
    const QTextCursor found = doc.find(word);
    if (found.isNull())
        return {};
    // QTextCursor accepts only a non-const document; the cursor is used for reading and changes
    // nothing.
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // start of the word. At the start itself it would report the format of the preceding
    // character.
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

// Only the first family counts; a format without one gives an empty string.
QString familyOf(const QTextCharFormat &f)
{
    return f.fontFamilies().toStringList().value(0);
}

} // namespace

// The slots go from single rules to whole files: text cases first, then fixtures, nesting and
// formatting, then random input and tables.
class TestRtfReader : public QObject
{
    Q_OBJECT
private slots:
    void plainText_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");

        const QByteArray header = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil"
                                  "\\fcharset204 Tahoma;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs16 ";
        // The \par before the closing brace ends the last paragraph and does not open an empty one
        // after it.
        QTest::newRow("rich edit, final par") << header + "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par\r\n}"
                                              << QStringLiteral("Привет");
        QTest::newRow("stored without final par") << header + "\\'e0\\par \\'e1}" << QStringLiteral("а\nб");
        QTest::newRow("final par ends the last paragraph") << header + "\\'e0\\par \\'e1\\par\r\n}"
                                                           << QStringLiteral("а\nб");
        // Only one closing \par is absorbed; a second one stands for a real empty line.
        QTest::newRow("second final par is an empty line") << QByteArray("{\\rtf1 a\\par\\par}")
                                                           << QStringLiteral("a\n");
        QTest::newRow("only par") << QByteArray("{\\rtf1 \\par}") << QString();
        QTest::newRow("empty") << QByteArray("{\\rtf1}") << QString();
        QTest::newRow("source line ends are not text") << QByteArray("{\\rtf1 a\r\nb\nc\rd}")
                                                       << QStringLiteral("abcd");
        QTest::newRow("backslash line end is a par") << QByteArray("{\\rtf1 a\\\nb}") << QStringLiteral("a\nb");
        // Of the two spaces after \b0 the first only ends the control word, and the second is
        // text.
        QTest::newRow("delimiter space eaten once") << QByteArray("{\\rtf1\\b bold\\b0  x}")
                                                    << QStringLiteral("bold x");
        QTest::newRow("tab and line") << QByteArray("{\\rtf1 a\\tab b\\line c}") << QStringLiteral("a\tb\nc");
        // The last three symbols become a no-break space, a soft hyphen and a non-breaking hyphen.
        QTest::newRow("control symbols") << QByteArray("{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g}")
                                         << QStringLiteral("a\\b{c}d\u00A0e\u00ADf\u2011g");
        QTest::newRow("typographic words") << QByteArray("{\\rtf1 \\ldblquote x\\rdblquote\\emdash y}")
                                           << QStringLiteral("\u201Cx\u201D\u2014y");
        // No code page is declared here, and the bytes are read as 1251.
        QTest::newRow("raw 8-bit bytes in code page") << QByteArray("{\\rtf1 \xcf\xf0\xe8}")
                                                      << QStringLiteral("При");
        QTest::newRow("hex case") << QByteArray("{\\rtf1 \\'CF\\'f0}") << QStringLiteral("Пр");
        // Characters that are not hex digits stay in the text, while a single digit cut off by the
        // closing brace is dropped.
        QTest::newRow("bad hex ignored") << QByteArray("{\\rtf1 a\\'zzb\\'4}") << QStringLiteral("azzb");

        // Code pages
        QTest::newRow("1252 when declared") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}")
                                            << QStringLiteral("café €");
        // Only 1252 is honoured besides 1251: byte E9, which is é in the declared 1250, comes out
        // as the 1251 letter й.
        QTest::newRow("other code pages read as 1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \\'e9}")
                                                       << QStringLiteral("й");
        // The charset of the current font goes before the header, so the same byte E9 gives й in
        // \f0 and é in \f1, where the header's 1252 applies again.
        QTest::newRow("Cyrillic font wins over a 1252 header")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}"
                          "{\\f1\\fnil\\fcharset0 Arial;}}\\f0 \\'e9\\f1 \\'e9}")
            << QStringLiteral("йé");

        // Unicode and fallbacks
        QTest::newRow("u with fallback") << QByteArray("{\\rtf1 \\u1055?\\u1088?}") << QStringLiteral("Пр");
        // A hex escape counts as one fallback character, so the whole \'3f is skipped and the
        // exclamation mark stays.
        QTest::newRow("u fallback as hex") << QByteArray("{\\rtf1 \\u1055\\'3f!}") << QStringLiteral("П!");
        QTest::newRow("uc0") << QByteArray("{\\rtf1\\uc0 \\u1055\\u1088 x}") << QStringLiteral("Прx");
        QTest::newRow("uc2") << QByteArray("{\\rtf1\\uc2 \\u1055\\'cf\\'cfa}") << QStringLiteral("Пa");
        QTest::newRow("uc scoped to group") << QByteArray("{\\rtf1 {\\uc2 \\u1055??}\\u1088?b}")
                                            << QStringLiteral("Прb");
        // Three fallback characters are announced but only one comes before the brace. The
        // skipping stops there instead of swallowing the x in the group.
        QTest::newRow("fallback ends at group") << QByteArray("{\\rtf1\\uc3 \\u1055?{x}}") << QStringLiteral("Пx");
        // The parameter is a signed 16-bit number: -1279 + 65536 = 64257, which is U+FB01.
        QTest::newRow("negative u") << QByteArray("{\\rtf1 \\u-1279?}") << QStringLiteral("\uFB01");
        // Made of two escapes: -10179 gives D83D and -8704 gives DE00, which together are U+1F600.
        QTest::newRow("surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}")
                                        << QString::fromUcs4(U"\U0001F600");
        // A half without its partner becomes U+FFFD, so the resulting string stays valid UTF-16.
        QTest::newRow("lone surrogate") << QByteArray("{\\rtf1 \\u-10179?x\\u-8704?}")
                                        << QStringLiteral("\uFFFDx\uFFFD");
        // A number out of range yields no character, but its fallback is still skipped.
        QTest::newRow("u out of range") << QByteArray("{\\rtf1 \\u99999999999999? b}") << QStringLiteral(" b");

        // Groups and destinations
        QTest::newRow("nested groups") << QByteArray("{\\rtf1 a{b{\\b c}d}e}") << QStringLiteral("abcde");
        // A starred destination that the reader does not know is skipped with everything nested in
        // it.
        QTest::newRow("starred destination") << QByteArray("{\\rtf1 a{\\*\\foo hidden {x}}b}")
                                             << QStringLiteral("ab");
        QTest::newRow("tables not shown")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                          "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}x}")
            << QStringLiteral("x");
        // The instruction part of a field is dropped and its displayed result kept.
        QTest::newRow("field result kept")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x/\"}{\\fldrslt link}} end}")
            << QStringLiteral("link end");
        QTest::newRow("field without star") << QByteArray("{\\rtf1 {\\field{\\fldinst PAGE}{\\fldrslt 7}}}")
                                            << QStringLiteral("7");
        QTest::newRow("picture hex skipped") << QByteArray("{\\rtf1 a{\\pict\\wmetafile8 0123abcd}b}")
                                             << QStringLiteral("ab");
        // The six bytes after the delimiter space are data, braces and backslashes included. Read
        // as RTF they would close the groups too early.
        QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a{\\pict\\bin6 }{\\}x\\}b}")
                                             << QStringLiteral("ab");
        QTest::newRow("object skipped") << QByteArray("{\\rtf1 a{\\object\\objemb{\\*\\objdata 01}}b}")
                                        << QStringLiteral("ab");
        QTest::newRow("header and footer skipped")
            << QByteArray("{\\rtf1 {\\header H\\par}{\\footerr F}body}") << QStringLiteral("body");
        // The bullet is stored twice, as ready text for old readers and as list properties, and
        // neither belongs to the item's text.
        QTest::newRow("list bullet text skipped")
            << QByteArray("{\\rtf1 {\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}item}")
            << QStringLiteral("item");

        // Damaged input
        QTest::newRow("text after the end ignored") << QByteArray("{\\rtf1 a}b}c") << QStringLiteral("a");
        // At an unexpected end the text read so far is returned, even with groups still open.
        QTest::newRow("truncated in a group") << QByteArray("{\\rtf1 {\\b abc") << QStringLiteral("abc");
        QTest::newRow("truncated in hex") << QByteArray("{\\rtf1 abc\\'c") << QStringLiteral("abc");
        QTest::newRow("truncated after backslash") << QByteArray("{\\rtf1 abc\\") << QStringLiteral("abc");
        QTest::newRow("truncated in a skipped group") << QByteArray("{\\rtf1 a{\\*\\x b") << QStringLiteral("a");
        // Parameters far beyond the range of int must not stop the reader or cost the text after
        // them.
        QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\fs99999999999999999999\\f-99999999999999 a}")
                                      << QStringLiteral("a");
        // A length beyond the end of the data takes in all that is left, closing braces included.
        QTest::newRow("huge bin") << QByteArray("{\\rtf1 a\\bin999999999999 xyz}") << QStringLiteral("a");
        // A negative length skips nothing, so the position never moves backwards.
        QTest::newRow("negative bin") << QByteArray("{\\rtf1 a\\bin-5 b}") << QStringLiteral("ab");
        QTest::newRow("long control word") << "{\\rtf1 \\" + QByteArray(5000, 'x') + " a}" << QStringLiteral("a");
        // Control characters given as hex are dropped, line feed included; only the tab is kept.
        QTest::newRow("control characters dropped") << QByteArray("{\\rtf1 a\\'00\\'01\\'0a\\'09b}")
                                                    << QStringLiteral("a\tb");

        // Not RTF: plain text in code page 1251, as it stands
        QTest::newRow("plain text") << QByteArray("\xcf\xf0\xee\xf1\xf2\xee\r\n{text}\\par")
                                    << QStringLiteral("Просто\r\n{text}\\par");
        QTest::newRow("empty data") << QByteArray() << QString();
        QTest::newRow("rtf after spaces") << QByteArray(" \r\n\t{\\rtf1 x}") << QStringLiteral("x");
        // Without the signature at the start the data is plain text, and braces and control words
        // in it are left as they stand.
        QTest::newRow("rtf not at start") << QByteArray("x{\\rtf1 y}") << QStringLiteral("x{\\rtf1 y}");
    }
    void plainText()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(platform::rtfToPlainText(rtf), text);
    }

    // The signature is matched with case and may follow white space, but not other text. The digit
    // after \rtf is not required.
    void looksLikeRtf()
    {
        QVERIFY(platform::looksLikeRtf("{\\rtf1\\ansi}"));
        QVERIFY(platform::looksLikeRtf("\r\n  {\\rtf"));
        QVERIFY(!platform::looksLikeRtf("{\\RTF1}"));
        QVERIFY(!platform::looksLikeRtf("text {\\rtf1}"));
        QVERIFY(!platform::looksLikeRtf("{\\rt"));
        QVERIFY(!platform::looksLikeRtf(QByteArray()));
    }

    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("rich edit") << QStringLiteral("richedit-address.rtf")
                                   << QStringLiteral("ООО \"Ромашка\"\nг. Москва,\tул. Лесная, д. 5");
        QTest::newRow("word processor") << QStringLiteral("word-document.rtf")
                                        << QStringLiteral("Товар: компьютер, β-тест\nпункт\nссылка далее");
    }
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        const QByteArray rtf = readFixture(file);
        // Stops the test when the fixture is missing, before an empty input can confuse the
        // comparisons.
        QVERIFY(!rtf.isEmpty());
        QCOMPARE(platform::rtfToPlainText(rtf), text);
        // The document holds the same text, paragraph for paragraph.
        QTextDocument doc;
        platform::rtfToDocument(rtf, doc);
        QCOMPARE(doc.toPlainText(), text);
        // Each line break in the fixtures is a paragraph end, so the blocks number one more than
        // the breaks: two for the first file, three for the second. A \line would break this, as
        // it adds a newline without a new block.
        QCOMPARE(doc.blockCount(), int(text.count(u'\n')) + 1);
    }

    // Groups up to the limit are read; deeper ones are skipped with their content.
    void nestingBounded()
    {
        // The outer RTF group is a level too, so the text "deep" sits at levels + 1.
        const auto nested = [](int levels) {
            return "{\\rtf1 a" + QByteArray(levels, '{') + "deep" + QByteArray(levels, '}') + "b}";
        };
        // One below the limit, plus the outer group, is the deepest nesting that is still read;
        // the next line goes one deeper and loses the inner text but not what surrounds it.
        QCOMPARE(platform::rtfToPlainText(nested(platform::kMaxRtfDepth - 1)), QStringLiteral("adeepb"));
        QCOMPARE(platform::rtfToPlainText(nested(platform::kMaxRtfDepth)), QStringLiteral("ab"));
        // Far deeper than a reader that calls itself for each group could be expected to stand, so
        // the stack must not grow with the input.
        QCOMPARE(platform::rtfToPlainText(nested(200000)), QStringLiteral("ab"));
        // Formatting set inside the skipped levels does not leak out.
        const QByteArray rtf = "{\\rtf1 " + QByteArray(300, '{') + "\\b " + QByteArray(300, '}') + "x}";
        QTextDocument doc;
        platform::rtfToDocument(rtf, doc);
        QCOMPARE(doc.toPlainText(), QStringLiteral("x"));
        QCOMPARE(formatOf(doc, QStringLiteral("x")).fontWeight(), int(QFont::Normal));
    }

    void documentFormatting()
    {
        // One paragraph mixes group-scoped and switched formatting, the next is centred with a
        // \line inside, and the last follows \pard and \plain.
        const QByteArray rtf =
            "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}"
            "{\\f1\\fswiss\\fcharset204 Arial;}}\\viewkind4\\uc1\\pard\\f0\\fs16 "
            "plain {\\b bold} {\\i italic} \\ul under\\ulnone  {\\f1\\fs28 big} after\\par "
            "\\qc\\b centered\\line second\\b0\\par\\pard "
            "\\plain normal\\par}";
        QTextDocument doc;
        platform::rtfToDocument(rtf, doc);
        QCOMPARE(doc.toPlainText(),
                 QStringLiteral("plain bold italic under big after\ncentered\nsecond\nnormal"));
        // Four lines of text but three blocks: \line breaks the line within its paragraph.
        QCOMPARE(doc.blockCount(), 3);

        struct Expect
        {
            const char *word;
            bool bold, italic, underline;
            qreal size;
            const char *family;
        };
        // RTF gives sizes in half points, so \fs16 is 8 and \fs28 is 14. "after" checks that the
        // closing brace brings back both font and size, and "normal" that \plain returns to the
        // default of 12 points in the \deff0 font.
        const Expect expected[] = {
            {"plain", false, false, false, 8, "Tahoma"}, {"bold", true, false, false, 8, "Tahoma"},
            {"italic", false, true, false, 8, "Tahoma"}, {"under", false, false, true, 8, "Tahoma"},
            {"big", false, false, false, 14, "Arial"},   {"after", false, false, false, 8, "Tahoma"},
            {"centered", true, false, false, 8, "Tahoma"}, {"normal", false, false, false, 12, "Tahoma"},
        };
        for (const Expect &e : expected) {
            // Looks at the first character of the first match, so no listed word may occur earlier
            // in the text with other formatting.
            const QTextCharFormat f = formatOf(doc, QString::fromLatin1(e.word));
            QVERIFY2(f.fontWeight() == (e.bold ? QFont::Bold : QFont::Normal), e.word);
            QVERIFY2(f.fontItalic() == e.italic, e.word);
            QVERIFY2(f.fontUnderline() == e.underline, e.word);
            QVERIFY2(qFuzzyCompare(f.fontPointSize(), e.size), e.word);
            QVERIFY2(familyOf(f) == QLatin1String(e.family), e.word);
        }
        QCOMPARE(doc.findBlockByNumber(0).blockFormat().alignment(), Qt::Alignment(Qt::AlignLeft));
        QCOMPARE(doc.findBlockByNumber(1).blockFormat().alignment(), Qt::Alignment(Qt::AlignHCenter));
        // The line break is stored as U+2028 inside the block, which toPlainText turns into a
        // newline.
        QVERIFY(doc.findBlockByNumber(1).text().contains(QChar::LineSeparator));
        // \pard resets the alignment; without it the centring of the previous paragraph would
        // carry on.
        QCOMPARE(doc.findBlockByNumber(2).blockFormat().alignment(), Qt::Alignment(Qt::AlignLeft));
    }

    void documentFromPlainText()
    {
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("old content"));
        // Old content is replaced, not added to. \r\n counts as one break and a lone \r or \n as
        // one each, which makes four blocks.
        platform::rtfToDocument(QByteArray("\xe0\r\nb\rc\nd"), doc);
        QCOMPARE(doc.blockCount(), 4);
        QCOMPARE(doc.toPlainText(), QStringLiteral("а\nb\nc\nd"));
    }

    // Random and damaged input never crashes, hangs or yields more text than input bytes.
    void fuzz()
    {
        // A fixed seed gives the same inputs on every run, so a failure can be repeated.
        QRandomGenerator rng(20240501);
        const QList<QByteArray> seeds = {readFixture(QStringLiteral("richedit-address.rtf")),
                                         readFixture(QStringLiteral("word-document.rtf"))};
        // Two of the three kinds of input are edits of these files; with an empty one those rounds
        // would test nothing.
        QVERIFY(!seeds[0].isEmpty() && !seeds[1].isEmpty());
        // Pieces of syntax that change the reader's state, which random single bytes would seldom
        // spell out.
        const QList<QByteArray> tokens = {"{",     "}",    "\\",     "\\'",       "\\u-",  "\\u65535",
                                          "\\bin", "\\*",  "\\uc9 ", "\\fonttbl", "\\par", "\\f-1 ",
                                          "\\fs0", "\\'ff", "\\u-10179 ", "{\\rtf1"};
        // One document for all rounds: if a conversion left old content behind, the size check at
        // the end of the loop would catch it.
        QTextDocument doc;
        for (int round = 0; round < 3000; ++round) {
            QByteArray input;
            // Takes turns: 0 is random bytes, and 1 and 2 are damaged copies of the first and
            // second fixture, 1000 rounds each.
            const int kind = round % 3;
            if (kind == 0) {
                // Random bytes, mostly behind an RTF start.
                const int length = int(rng.bounded(400));
                // Three times in four the bytes follow an RTF start; the rest mostly exercise the
                // plain text path.
                input = rng.bounded(4) ? QByteArray("{\\rtf1 ") : QByteArray();
                for (int i = 0; i < length; ++i)
                    input.append(char(rng.bounded(256)));
            } else {
                input = seeds[kind - 1];
                const int edits = 1 + int(rng.bounded(12));
                // A truncation at position 0 empties the input, and then there is no position left
                // to choose for a further edit.
                for (int e = 0; e < edits && !input.isEmpty(); ++e) {
                    const qsizetype at = rng.bounded(int(input.size()));
                    switch (rng.bounded(4)) {
                    case 0:
                        input[at] = char(rng.bounded(256));
                        break;
                    case 1:
                        input.remove(at, rng.bounded(40));
                        break;
                    case 2:
                        input.insert(at, tokens[rng.bounded(int(tokens.size()))]);
                        break;
                    default:
                        input.truncate(at);
                        break;
                    }
                }
            }
            const QString text = platform::rtfToPlainText(input);
            // Every character of the result must be paid for by at least one input byte, which
            // rules out runaway output. On failure the input is shown in hex, ready to be turned
            // into a case of its own.
            QVERIFY2(text.size() <= input.size(), input.toHex().constData());
            platform::rtfToDocument(input, doc);
            // characterCount() includes the closing paragraph separator, so even an empty document
            // counts one.
            QVERIFY(doc.characterCount() <= input.size() + 1);
        }
    }

    // The expected value nests tables, rows and cells: {{"a", "b\nc"}, {"d", ""}} is one table of
    // two rows with two cells each.
    void tables_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QList<platform::RtfTable>>("tables");
        using T = QList<platform::RtfTable>;
        // The \par inside the second cell is a line break in that cell's text and does not end the
        // cell.
        const QByteArray row1 = "\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\par c\\cell\\row ";
        // The second cell is empty but still closed by \cell, so it must appear as an empty string
        // and keep the columns aligned.
        const QByteArray row2 = "\\trowd\\cellx100\\cellx200\\pard\\intbl d\\cell \\cell\\row ";
        QTest::newRow("no table") << QByteArray("{\\rtf1 a\\tab b\\par}") << T();
        QTest::newRow("two rows, paragraph in a cell")
            << "{\\rtf1 " + row1 + row2 + "\\pard after\\par}"
            << T{{{"a", "b\nc"}, {"d", ""}}};
        // Rows belong to one table only while they follow each other directly; a paragraph between
        // them starts a new one.
        QTest::newRow("text between rows makes two tables")
            << "{\\rtf1 " + row1 + "\\pard between\\par " + row2 + "}"
            << T{{{"a", "b\nc"}}, {{"d", ""}}};
        // Word's later layout: the row's properties after its cells, in a group with \\row.
        QTest::newRow("row properties at the end")
            << QByteArray("{\\rtf1\\pard\\intbl x\\cell y\\cell{\\trowd\\cellx1\\cellx2\\row}\\pard\\par}")
            << T{{{"x", "y"}}};
        // \cell and \row are enough to form a table when the paragraph is not marked with \intbl.
        QTest::newRow("without intbl") << QByteArray("{\\rtf1\\trowd\\cellx1 q\\cell\\row}") << T{{{"q"}}};
        QTest::newRow("cyrillic and unicode")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\trowd\\pard\\intbl \\'c0\\u1041?\\cell\\row}")
            << T{{{QStringLiteral("АБ")}}};
        // A row counts once \row has closed it, so the finished cell "a" is not reported either.
        QTest::newRow("truncated") << QByteArray("{\\rtf1\\trowd\\pard\\intbl a\\cell b") << T();
    }

    // Also checks the plain text of the case with a paragraph between two rows. The line break of
    // the last row is absorbed at the end, as a final \par is, so the text stops after the two
    // tabs.
    void tables()
    {
        QFETCH(QByteArray, rtf);
        QTEST(platform::rtfTables(rtf), "tables");
        // The plain text is what it was: cells end in tabs, rows in line breaks.
        if (rtf.contains("between"))
            QCOMPARE(platform::rtfToPlainText(rtf), QStringLiteral("a\tb\nc\t\nbetween\nd\t\t"));
    }
};

// QTextDocument works with fonts, which need the GUI application object that this macro creates
// before running the slots.
QTEST_MAIN(TestRtfReader)
#include "tst_RtfReader.moc"
