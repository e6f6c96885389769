/*
 * Checks the RTF writer mostly by reading its output back: text or a QTextDocument goes through
 * plainTextToRtf or documentToRtf, then through rtfToPlainText or rtfToDocument, and must come out
 * the same. Round trips alone would pass if writer and reader shared a mistake, so plainLayout
 * also pins exact bytes. The test functions share no state.
 */
#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

class TestRtfWriter : public QObject
{
    Q_OBJECT
private slots:
    void plainLayout()
    {
        // Size 9 becomes \fs18, as RTF counts half points. Cyrillic letters go out as hex bytes of
        // code page 1251, so Т is \'d2. A \par follows the last line as well as the first.
        const QByteArray rtf = platform::plainTextToRtf(QStringLiteral("Товар\n{1}\\2"), QStringLiteral("Arial"), 9);
        QCOMPARE(rtf, QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil"
                                 "\\fcharset204 Arial;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs18"
                                 "\\'d2\\'ee\\'e2\\'e0\\'f0\\par\r\n\\{1\\}\\\\2\\par\r\n}\r\n"));
        // Outside code page 1251: \uN with a "?" fallback, negative above 32767.
        const QByteArray wide = platform::plainTextToRtf(QStringLiteral("é\uFB01\tx"), QStringLiteral("Arial"), 8);
        // U+FB01 is 64257, and 64257 - 65536 = -1279. The space after \tab ends the control word;
        // without it the reader would see \tabx.
        QVERIFY(wide.contains("\\fs16\\u233?\\u-1279?\\tab x\\par"));
    }

    void plainRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("word") << QStringLiteral("a");
        QTest::newRow("cyrillic") << QStringLiteral("Привет, мир! Ёлка №5 «кавычки» — тире €");
        QTest::newRow("lines") << QStringLiteral("line1\nline2\n\nline4");
        // The writer ends the last line with \par too, so the reader must drop exactly one of them
        // to tell this text from a plain "a".
        QTest::newRow("trailing line break") << QStringLiteral("a\n");
        QTest::newRow("only line breaks") << QStringLiteral("\n\n");
        QTest::newRow("tabs") << QStringLiteral("\ttab\there\t");
        QTest::newRow("escapes") << QStringLiteral("back\\slash {braces} \\par {\\rtf1}");
        QTest::newRow("spaces") << QStringLiteral("  lead  and trail  ");
        // A digit straight after a control word reads as its parameter: 1 after \fs18 would make
        // \fs181. The writer has to separate them.
        QTest::newRow("digits after words") << QStringLiteral("1 2\t3\n4");
        QTest::newRow("question marks") << QStringLiteral("?é?");
        QTest::newRow("outside code page") << QStringLiteral("Ελληνικά 中文 \uFB01 ā");
        QTest::newRow("outside plane") << QStringLiteral("x") + QString::fromUcs4(U"\U0001F600\U00010348") + QStringLiteral("y");
        QTest::newRow("no-break space and soft hyphen") << QStringLiteral("a\u00A0b\u00ADc");
    }
    void plainRoundTrip()
    {
        QFETCH(QString, text);
        const QByteArray rtf = platform::plainTextToRtf(text, QStringLiteral("Arial"), 9);
        QVERIFY(platform::looksLikeRtf(rtf));
        for (char c : rtf)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, rtf.constData()); // 7-bit, as RTF wants
        QCOMPARE(platform::rtfToPlainText(rtf), text);
    }

    void plainLineEnds()
    {
        // CR LF is one break and a lone CR another; taking the pair as two would put an empty line
        // after "a".
        const QByteArray rtf = platform::plainTextToRtf(QStringLiteral("a\r\nb\rc"), QStringLiteral("Arial"), 9);
        QCOMPARE(platform::rtfToPlainText(rtf), QStringLiteral("a\nb\nc"));
    }

    void plainFontAndSize()
    {
        const QByteArray rtf = platform::plainTextToRtf(QStringLiteral("x\ny"), QStringLiteral("Times New Roman"), 10.5);
        QTextDocument doc;
        platform::rtfToDocument(rtf, doc);
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const QTextCharFormat f = b.begin().fragment().charFormat();
            QCOMPARE(f.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
            QCOMPARE(f.fontPointSize(), 10.5);
            QCOMPARE(f.fontWeight(), int(QFont::Normal));
        }
    }

    // Text, paragraphs, alignment and every character's format survive document → RTF → document.
    void documentRoundTrip()
    {
        QTextDocument source;
        QFont defaultFont(QStringLiteral("Tahoma"));
        defaultFont.setPointSizeF(8);
        // The format named plain sets no font, so its text depends on this default. The copy gets
        // the same one.
        source.setDefaultFont(defaultFont);
        QTextCursor c(&source);
        QTextCharFormat plain;
        c.insertText(QStringLiteral("Обычный "), plain);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(QStringLiteral("жирный"), bold);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        italic.setFontPointSize(12);
        italic.setFontFamilies({QStringLiteral("Times New Roman")});
        c.insertText(QStringLiteral(" курсив {x}\\"), italic);
        QTextCharFormat under;
        under.setFontUnderline(true);
        under.setFontWeight(QFont::Bold);
        under.setFontFamilies({QStringLiteral("Arial")});
        c.insertText(QStringLiteral("подчёркнутый ά"), under);
        c.insertBlock();
        QTextBlockFormat centered;
        centered.setAlignment(Qt::AlignHCenter);
        c.insertBlock(centered);
        // The line separator breaks the line inside one block; read back as a paragraph it would
        // change the block count.
        c.insertText(QStringLiteral("центр") + QChar(QChar::LineSeparator) + QStringLiteral("второй\t9"), bold);
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        c.insertBlock(right);
        c.insertText(QStringLiteral("справа"), plain);

        const QByteArray rtf = platform::documentToRtf(source);
        QTextDocument copy;
        copy.setDefaultFont(defaultFont);
        platform::rtfToDocument(rtf, copy);

        // toRawText keeps paragraph and line separators apart; toPlainText would turn both into \n
        // and hide a mix-up.
        QCOMPARE(copy.toRawText(), source.toRawText());
        QCOMPARE(copy.blockCount(), source.blockCount());
        for (int i = 0; i < source.blockCount(); ++i)
            QCOMPARE(copy.findBlockByNumber(i).blockFormat().alignment(),
                     source.findBlockByNumber(i).blockFormat().alignment());

        // One document may name a font that the other leaves to its default. Resolving both
        // against the default compares the font in effect; size below does the same, taking 0 as
        // unset.
        const auto family = [&](const QTextCharFormat &f, const QTextDocument &doc) {
            const QString name = f.fontFamilies().toStringList().value(0);
            return name.isEmpty() ? doc.defaultFont().family() : name;
        };
        const auto size = [&](const QTextCharFormat &f, const QTextDocument &doc) {
            return f.fontPointSize() > 0 ? f.fontPointSize() : doc.defaultFont().pointSizeF();
        };
        QTextCursor a(&source);
        QTextCursor b(&copy);
        // charFormat() describes the character before the cursor, so positions start at 1.
        for (int pos = 1; pos < source.characterCount(); ++pos) {
            a.setPosition(pos);
            b.setPosition(pos);
            if (a.atBlockStart())
                continue; // a block's start has no character before it in this block
            const QTextCharFormat fa = a.charFormat();
            const QTextCharFormat fb = b.charFormat();
            const QByteArray where = "position " + QByteArray::number(pos);
            // RTF has just bold on or off, so weights are compared by their side of Medium, not by
            // value.
            QVERIFY2((fa.fontWeight() > QFont::Medium) == (fb.fontWeight() > QFont::Medium), where);
            QVERIFY2(fa.fontItalic() == fb.fontItalic(), where);
            QVERIFY2(fa.fontUnderline() == fb.fontUnderline(), where);
            QVERIFY2(qFuzzyCompare(size(fa, source), size(fb, copy)), where);
            QVERIFY2(family(fa, source) == family(fb, copy), where);
        }
        // And once more: the second pass writes the same RTF.
        QCOMPARE(platform::documentToRtf(copy), rtf);
    }

    void emptyDocument()
    {
        // A new QTextDocument holds one empty block, which must read back as no text, not as a
        // line break.
        QTextDocument doc;
        const QByteArray rtf = platform::documentToRtf(doc);
        QVERIFY(platform::looksLikeRtf(rtf));
        QCOMPARE(platform::rtfToPlainText(rtf), QString());
    }
};

QTEST_MAIN(TestRtfWriter)
#include "tst_RtfWriter.moc"
