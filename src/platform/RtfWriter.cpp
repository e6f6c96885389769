/*
 * Turns plain text or a QTextDocument into RTF bytes. Both entry points feed a Builder, which
 * gathers the body and the font list separately, because the font table stands before the body but
 * is complete only after the last fragment. For each paragraph the alignment comes first, then the
 * format and text, then the paragraph end; result() joins header, font table and body. The Builder
 * remembers the alignment and format in force, so only changes are written.
 */
#include "platform/RtfWriter.h"

#include "platform/Cp1251.h"

#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace platform {

namespace {

// The -1 defaults match no real font index or size, so the first format() call writes both \f and
// \fs.
struct Format
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int font = -1;
    int halfPoints = -1;
};

// \fs counts half points: 10.5 pt gives 21. A size that rounds to zero or less becomes 24, which
// is 12 pt.
int halfPointsOf(qreal pointSize)
{
    const int half = int(std::lround(pointSize * 2));
    return half > 0 ? half : 24;
}

class Builder
{
public:
    // Index of a family in the font table, adding it when new.
    int font(const QString &family)
    {
        const qsizetype i = fonts_.indexOf(family);
        if (i >= 0)
            return int(i);
        fonts_.append(family);
        return int(fonts_.size() - 1);
    }

    // Leaves the space pending instead of writing it: only a literal character needs one, while a
    // backslash ends the word by itself. Without it, \fs24 followed by the text "5" would read as
    // \fs245.
    void word(const char *name)
    {
        body_ += '\\';
        body_ += name;
        needSpace_ = true;
    }

    void word(const char *name, int value)
    {
        word(name);
        body_ += QByteArray::number(value);
    }

    void alignment(Qt::Alignment alignment, bool first)
    {
        alignment &= Qt::AlignHorizontal_Mask;
        if (alignment == Qt::AlignLeading || alignment == Qt::AlignAbsolute)
            alignment = Qt::AlignLeft;
        if (!first && alignment == alignment_)
            return;
        // \pard restores the paragraph defaults, so an earlier \qc does not carry over and left
        // alignment needs no word. It leaves character formatting alone, so current_ stays valid.
        word("pard");
        if (alignment & Qt::AlignHCenter)
            word("qc");
        else if (alignment & Qt::AlignRight)
            word("qr");
        else if (alignment & Qt::AlignJustify)
            word("qj");
        alignment_ = alignment;
    }

    void format(const Format &f)
    {
        if (f.bold != current_.bold)
            word(f.bold ? "b" : "b0");
        if (f.italic != current_.italic)
            word(f.italic ? "i" : "i0");
        if (f.underline != current_.underline)
            word(f.underline ? "ul" : "ulnone");
        if (f.font != current_.font)
            word("f", f.font);
        if (f.halfPoints != current_.halfPoints)
            word("fs", f.halfPoints);
        current_ = f;
    }

    void text(QStringView text) { escape(body_, text); }

    void paragraphEnd()
    {
        word("par");
        // The line end closes the \par word and is not text to an RTF reader, so no space is
        // needed after it.
        body_ += "\r\n";
        needSpace_ = false;
    }

    QByteArray result() const
    {
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl";
        for (qsizetype i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset204 ";
            QString name = fonts_[i];
            name.remove(u';'); // the entry's terminator cannot be escaped
            bool unused = false;
            escapeInto(out, name, unused);
            out += ";}";
        }
        out += "}\r\n\\viewkind4\\uc1";
        out += body_;
        out += "}\r\n";
        return out;
    }

private:
    void escape(QByteArray &out, QStringView text) { escapeInto(out, text, needSpace_); }

    static void escapeInto(QByteArray &out, QStringView text, bool &needSpace)
    {
        const auto control = [&](const char *name) {
            out += '\\';
            out += name;
            needSpace = true;
        };
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u == u'\t') {
                control("tab");
            } else if (u == QChar::LineSeparator || u == u'\v') {
                control("line");
            } else if (u < 0x20 || u == QChar::ObjectReplacementCharacter) {
                // Not text: line ends are paragraph marks, objects are not kept.
            } else if (u == u'\\' || u == u'{' || u == u'}') {
                out += '\\';
                out += char(u);
                needSpace = false;
            } else if (u < 0x80) {
                // The reader swallows one space after a control word, so a real space that follows
                // one must be written twice.
                if (needSpace)
                    out += ' ';
                out += char(u);
                needSpace = false;
            } else if (const char b = charToCp1251(ch); b != '?') {
                // A real "?" was handled as ASCII above, so here it can only mean that the code
                // page has no such character. The cast keeps bytes from 0x80 up from turning
                // negative: 0xDF gives \'df.
                out += "\\'" + QByteArray::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0');
                needSpace = false;
            } else {
                // \uN takes a signed 16-bit number; "?" is the one-character fallback of \uc1.
                out += "\\u" + QByteArray::number(u > 32767 ? int(u) - 65536 : int(u)) + '?';
                needSpace = false;
            }
        }
    }

    // A family's position here is its \fN number, so entries are only ever appended.
    QStringList fonts_;
    QByteArray body_;
    Format current_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool needSpace_ = false;
};

} // namespace

QByteArray plainTextToRtf(const QString &text, const QString &fontFamily, qreal pointSize)
{
    Builder b;
    Format f;
    // Registered first, the font gets index 0, which \deff0 refers to.
    f.font = b.font(fontFamily);
    f.halfPoints = halfPointsOf(pointSize);
    b.alignment(Qt::AlignLeft, true);
    b.format(f);
    QString normalized = text;
    // The pair has to be replaced before the lone "\r", or each "\r\n" would become two
    // paragraphs.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(u'\r', u'\n');
    normalized.replace(QChar::ParagraphSeparator, u'\n');
    // Empty parts are kept: "a\n" gives two \par, the second for an empty last paragraph.
    for (const QStringView paragraph : QStringView(normalized).split(u'\n')) {
        b.text(paragraph);
        b.paragraphEnd();
    }
    return b.result();
}

QByteArray documentToRtf(const QTextDocument &document)
{
    Builder b;
    const QFont defaultFont = document.defaultFont();
    QString defaultFamily = defaultFont.families().value(0);
    if (defaultFamily.isEmpty())
        defaultFamily = defaultFont.family();
    // Qt returns -1 here for a font set in pixels; 16 px then becomes 16 * 72 / 96 = 12 pt.
    qreal defaultSize = defaultFont.pointSizeF();
    // A font set in pixels has no point size: the pixels at the screen's 96 dots per inch.
    if (defaultSize <= 0 && defaultFont.pixelSize() > 0)
        defaultSize = defaultFont.pixelSize() * 72.0 / 96.0;
    if (defaultSize <= 0)
        defaultSize = 12;
    b.font(defaultFamily); // \deff0

    // Also adds the fragment's family to the font table when it is new. Weights above Medium,
    // DemiBold included, count as bold, since RTF has only on and off.
    const auto formatOf = [&](const QTextCharFormat &cf) {
        Format f;
        f.bold = cf.fontWeight() > QFont::Medium;
        f.italic = cf.fontItalic();
        f.underline = cf.fontUnderline();
        const QString family = cf.fontFamilies().toStringList().value(0);
        f.font = b.font(family.isEmpty() ? defaultFamily : family);
        const qreal size = cf.fontPointSize();
        f.halfPoints = halfPointsOf(size > 0 ? size : defaultSize);
        return f;
    };

    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        b.alignment(block.blockFormat().alignment(), first);
        first = false;
        bool any = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            b.format(formatOf(fragment.charFormat()));
            b.text(fragment.text());
            any = true;
        }
        if (!any)
            b.format(formatOf(block.charFormat())); // an empty line keeps its height
        b.paragraphEnd();
    }
    return b.result();
}

} // namespace platform
