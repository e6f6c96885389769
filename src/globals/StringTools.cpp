/*
 * Searches, cuts, splits, replaces, filters and pads texts, with one template for most operations
 * and thin public functions that pick the QByteArray or QString instance. findNth is the core: its
 * 0-based index becomes a 1-based position, a cut point for the text before or after, or the place
 * of the next replacement. When case is ignored, the search runs on folded copies of equal length
 * while the result is cut from the original text. Search, word and padding templates turn an
 * exception into the neutral result, whereas replacements rethrow it as OstvelWinExc. Nothing is
 * shared between calls except constant tables built on first use.
 */
#include "globals/StringTools.h"

#include "platform/Cp1251.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <exception>

namespace {

// Separators used when a caller passes an empty set. The order matters: WordN treats the first one
// as the canonical separator.
constexpr std::array<unsigned char, 77> kDefaultAnsiSeps = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x7E, 0x7F, 0xA0, 0xA6, 0xAC, 0xAD, 0xB0, 0xB1, 0xB6,
    0x20, 0x2C, 0x2E, 0x3B, 0x3A, 0x21, 0x3F, 0x2F, 0x5C, 0x3C, 0x3E, 0x28, 0x29, 0x5E, 0x22, 0x23,
    0x26, 0x2B, 0x2D, 0x2A, 0x25, 0x24, 0x5B, 0x5D, 0x3D, 0x7B, 0x7D, 0x7C, 0x22,
    0xB9, 0x5F, 0xFF, 0x8A, 0x8D, 0x27};

// The wide set: the same values up to 0xB6, the last six bytes in their code-page-1251 meaning.
constexpr std::array<char16_t, 77> kDefaultWideSeps = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x7E, 0x7F, 0xA0, 0xA6, 0xAC, 0xAD, 0xB0, 0xB1, 0xB6,
    0x20, 0x2C, 0x2E, 0x3B, 0x3A, 0x21, 0x3F, 0x2F, 0x5C, 0x3C, 0x3E, 0x28, 0x29, 0x5E, 0x22, 0x23,
    0x26, 0x2B, 0x2D, 0x2A, 0x25, 0x24, 0x5B, 0x5D, 0x3D, 0x7B, 0x7D, 0x7C, 0x22,
    0x2116, 0x005F, 0x044F, 0x0409, 0x040C, 0x0027};

// The unnamed argument is never read. It selects the overload by type, so that the wordN template
// can write defaultSeps(S) for either string class.
const QByteArray &defaultSeps(const QByteArray &)
{
    // The length is passed explicitly because the first separator is a zero byte, which would end
    // a plain C string at once.
    static const QByteArray seps(reinterpret_cast<const char *>(kDefaultAnsiSeps.data()),
                                 qsizetype(kDefaultAnsiSeps.size()));
    return seps;
}

const QString &defaultSeps(const QString &)
{
    static const QString seps(reinterpret_cast<const QChar *>(kDefaultWideSeps.data()),
                              qsizetype(kDefaultWideSeps.size()));
    return seps;
}

// Lower case through code page 1251 so Cyrillic folds too. One byte stays one byte, so positions
// found in the lowered copy hold for the original.
QByteArray lowered(const QByteArray &s)
{
    // Built once, on the first call. Each byte goes to its Unicode character, is lowered there and
    // comes back as a byte. A '?' coming back for a character that is not itself '?' counts as
    // having no counterpart in the code page, and that byte then maps to itself.
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QChar lower = platform::cp1251ToChar(static_cast<unsigned char>(b)).toLower();
            const char back = platform::charToCp1251(lower);
            t[b] = (back == '?' && lower != QLatin1Char('?')) ? char(b) : back;
        }
        return t;
    }();
    // The copy shares its data with s until the loop below asks for writable access, which
    // detaches it, so the caller's text stays unchanged.
    QByteArray out(s);
    for (char &c : out)
        c = table[static_cast<unsigned char>(c)];
    return out;
}

// Per code unit (simple case mapping), so the length never changes.
QString lowered(const QString &s)
{
    QString out(s);
    for (QChar &c : out)
        c = c.toLower();
    return out;
}

// Also per code unit, so "ß" stays a single unit instead of growing to "SS", and a "?" in a mask
// keeps standing for one unit of the text.
QString uppered(const QString &s)
{
    QString out(s);
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

// 0-based index of the N-th (N = 0: last) non-overlapping occurrence of Sub in S after the first
// Skip characters, or -1.
template <class Str>
qsizetype findNth(const Str &Sub, const Str &S, int N, int Skip, bool CaseSensitive)
{
    // An empty Sub must be refused because the search below advances by its length and would never
    // move on. The test on Skip also covers an empty S, since even Skip 0 is then not below the
    // size.
    if (Sub.isEmpty() || Sub.size() > S.size() || N < 0 || Skip < 0 || Skip >= S.size())
        return -1;
    const Str sub = CaseSensitive ? Sub : lowered(Sub);
    const Str hay = CaseSensitive ? S : lowered(S);
    qsizetype found = -1;
    qsizetype from = Skip;
    int count = 0;
    for (;;) {
        const qsizetype at = hay.indexOf(sub, from);
        if (at < 0)
            break;
        found = at;
        if (++count == N)
            return found;
        // Continues after the whole match, which makes occurrences non-overlapping: "aa" is found
        // in "aaaa" at 0 and 2, not at 1. With Sub "ab", S "abxabxab", N 2 and Skip 1, the search
        // starts at 1, counts the match at 3 and returns 6.
        from = at + sub.size();
    }
    // Reached when no further match exists. For N = 0 the count never equals N, so found holds the
    // last match; for a positive N there were too few occurrences.
    return N == 0 ? found : -1;
}

// Adding 1 turns the 0-based index into a position and the -1 of a failed search into 0. An
// exception gives the same 0, so callers cannot tell it from "not found".
template <class Str>
int posNth(const Str &Sub, const Str &S, int N, int Skip, bool CaseSensitive)
{
    try {
        return int(findNth(Sub, S, N, Skip, CaseSensitive) + 1);
    } catch (...) {
        return 0;
    }
}

// The cut is made in S itself, not in the folded copy, so the original case survives. A match at
// the very start and a missing match both give an empty text.
template <class Str>
Str beforeNth(const Str &Sub, const Str &S, int N, int Skip, bool CaseSensitive)
{
    try {
        const qsizetype at = findNth(Sub, S, N, Skip, CaseSensitive);
        return at < 0 ? Str() : S.left(at);
    } catch (...) {
        return Str();
    }
}

template <class Str>
Str afterNth(const Str &Sub, const Str &S, int N, int Skip, bool CaseSensitive)
{
    try {
        // The occurrences AfterNth cuts at are exactly those findNth counts.
        const qsizetype at = findNth(Sub, S, N, Skip, CaseSensitive);
        return at < 0 ? Str() : S.mid(at + Sub.size());
    } catch (...) {
        return Str();
    }
}

// Start and length of every word (maximal run of non-separators) of S.
template <class Str>
QList<std::pair<qsizetype, qsizetype>> words(const Str &S, const Str &Seps)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    qsizetype start = -1;
    // Runs one step past the end and treats that step as a separator, so a word touching the end
    // of S is closed too. "ab,,c" over "," gives {0, 2} and {4, 1}; the doubled comma adds no
    // empty word.
    for (qsizetype i = 0; i <= S.size(); ++i) {
        const bool sep = i == S.size() || Seps.contains(S.at(i));
        if (!sep && start < 0)
            start = i;
        else if (sep && start >= 0) {
            out.append({start, i - start});
            start = -1;
        }
    }
    return out;
}

// Out-of-range numbers, and texts made of separators only, give an empty result. An empty Seps
// selects the default set here, while WordCount treats the same empty Seps as "no splitting", so
// the two agree on numbering only when a set is passed.
template <class Str>
Str wordN(const Str &S, const Str &Seps, int N)
{
    try {
        if (S.isEmpty() || N < 0)
            return Str();
        const auto list = words(S, Seps.isEmpty() ? defaultSeps(S) : Seps);
        if (list.isEmpty() || N > list.size())
            return Str();
        const auto &w = N == 0 ? list.last() : list.at(N - 1);
        return S.mid(w.first, w.second);
    } catch (...) {
        return Str();
    }
}

// Works on a growing copy and looks for one occurrence at a time. With "aXaXa", Old "a", New "aa",
// StartN 2 and no limit, the second "a" at 2 is replaced first, giving "aXaaXa" and skip 4; the
// next match at 5 gives "aXaaXaa" with skip 7, which is the length, so findNth ends the loop. A
// StartN of 0 or less changes nothing.
template <class Str>
Str strTran(const Str &S, const Str &Old, const Str &New, int StartN, int MaxCount)
{
    Str result = S;
    if (Old.isEmpty() || Old == New)
        return result;
    int replaced = 0;
    int skip = 0;
    // Searching with the skip count directly (rather than testing whether the cut pieces are
    // empty) also stops correctly when a replacement leaves a text equal to Old.
    while (StartN > 0 && !result.isEmpty()) {
        const qsizetype at = findNth(Old, result, StartN, skip, true);
        if (at < 0)
            break;
        result = result.left(at) + New + result.mid(at + Old.size());
        ++replaced;
        // StartN counts only up to the first replacement. From then on skip lies behind it, so the
        // next occurrence is always number 1.
        StartN = 1;
        // Moves past the inserted text. Without this a New that contains Old would be found again
        // and the loop would grow the text without end.
        skip = int(at + New.size());
        if (MaxCount > 0 && replaced >= MaxCount)
            break;
    }
    return result;
}

// Runs a replacement; any failure leaves as OstvelWinExc with the routine's prefix.
template <class F>
auto reraised(const char *prefix, F &&replace)
{
    // Only exceptions derived from std::exception are converted; others pass through unchanged.
    // The result type is that of the callable, so one helper serves both string classes.
    try {
        return replace();
    } catch (const std::exception &e) {
        throw OstvelWinExc(QLatin1String(prefix) + platform::errorMessage(e));
    }
}

// A character is kept when its membership in Set equals keep: true keeps the members, false
// removes them. An empty Set therefore yields an empty text for true and all of S for false. The
// order of the kept characters does not change.
template <class Str>
Str deleteChars(const Str &Set, const Str &S, bool keep)
{
    Str out;
    out.reserve(S.size());
    for (const auto c : S)
        if (Set.contains(c) == keep)
            out.append(c);
    return out;
}

// Out-of-range arguments return S unchanged, and a Count reaching past either end is clamped. From
// "abcdef", Index 3 and Count 2 remove two characters at offset 2 and leave "abef"; Index 5 and
// Count 9 are cut to two characters and leave "abcd".
template <class Str>
Str deleteAt(const Str &S, int Index, int Count)
{
    if (Count <= 0 || Index < 0)
        return S;
    if (Index == 0)
        return S.left(qMax<qsizetype>(0, S.size() - Count));
    if (Index > S.size())
        return S;
    Str out = S;
    out.remove(Index - 1, qMin<qsizetype>(Count, S.size() - (Index - 1)));
    return out;
}

// The run need not stand at the start of S: characters outside Set are skipped first. "ab12c3"
// with the digits as Set gives start 2, end 4 and the result "12". If nothing matches, both
// indexes stop at the end and the result is empty.
template <class Str>
Str leadingRun(const Str &S, const Str &Set)
{
    if (S.isEmpty() || Set.isEmpty())
        return Str();
    qsizetype start = 0;
    while (start < S.size() && !Set.contains(S.at(start)))
        ++start;
    qsizetype end = start;
    while (end < S.size() && Set.contains(S.at(end)))
        ++end;
    return S.mid(start, end - start);
}

// "7" padded with '0' to 3 becomes "007", while "12345" with Width 3 keeps its tail "345". A
// negative Width, or an exception while building the text, gives an empty result. The character
// type is a separate parameter because the two string classes pad with char and QChar.
template <class Str, class Ch>
Str padLeftTo(const Str &S, Ch PadChar, int Width)
{
    try {
        if (Width < 0)
            return Str();
        if (Width < S.size())
            return S.right(Width);
        return Str(Width - S.size(), PadChar) + S;
    } catch (...) {
        return Str();
    }
}

} // namespace

// Case-sensitive. indexOf gives -1 for a missing Sub, which the added 1 turns into 0.
int PosStr(const QByteArray &Sub, const QByteArray &S)
{
    if (Sub.isEmpty() || S.size() < Sub.size())
        return 0;
    return int(S.indexOf(Sub) + 1);
}

int PosStrW(const QString &Sub, const QString &S)
{
    if (Sub.isEmpty() || S.size() < Sub.size())
        return 0;
    return int(S.indexOf(Sub) + 1);
}

int PosNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive)
{
    return posNth(Sub, S, N, Skip, CaseSensitive);
}

int PosNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive)
{
    return posNth(Sub, S, N, Skip, CaseSensitive);
}

QByteArray BeforeNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive)
{
    return beforeNth(Sub, S, N, Skip, CaseSensitive);
}

QString BeforeNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive)
{
    return beforeNth(Sub, S, N, Skip, CaseSensitive);
}

QByteArray AfterNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive)
{
    return afterNth(Sub, S, N, Skip, CaseSensitive);
}

QString AfterNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive)
{
    return afterNth(Sub, S, N, Skip, CaseSensitive);
}

QByteArray WordN(const QByteArray &S, const QByteArray &Seps, int N)
{
    return wordN(S, Seps, N);
}

QString WordNW(const QString &S, const QString &Seps, int N)
{
    return wordN(S, Seps, N);
}

int WordCount(const QByteArray &S, const QByteArray &Seps)
{
    if (S.isEmpty())
        return 0;
    // This test must come before words(), which knows no default set and would take the entire
    // text as one word only by finding no separator.
    if (Seps.isEmpty())
        return 1;
    return int(words(S, Seps).size());
}

int CountOccurrences(const QByteArray &S, const QByteArray &Sub)
{
    // An empty Sub would match everywhere, and the step by its length in the loop would never
    // advance.
    if (Sub.isEmpty())
        return 0;
    int count = 0;
    for (qsizetype at = S.indexOf(Sub); at >= 0; at = S.indexOf(Sub, at + Sub.size()))
        ++count;
    return count;
}

QByteArray StrTran(const QByteArray &S, const QByteArray &Old, const QByteArray &New, int StartN,
                   int MaxCount)
{
    return reraised("StrTran:", [&] { return strTran(S, Old, New, StartN, MaxCount); });
}

QString StrTran(const QString &S, const QString &Old, const QString &New, int StartN, int MaxCount)
{
    return reraised("StrTran:", [&] { return strTran(S, Old, New, StartN, MaxCount); });
}

QByteArray StrTranSpeedAnsi(const QByteArray &S, const QByteArray &Old, const QByteArray &New)
{
    // These cases return before any copy is modified. The replacement itself works in place on a
    // temporary, because S is const.
    if (S.isEmpty() || Old.isEmpty() || Old == New)
        return S;
    // Left to right, non-overlapping, inserted text not searched again.
    return reraised("StrTranSpeedAnsi:", [&] { return QByteArray(S).replace(Old, New); });
}

QByteArray KeepChars(const QByteArray &Set, const QByteArray &S)
{
    return deleteChars(Set, S, true);
}

QByteArray DeleteChars(const QByteArray &Set, const QByteArray &S)
{
    return deleteChars(Set, S, false);
}

QString DeleteCharsW(const QString &Set, const QString &S)
{
    return deleteChars(Set, S, false);
}

QByteArray DeleteAt(const QByteArray &S, int Index, int Count)
{
    return deleteAt(S, Index, Count);
}

QString DeleteAtW(const QString &S, int Index, int Count)
{
    return deleteAt(S, Index, Count);
}

QByteArray LeadingRun(const QByteArray &S, const QByteArray &Set)
{
    return leadingRun(S, Set);
}

QString LeadingRunW(const QString &S, const QString &Set)
{
    return leadingRun(S, Set);
}

QByteArray PadLeftTo(const QByteArray &S, char PadChar, int Width)
{
    return padLeftTo(S, PadChar, Width);
}

QString PadLeftToW(const QString &S, QChar PadChar, int Width)
{
    return padLeftTo(S, PadChar, Width);
}

QByteArray TrimTrailingChar(const QByteArray &S, char C)
{
    qsizetype end = S.size();
    while (end > 0 && S.at(end - 1) == C)
        --end;
    return S.left(end);
}

int CountChar(const QByteArray &S, char C)
{
    return int(S.count(C));
}

// Walks text and mask side by side with t and m. Ignoring case means comparing upper-cased copies.
// "a*bc" against "aXbc": "a" matches, the star swallows "X", then the segment "bc" fits at 2 and
// both indexes reach 4, so the result is true.
bool MatchMaskW(const QString &Mask, const QString &S, bool CaseSensitive)
{
    if (S.isEmpty())
        return false;
    const QString text = CaseSensitive ? S : uppered(S);
    QString mask = Mask.isEmpty() ? QStringLiteral("*") : Mask;
    if (!CaseSensitive)
        mask = uppered(mask);
    const QChar star = QLatin1Char('*');
    const QChar any = QLatin1Char('?');
    const qsizetype tn = text.size();
    const qsizetype mn = mask.size();
    qsizetype m = 0;
    qsizetype t = 0;
    while (t < tn && m < mn) {
        if (text.at(t) == mask.at(m) || mask.at(m) == any) {
            ++t;
            ++m;
        } else if (mask.at(m) != star) {
            return false;
        } else if (m == mn - 1) {
            ++t; // a final star takes the rest
        } else {
            // The star commits to the first place where the segment after it matches.
            qsizetype i = 0;
            while (t + i < tn && m + 1 + i < mn && mask.at(m + 1 + i) != star
                   && (mask.at(m + 1 + i) == any || mask.at(m + 1 + i) == text.at(t + i)))
                ++i;
            // The comparison above ended without a mismatch: the text ran out, the mask ran out or
            // the next star was reached. Star and compared segment are consumed together; if the
            // text ended inside the segment, the tests after the loop reject the leftover mask.
            if (t + i == tn || m + 1 + i == mn || mask.at(m + 1 + i) == star) {
                m += 1 + i;
                t += i;
            } else {
                // The segment does not fit here, so the star takes one more character and m stays
                // on the star for another try.
                ++t;
            }
        }
    }
    if (t >= tn && m >= mn)
        return true;
    // A single final star may remain when the text is used up, as it also stands for nothing:
    // "ab*" matches "ab".
    return t >= tn && m == mn - 1 && mask.at(m) == star;
}

QString ExpandEnvW(const QString &S)
{
    // The same limit as the Windows call the callers were written for (32768 with the terminator).
    constexpr qsizetype kMaxLength = 32767;
    const QChar percent = QLatin1Char('%');
    QString out;
    qsizetype i = 0;
    while (i < S.size()) {
        // Percent signs are taken in pairs from left to right in S. Inserted values are not
        // scanned again, because i only moves through the source text.
        const qsizetype open = S.indexOf(percent, i);
        const qsizetype close = open < 0 ? -1 : S.indexOf(percent, open + 1);
        if (close < 0) { // no (complete) reference left
            out += QStringView(S).mid(i);
            break;
        }
        out += QStringView(S).mid(i, open - i);
        const QString name = S.mid(open + 1, close - open - 1);
        // An empty name, as in "%%", counts as unknown and stays in the output with both signs.
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
        else
            out += QStringView(S).mid(open, close - open + 1); // unknown: kept as written
        // The closing sign is used up even for an unknown name, so it cannot open the next
        // reference.
        i = close + 1;
        if (out.size() > kMaxLength)
            return S;
    }
    // Checked again because the tail added before the break has not been measured. A result over
    // the limit is dropped entirely and the unexpanded input returned, never a shortened one.
    return out.size() > kMaxLength ? S : out;
}

QByteArray Utf8ToCharRefs(const QByteArray &S)
{
    const QString text = QString::fromUtf8(S);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        // One reference per character: a surrogate pair is joined into its code point.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // Codes below 123 pass through as they are, including "&" and "<". Others get at least
        // four hexadecimal digits: U+00E9 becomes "&#x00E9;", and U+1F600 needs five and becomes
        // "&#x1F600;".
        if (code < 123)
            out.append(char(code));
        else
            out += "&#x" + QByteArray::number(uint(code), 16).toUpper().rightJustified(4, '0') + ';';
    }
    return out;
}
