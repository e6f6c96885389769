/*
 * Turns RTF bytes into plain text, table cells or a QTextDocument; data without an RTF start is
 * taken as code page 1251 text, or as having no tables. One pass of Parser reads groups, control
 * words and bytes, and sends text through textChar, put and append, which fill the paragraphs and,
 * inside a row, the open cell. Formatting lives in a state saved at each opening brace and
 * restored at the closing one. Whatever is kept is charged to a build budget, and reading stops
 * once that is spent. The public functions at the end run a parser once and convert its results.
 */
#include "platform/RtfReader.h"

#include "platform/BuildBudget.h"
#include "platform/Cp1251.h"

#include <QHash>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <limits>

namespace platform {

namespace {

constexpr int kDefaultHalfPoints = 24; // RTF's default size: 12 points
constexpr int kMaxHalfPoints = 3276;   // the largest size a rich edit accepts (1638 points)
constexpr int kMaxWordLength = 32;     // letters of a control word that are significant
constexpr int kCharsetCyrillic = 204;
// What a run and a paragraph cost in items of the build budget: here, and once more as a
// fragment or a block of the text document they become.
constexpr int kRunItems = 4;
constexpr int kParagraphItems = 8;
// A table cell: its text's header and heap block, its slot in the row.
constexpr int kCellItems = 3;

// Bytes 0x80..0x9F of code page 1252; the rest of it is Latin-1.
constexpr std::array<char16_t, 32> kCp1252Controls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// In code page 1252 only 0x80..0x9F need the table; other bytes equal their code point, so 0xE9
// becomes U+00E9. Any code page but 1252 is read as 1251.
char16_t decodeByte(unsigned char byte, int codePage)
{
    if (codePage == 1252)
        return byte >= 0x80 && byte < 0xA0 ? kCp1252Controls[byte - 0x80] : char16_t(byte);
    return cp1251ToChar(byte).unicode();
}

enum class Destination { Text, Skip, FontTable };

// What the parser does for a control word; several RTF words share one action, as \par, \sect and
// \page all end a paragraph.
enum class Word {
    Skip, FontTable, AnsiCodePage, DefaultFont, UnicodeSkip, Unicode, Par, Line, Tab, Pard, Plain,
    Bold, Italic, Underline, UnderlineNone, FontSize, Font, AlignLeft, AlignCenter, AlignRight,
    AlignJustify, FontCharset, Symbol, Cell, Row, InTable, RowDefaults,
};

struct WordInfo
{
    Word word;
    char16_t symbol = 0; // the character of Word::Symbol
};

// The table is built at the first call and shared by all parsers afterwards. Names are matched
// with their case, and a word that is missing here is ignored by controlWord.
const QHash<QByteArray, WordInfo> &words()
{
    static const QHash<QByteArray, WordInfo> table = [] {
        QHash<QByteArray, WordInfo> t;
        // Destinations that are not shown. A field's instruction is skipped; its result (\fldrslt)
        // is ordinary text.
        for (const char *name :
             {"colortbl", "stylesheet", "info", "pict", "object", "fldinst", "header", "headerl",
              "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
              "annotation", "pntext", "pntxta", "pntxtb", "listtext", "listtable",
              "listoverridetable", "revtbl", "rsidtbl", "filetbl", "xe", "tc", "txe", "rxe",
              "bkmkstart", "bkmkend", "shp", "nonshppict", "template", "userprops", "docvar",
              "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
              "generator", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn"})
            t.insert(name, {Word::Skip});
        t.insert("fonttbl", {Word::FontTable});
        t.insert("ansicpg", {Word::AnsiCodePage});
        t.insert("deff", {Word::DefaultFont});
        t.insert("uc", {Word::UnicodeSkip});
        t.insert("u", {Word::Unicode});
        for (const char *name : {"par", "sect", "page"})
            t.insert(name, {Word::Par});
        t.insert("row", {Word::Row});
        t.insert("intbl", {Word::InTable});
        t.insert("trowd", {Word::RowDefaults});
        t.insert("line", {Word::Line});
        t.insert("tab", {Word::Tab});
        t.insert("cell", {Word::Cell});
        t.insert("pard", {Word::Pard});
        t.insert("plain", {Word::Plain});
        t.insert("b", {Word::Bold});
        t.insert("i", {Word::Italic});
        for (const char *name :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
              "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
              "ulwave"})
            t.insert(name, {Word::Underline});
        t.insert("ulnone", {Word::UnderlineNone});
        t.insert("fs", {Word::FontSize});
        t.insert("f", {Word::Font});
        t.insert("fcharset", {Word::FontCharset});
        t.insert("ql", {Word::AlignLeft});
        t.insert("qc", {Word::AlignCenter});
        t.insert("qr", {Word::AlignRight});
        t.insert("qj", {Word::AlignJustify});
        const std::pair<const char *, char16_t> symbols[] = {
            {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018},
            {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
            {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005}};
        for (const auto &[name, ch] : symbols)
            t.insert(name, {Word::Symbol, ch});
        return t;
    }();
    return table;
}

// The comparison decides in append whether a character continues the last run, so a field added
// here also splits runs. The font is already resolved, unlike State::font, where -1 means the
// default.
struct RunFormat
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = kDefaultHalfPoints;
    int font = 0;
    bool operator==(const RunFormat &) const = default;
};

struct Run
{
    RunFormat format;
    QString text;
};

struct Paragraph
{
    QList<Run> runs;
    Qt::Alignment alignment = Qt::AlignLeft;
    RunFormat mark; // the format at the paragraph's end, for the height of an empty paragraph
    bool isEmpty() const { return runs.isEmpty(); }
};

struct FontEntry
{
    QString name;
    int charset = -1;
};

// Group-scoped state: character and paragraph properties and the destination.
struct State
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = kDefaultHalfPoints;
    int font = -1; // -1: the document's default font (\deff)
    Qt::Alignment alignment = Qt::AlignLeft;
    int unicodeSkip = 1; // \uc
    Destination destination = Destination::Text;
    bool inTable = false; // \intbl: the paragraph is in a table cell (until \pard)
};

class Parser
{
public:
    // keepText: the paragraphs and runs are kept (not only the tables).
    Parser(const QByteArray &data, bool keepText)
        : data_(data), keepText_(keepText), budget_(QStringLiteral("Документ RTF"), buildLimit::kRichText)
    {}

    void run();
    // True when reading stopped at the ceiling of what may be built.
    bool full() const { return full_; }
    QString fullMessage() const { return budget_.message(); }

    // Holds at least one paragraph from the start of run() on, because append and paragraphBreak
    // write to the last one unchecked.
    QList<Paragraph> paragraphs;
    QHash<int, FontEntry> fonts;
    QList<RtfTable> tables;

private:
    // Groups nested deeper than the limit have no saved state of their own, so their content is
    // ignored until they close.
    bool skipping() const { return depth_ > kMaxRtfDepth || state_.destination == Destination::Skip; }
    bool consumeFallback();
    void openGroup();
    bool closeGroup();
    void controlSequence();
    void controlWord(const QByteArray &name, bool hasParam, int param);
    void textByte(unsigned char byte);
    void textChar(char16_t ch);
    void put(char16_t ch);
    void append(char16_t ch);
    void flushSurrogate();
    // intoCell: the break is part of the open cell's text (not the one a row's end makes).
    void paragraphBreak(bool intoCell = true);
    void commitFont();
    void finish();
    // Table structure: text inside a row goes into the open cell as well.
    bool inRow() const { return state_.inTable || rowOpen_; }
    void tableText(QChar ch);
    void endCell();
    void endRow();
    int codePage() const;
    RunFormat currentFormat() const;
    // Charges what is about to be kept; false (and reading stops) past the ceiling.
    bool charge(qint64 characters, qint64 items = 0);

    // A reference, not a copy: the bytes must outlive the parser.
    const QByteArray &data_;
    const bool keepText_;
    BuildBudget budget_;
    bool full_ = false;
    qsizetype pos_ = 0;
    int depth_ = 0;
    QList<State> stack_;
    State state_;
    int fallbackLeft_ = 0; // characters of a \u fallback still to skip
    // The first half of a surrogate pair, held until the next character shows whether its partner
    // follows; 0 when none waits.
    char16_t highSurrogate_ = 0;
    int documentCodePage_ = 1251;
    int defaultFont_ = 0;
    // The font-table entry being read.
    bool fontPending_ = false;
    int fontNumber_ = 0;
    int fontCharset_ = -1;
    QString fontName_;
    // The table being read: its rows so far, the cells of the open row and the open cell's text.
    bool tableOpen_ = false;
    bool rowOpen_ = false;
    QStringList rowCells_;
    QString cellText_;
};

// Reads up to the end of the outermost group, the end of the data or the budget's ceiling. What
// was read by then stays in paragraphs, fonts and tables, and finish() runs in each of these
// cases.
void Parser::run()
{
    paragraphs = {Paragraph{}};
    paragraphs.last().mark = currentFormat();
    const qsizetype n = data_.size();
    // Start at the opening brace of "{\rtf".
    while (pos_ < n && data_[pos_] != '{')
        ++pos_;
    while (pos_ < n && !full_) {
        const auto c = static_cast<unsigned char>(data_[pos_]);
        ++pos_;
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            if (closeGroup())
                break; // the outermost group ended: whatever follows is not part of the text
        } else if (c == '\\') {
            controlSequence();
        } else if (c == '\r' || c == '\n') {
            // Line ends in RTF source are not content.
        } else if (!consumeFallback()) {
            textByte(c);
        }
    }
    finish();
}

// Once a charge is refused, full_ stays set and later charges fail too, so callers must skip
// storing when this returns false.
bool Parser::charge(qint64 characters, qint64 items)
{
    if (!full_ && !budget_.take(characters, items))
        full_ = true;
    return !full_;
}

bool Parser::consumeFallback()
{
    if (fallbackLeft_ <= 0)
        return false;
    --fallbackLeft_;
    return true;
}

void Parser::openGroup()
{
    fallbackLeft_ = 0;
    // Past the limit only the depth is counted: braces still pair up, but the stack stops growing.
    // closeGroup pops under the matching condition, and the two tests must change together.
    if (depth_ < kMaxRtfDepth)
        stack_.append(state_);
    ++depth_;
}

// True tells run() to stop: the outermost group has closed, or a closing brace came with no group
// open.
bool Parser::closeGroup()
{
    fallbackLeft_ = 0;
    if (depth_ <= 0)
        return true;
    if (depth_ <= kMaxRtfDepth) {
        // A font entry may end with its group instead of a semicolon. It has to be stored before
        // the state is restored, while the destination still says font table.
        if (state_.destination == Destination::FontTable && fontPending_)
            commitFont();
        state_ = stack_.takeLast();
    }
    --depth_;
    return depth_ == 0;
}

// Called with pos_ just after the backslash. A letter starts a control word with an optional
// number; any other character is a symbol by itself.
void Parser::controlSequence()
{
    const qsizetype n = data_.size();
    if (pos_ >= n)
        return;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char c = data_[pos_];
    if (isAlpha(c)) {
        const qsizetype start = pos_;
        while (pos_ < n && isAlpha(data_[pos_]))
            ++pos_;
        // A longer name is cut to the limit, but all its letters are consumed, so the surplus does
        // not appear as text.
        const QByteArray name = data_.mid(start, std::min<qsizetype>(pos_ - start, kMaxWordLength));
        bool negative = false;
        // The minus belongs to the word only when a digit follows; otherwise it is left to be read
        // as text.
        if (pos_ + 1 < n && data_[pos_] == '-' && isDigit(data_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        bool hasParam = false;
        qint64 value = 0;
        while (pos_ < n && isDigit(data_[pos_])) {
            hasParam = true;
            // The test comes before the multiplication, so the value stays far below the 64-bit
            // limit. For 99999999999 it stops growing at 9999999999 and is then cut to 2147483647.
            if (value <= std::numeric_limits<int>::max()) // saturate, keep reading the digits
                value = value * 10 + (data_[pos_] - '0');
            ++pos_;
        }
        value = std::min<qint64>(value, std::numeric_limits<int>::max());
        if (negative)
            value = -value;
        if (pos_ < n && data_[pos_] == ' ')
            ++pos_; // the delimiter belongs to the control word
        controlWord(name, hasParam, int(value));
        return;
    }
    ++pos_;
    switch (c) {
    case '\'': {
        // Gives the value of the hex digit at that position, or -1 for another character or the
        // end of the data. With \'e9 the digits 14 and 9 make 14 * 16 + 9 = 233.
        const auto hex = [this, n](qsizetype at) {
            if (at >= n)
                return -1;
            const char h = data_[at];
            if (h >= '0' && h <= '9')
                return h - '0';
            if (h >= 'a' && h <= 'f')
                return h - 'a' + 10;
            if (h >= 'A' && h <= 'F')
                return h - 'A' + 10;
            return -1;
        };
        const int high = hex(pos_);
        if (high < 0)
            return;
        ++pos_;
        const int low = hex(pos_);
        if (low < 0)
            return; // a single hex digit is dropped
        ++pos_;
        // The whole escape counts as one fallback character, not as four.
        if (!consumeFallback())
            textByte(static_cast<unsigned char>(high * 16 + low));
        return;
    }
    case '*':
        // An optional destination: this reader shows none of them.
        if (depth_ <= kMaxRtfDepth)
            state_.destination = Destination::Skip;
        return;
    case '\r':
    case '\n':
        // A backslash before a line end means the same as \par. Inside the font table it must not
        // add a paragraph.
        if (!consumeFallback() && !skipping() && state_.destination == Destination::Text)
            paragraphBreak();
        return;
    default:
        break;
    }
    if (consumeFallback())
        return;
    // These go through textChar, not put, so that an escaped symbol in a font name lands in the
    // name and not in the text.
    switch (c) {
    case '\\':
    case '{':
    case '}':
        textChar(char16_t(c));
        break;
    case '~':
        textChar(0x00A0); // non-breaking space
        break;
    case '-':
        textChar(0x00AD); // optional hyphen
        break;
    case '_':
        textChar(0x2011); // non-breaking hyphen
        break;
    default:
        break; // other symbols (\| \: ...) carry nothing visible
    }
}

void Parser::controlWord(const QByteArray &name, bool hasParam, int param)
{
    // Comes before the test for skipped groups: the raw bytes may contain braces, which would
    // upset the depth count even in a picture that is not shown. The jump is limited to the bytes
    // left.
    if (name == "bin") {
        // Binary data: skipped whole, never read as RTF.
        if (hasParam && param > 0)
            pos_ += std::min<qsizetype>(param, data_.size() - pos_);
        consumeFallback();
        return;
    }
    // Words in a skipped group change no state; only the closing brace ends the skipping.
    // Elsewhere a control word uses up one fallback character.
    if (skipping() || consumeFallback())
        return;
    const auto it = words().constFind(name);
    if (it == words().cend())
        return;
    const Word word = it->word;
    if (word == Word::Unicode) {
        if (hasParam) {
            const int code = param < 0 ? param + 65536 : param;
            if (code >= 0 && code <= 0xFFFF)
                textChar(char16_t(code));
        }
        fallbackLeft_ = state_.unicodeSkip;
        return;
    }
    if (word == Word::UnicodeSkip) {
        // Without a number the count returns to 1, and a negative one becomes 0. As part of the
        // state, it ends with the group.
        state_.unicodeSkip = hasParam ? std::max(param, 0) : 1;
        return;
    }
    // In the font table \f opens an entry instead of choosing a font, and formatting words are
    // ignored so that they do not alter the state.
    if (state_.destination == Destination::FontTable) {
        if (word == Word::Font) {
            // An entry still open here had no semicolon; store it before its fields are reused.
            if (fontPending_)
                commitFont();
            fontPending_ = true;
            fontNumber_ = param;
            fontCharset_ = -1;
            fontName_.clear();
        } else if (word == Word::FontCharset) {
            fontCharset_ = param;
        } else if (word == Word::Skip) {
            state_.destination = Destination::Skip;
        }
        return;
    }
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasParam || param != 0;
    switch (word) {
    case Word::Skip:
        state_.destination = Destination::Skip;
        break;
    case Word::FontTable:
        state_.destination = Destination::FontTable;
        // Until the first \f opens an entry, text in the table belongs to no font and is dropped.
        fontPending_ = false;
        break;
    case Word::AnsiCodePage:
        // Other code pages leave the current choice, 1251 at the start, because decodeByte knows
        // just these two.
        if (param == 1251 || param == 1252)
            documentCodePage_ = param;
        break;
    case Word::DefaultFont:
        defaultFont_ = param;
        break;
    case Word::Par:
        paragraphBreak();
        break;
    case Word::Line:
        put(char16_t(QChar::LineSeparator));
        break;
    case Word::Tab:
        put(u'\t');
        break;
    case Word::Symbol:
        put(it->symbol);
        break;
    case Word::Pard:
        // Resets paragraph properties only; bold, size and font last until \plain or the end of
        // the group.
        state_.alignment = Qt::AlignLeft;
        state_.inTable = false;
        break;
    case Word::InTable:
        state_.inTable = true;
        break;
    case Word::RowDefaults:
        // Marks the row as open even when its paragraphs lack \intbl; endRow clears the mark.
        rowOpen_ = true;
        break;
    case Word::Cell:
        // The tab separates the cells in the running text. It also reaches the open cell's text,
        // where endCell takes it off again, so the order matters.
        put(u'\t');
        endCell();
        break;
    case Word::Row:
        // The row is closed before the break is made. The break adds no line to cell text, as
        // \intbl may still hold and the next row's first cell would begin with an empty line.
        endRow();
        paragraphBreak(false);
        break;
    case Word::Plain:
        state_.bold = state_.italic = state_.underline = false;
        state_.halfPoints = kDefaultHalfPoints;
        state_.font = -1;
        break;
    case Word::Bold:
        state_.bold = on;
        break;
    case Word::Italic:
        state_.italic = on;
        break;
    case Word::Underline:
        state_.underline = on;
        break;
    case Word::UnderlineNone:
        state_.underline = false;
        break;
    case Word::FontSize:
        // Sizes are in half points, so \fs24 is 12 points. Zero, negative or missing sizes keep
        // the current one.
        if (hasParam && param > 0)
            state_.halfPoints = std::min(param, kMaxHalfPoints);
        break;
    case Word::Font:
        if (hasParam)
            state_.font = param;
        break;
    case Word::AlignLeft:
        state_.alignment = Qt::AlignLeft;
        break;
    case Word::AlignCenter:
        state_.alignment = Qt::AlignHCenter;
        break;
    case Word::AlignRight:
        state_.alignment = Qt::AlignRight;
        break;
    case Word::AlignJustify:
        state_.alignment = Qt::AlignJustify;
        break;
    default:
        break;
    }
}

int Parser::codePage() const
{
    // A font with the Cyrillic character set holds code page 1251 whatever the header says.
    int charset = -1;
    // The entry being read is not in fonts yet, so its own character set decides how the bytes of
    // its name are decoded. A font number missing from the table gives -1 and falls back to the
    // document's code page.
    if (state_.destination == Destination::FontTable && fontPending_)
        charset = fontCharset_;
    else
        charset = fonts.value(state_.font >= 0 ? state_.font : defaultFont_).charset;
    return charset == kCharsetCyrillic ? 1251 : documentCodePage_;
}

void Parser::textByte(unsigned char byte)
{
    if (skipping())
        return;
    textChar(decodeByte(byte, codePage()));
}

void Parser::textChar(char16_t ch)
{
    if (skipping())
        return;
    // Font names end at a semicolon and stop growing at 256 characters; text outside an entry is
    // dropped.
    if (state_.destination == Destination::FontTable) {
        if (ch == u';') {
            if (fontPending_)
                commitFont();
        } else if (fontPending_ && fontName_.size() < 256) {
            fontName_.append(QChar(ch));
        }
        return;
    }
    put(ch);
}

// Adds a character of the text, pairing UTF-16 surrogates; a lone surrogate becomes U+FFFD.
void Parser::put(char16_t ch)
{
    if (QChar::isLowSurrogate(ch)) {
        if (highSurrogate_) {
            append(highSurrogate_);
            highSurrogate_ = 0;
            append(ch);
        } else {
            append(char16_t(QChar::ReplacementCharacter));
        }
        return;
    }
    flushSurrogate();
    if (QChar::isHighSurrogate(ch))
        highSurrogate_ = ch;
    else if (ch == QChar::ParagraphSeparator)
        paragraphBreak();
    else
        append(ch);
}

void Parser::flushSurrogate()
{
    if (highSurrogate_) {
        highSurrogate_ = 0;
        append(char16_t(QChar::ReplacementCharacter));
    }
}

void Parser::append(char16_t ch)
{
    // Control characters other than the tab are not text (line ends come from \par and \line);
    // U+FFFC would stand for an embedded object in the document.
    if ((ch < 0x20 && ch != u'\t') || ch == QChar::ObjectReplacementCharacter)
        return;
    // Comes before the keepText_ test, so cells are filled even when only the tables are wanted.
    tableText(QChar(ch));
    if (!keepText_)
        return;
    Paragraph &p = paragraphs.last();
    const RunFormat format = currentFormat();
    // A new run starts only where the format changes, which keeps "abc" in one format as one run.
    // Its first character costs the run's items as well.
    const bool newRun = p.runs.isEmpty() || !(p.runs.last().format == format);
    if (!charge(1, newRun ? kRunItems : 0))
        return;
    if (newRun)
        p.runs.append(Run{format, {}});
    p.runs.last().text.append(QChar(ch));
    // The last character sets the paragraph's alignment and mark; paragraphBreak sets them again
    // from the state at its end.
    p.alignment = state_.alignment;
    p.mark = format;
}

void Parser::paragraphBreak(bool intoCell)
{
    // A waiting half pair belongs to the paragraph being closed, so it is written out first.
    flushSurrogate();
    if (intoCell)
        tableText(QLatin1Char('\n'));
    if (!keepText_ || !charge(0, kParagraphItems))
        return;
    Paragraph &p = paragraphs.last();
    p.alignment = state_.alignment;
    p.mark = currentFormat();
    // The next paragraph is opened at once with the current format, so an empty line still has an
    // alignment and a height. A text "a\par b\par" therefore leaves three paragraphs, the last of
    // them empty until finish() removes it.
    paragraphs.append(Paragraph{});
    paragraphs.last().alignment = state_.alignment;
    paragraphs.last().mark = currentFormat();
}

void Parser::tableText(QChar ch)
{
    if (!inRow()) {
        // Text outside a row ends the table; the next row starts another one.
        tableOpen_ = false;
        return;
    }
    // A cell keeps at most 1048576 characters; the rest is dropped without stopping the reading.
    // The charge is separate from the one append makes, so cell text counts twice when the
    // paragraphs are kept too.
    if (cellText_.size() < (1 << 20) && charge(1))
        cellText_.append(ch == QChar::LineSeparator ? QChar(u'\n') : ch);
}

void Parser::endCell()
{
    // A cell mark proves that there is a row, even without \trowd or \intbl before it.
    rowOpen_ = true;
    // The cell mark's own tab is no text of the cell.
    if (cellText_.endsWith(QLatin1Char('\t')))
        cellText_.chop(1);
    // Breaks at the end of a cell are dropped; those between its lines stay.
    while (cellText_.endsWith(QLatin1Char('\n')))
        cellText_.chop(1);
    if (charge(0, kCellItems))
        rowCells_.append(cellText_);
    cellText_.clear();
}

void Parser::endRow()
{
    // Text after the last cell mark becomes a cell of its own; mere blanks do not.
    if (!cellText_.trimmed().isEmpty())
        endCell();
    // Rows that follow each other join the same table, until tableText sees text outside a row and
    // closes it.
    if (!tableOpen_ && charge(0, 1)) {
        tables.append(RtfTable());
        tableOpen_ = true;
    }
    // A row without cells is not stored, so a table may stay empty; rtfTables leaves such tables
    // out.
    if (!rowCells_.isEmpty() && !tables.isEmpty() && charge(0, 1))
        tables.last().append(rowCells_);
    rowCells_.clear();
    cellText_.clear();
    rowOpen_ = false;
}

void Parser::commitFont()
{
    fontPending_ = false;
    const QString name = fontName_.trimmed();
    // A number defined twice keeps its last definition.
    fonts.insert(fontNumber_, FontEntry{name, fontCharset_});
    fontName_.clear();
}

void Parser::finish()
{
    flushSurrogate();
    // The mark ending the last paragraph opens no new line.
    if (paragraphs.size() > 1 && paragraphs.last().isEmpty())
        paragraphs.removeLast();
}

RunFormat Parser::currentFormat() const
{
    // The default font is resolved here, so text that names it by \f and text that relies on it
    // compare equal and share a run.
    return RunFormat{state_.bold, state_.italic, state_.underline, state_.halfPoints,
                     state_.font >= 0 ? state_.font : defaultFont_};
}

QTextCharFormat charFormat(const RunFormat &format, const QHash<int, FontEntry> &fonts)
{
    QTextCharFormat f;
    f.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(format.italic);
    f.setFontUnderline(format.underline);
    // Half points become points: 25 gives 12.5.
    f.setFontPointSize(format.halfPoints / 2.0);
    const auto it = fonts.constFind(format.font);
    // A font that is unknown or has no name sets no family, and the document's default font
    // applies.
    if (it != fonts.cend() && !it->name.isEmpty())
        f.setFontFamilies(QStringList{it->name});
    return f;
}

QString paragraphText(const Paragraph &p)
{
    QString text;
    for (const Run &run : p.runs)
        text += run.text;
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace

bool looksLikeRtf(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' ||
                               data[i] == '\n' || data[i] == '\f' || data[i] == '\v'))
        ++i;
    // Data of blanks alone leaves an empty view here, which is no RTF.
    return QByteArrayView(data).sliced(i).startsWith("{\\rtf");
}

QString rtfToPlainText(const QByteArray &data)
{
    if (!looksLikeRtf(data))
        return fromCp1251(data);
    // Past the budget's ceiling this returns the text read so far, where rtfTables raises.
    Parser parser(data, true);
    parser.run();
    QString text;
    for (qsizetype i = 0; i < parser.paragraphs.size(); ++i) {
        // Line ends go between paragraphs, so the text does not end with an extra one.
        if (i > 0)
            text += u'\n';
        text += paragraphText(parser.paragraphs[i]);
    }
    return text;
}

QList<RtfTable> rtfTables(const QByteArray &data)
{
    if (!looksLikeRtf(data))
        return {};
    // Without the paragraphs the whole budget is left for the tables.
    Parser parser(data, false);
    parser.run();
    // A list cut short would look like a complete one to the caller, so the ceiling raises
    // EBuildLimit here.
    if (parser.full())
        throw EBuildLimit(parser.fullMessage());
    QList<RtfTable> tables;
    for (const RtfTable &table : std::as_const(parser.tables))
        if (!table.isEmpty())
            tables.append(table);
    return tables;
}

void rtfToDocument(const QByteArray &data, QTextDocument &document)
{
    document.clear();
    if (!looksLikeRtf(data)) {
        QString text = fromCp1251(data);
        // The pairs must go first: replacing a single "\r" before them would turn each "\r\n" into
        // two line ends.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
        document.setPlainText(text);
        return;
    }
    Parser parser(data, true);
    parser.run();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool first = true;
    for (const Paragraph &p : std::as_const(parser.paragraphs)) {
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(p.alignment);
        const QTextCharFormat mark = charFormat(p.mark, parser.fonts);
        // A cleared document already has one block, which takes the first paragraph; inserting a
        // block for it would leave an empty line on top.
        if (first) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(mark);
            first = false;
        } else {
            cursor.insertBlock(blockFormat, mark);
        }
        for (const Run &run : p.runs)
            cursor.insertText(run.text, charFormat(run.format, parser.fonts));
    }
    cursor.endEditBlock();
}

} // namespace platform
