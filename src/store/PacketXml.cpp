#include "store/PacketXml.h"

#include "platform/Cp1251.h"
#include "platform/Exception.h"

#include <QLocale>
#include <QString>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// What an ASCII byte becomes in an attribute value; nullptr: the byte itself.
const char *asciiEscape(unsigned char c, bool &dropped)
{
    dropped = false;
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        dropped = c < 0x20;
        return nullptr;
    }
}

// Bytes that are not copied as they stand: the escaped and dropped ASCII ones, and 0xEF, which may
// begin U+FFFE or U+FFFF.
constexpr std::array<bool, 256> specialBytes()
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    for (const unsigned char c : {'&', '<', '>', '"'})
        table[c] = true;
    table[0xEF] = true;
    return table;
}
constexpr std::array<bool, 256> kSpecial = specialBytes();

// The bytes of code page 1251 that stand for themselves: ASCII but the special ones.
constexpr std::array<bool, 256> plainCp1251Bytes()
{
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c)
        table[c] = !kSpecial[c];
    return table;
}
constexpr std::array<bool, 256> kPlainCp1251 = plainCp1251Bytes();


void appendUtf8(QByteArray &out, char32_t c)
{
    char b[4];
    int n;
    if (c < 0x80) {
        b[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = char(0xC0 | (c >> 6));
        b[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = char(0xE0 | (c >> 12));
        b[1] = char(0x80 | ((c >> 6) & 0x3F));
        b[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = char(0xF0 | (c >> 18));
        b[1] = char(0x80 | ((c >> 12) & 0x3F));
        b[2] = char(0x80 | ((c >> 6) & 0x3F));
        b[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

// One UTF-16 code unit (not a surrogate) as the writer puts it.
void appendUnit(QByteArray &out, char16_t u)
{
    if (u < 0x80) {
        bool dropped = false;
        if (const char *entity = asciiEscape((unsigned char)u, dropped))
            out.append(entity);
        else if (!dropped)
            out.append(char(u));
    } else if (u != 0xFFFE && u != 0xFFFF) {
        appendUtf8(out, u);
    }
}

// The bytes of code page 1251 escaped, one entry per byte: at most six bytes ("&quot;"), kept
// in eight so that an entry is copied whole.
struct Cp1251Table
{
    Cp1251Table()
    {
        for (int b = 0; b < 256; ++b) {
            QByteArray out;
            appendUnit(out, platform::cp1251ToChar((unsigned char)b).unicode());
            entries[b].size = quint8(out.size());
            std::memcpy(entries[b].text, out.constData(), std::size_t(out.size()));
        }
    }
    struct Entry
    {
        char text[8] = {};
        quint8 size = 0;
    };
    std::array<Entry, 256> entries;
};

const Cp1251Table &cp1251Table()
{
    static const Cp1251Table table;
    return table;
}

// Days since 30 December 1899 to the civil date (proleptic Gregorian calendar).
void civilDate(qint64 day, qint64 &year, int &month, int &dayOfMonth)
{
    const qint64 z = day - 25569 + 719468; // days since 1 March of year 0
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    dayOfMonth = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

TPacketXml::TPacketXml()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    decimalPoint_ = locale.decimalPoint().toUtf8();
    plainNumbers_ = locale.zeroDigit() == QLatin1String("0") && locale.negativeSign() == QLatin1String("-")
                    && locale.positiveSign() == QLatin1String("+") && locale.exponential() == QLatin1String("e");
}

void TPacketXml::raw(const char *text)
{
    bytes_.append(text);
}

char *TPacketXml::extend(qsizetype count)
{
    const qsizetype at = bytes_.size();
    bytes_.resize(at + count);
    return bytes_.data() + at;
}

void TPacketXml::endAt(const char *end)
{
    bytes_.resize(end - bytes_.constData());
}

void TPacketXml::open(const char *name)
{
    const std::size_t size = std::strlen(name);
    char *p = extend(qsizetype(size) + 3);
    *p++ = ' ';
    std::memcpy(p, name, size);
    p[size] = '=';
    p[size + 1] = '"';
}

void TPacketXml::escapedUtf8(const char *text, std::size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < size; ++i) {
        if (!kSpecial[p[i]])
            continue;
        if (p[i] == 0xEF) {
            // U+FFFE and U+FFFF are left out; any other character from 0xEF is copied.
            if (i + 2 < size && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) {
                bytes_.append(text + run, qsizetype(i - run));
                i += 2;
                run = i + 1;
            }
            continue;
        }
        bytes_.append(text + run, qsizetype(i - run));
        bool dropped = false;
        if (const char *entity = asciiEscape(p[i], dropped))
            bytes_.append(entity);
        run = i + 1;
    }
    bytes_.append(text + run, qsizetype(size - run));
}

void TPacketXml::escapedCp1251(const char *text, std::size_t size)
{
    // Room for the longest entry of every byte (and the whole last entry) first; runs of plain
    // ASCII copied at once.
    const Cp1251Table &table = cp1251Table();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    char *out = extend(qsizetype(size) * 6 + 8);
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (kPlainCp1251[p[i]])
            continue;
        std::memcpy(out, text + run, i - run);
        out += i - run;
        const Cp1251Table::Entry &entry = table.entries[p[i]];
        std::memcpy(out, entry.text, sizeof entry.text);
        out += entry.size;
        run = i + 1;
    }
    std::memcpy(out, text + run, size - run);
    endAt(out + (size - run));
}

void TPacketXml::escaped(QStringView text)
{
    const qsizetype n = text.size();
    // Characters below U+0800 are copied here; the rest (three or four bytes, or left out) in the
    // general way.
    char *out = extend(n * 6 + 8);
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            bool dropped = false;
            if (const char *entity = asciiEscape((unsigned char)u, dropped)) {
                const std::size_t size = std::strlen(entity);
                std::memcpy(out, entity, size);
                out += size;
            } else if (!dropped) {
                *out++ = char(u);
            }
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(u, units[i + 1]);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            *out++ = '?';
        } else if (u != 0xFFFE && u != 0xFFFF) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    endAt(out);
}

void TPacketXml::integer(qint64 value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    bytes_.append(text, end - text);
}

void TPacketXml::number(double value)
{
    if (value == 0) { // also -0, which the locale writes without its sign
        bytes_.append('0');
        return;
    }
    if (plainNumbers_ && writeShortDecimal(value))
        return;
    if (plainNumbers_ && std::isfinite(value)) {
        // The 16th and 17th significant digits "50" may be a tie at 15 digits, which the locale
        // rounds away from zero where to_chars rounds to even: the locale writes those.
        char wide[40];
        const auto wideEnd = std::to_chars(wide, wide + sizeof wide, value, std::chars_format::scientific, 16).ptr;
        const char *digits = wide + (wide[0] == '-' ? 1 : 0); // "d.dddddddddddddddde..."
        const bool maybeTie = wideEnd - digits > 17 && digits[16] == '5' && digits[17] == '0';
        if (!maybeTie) {
            char text[40];
            const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
            const char *point = static_cast<const char *>(std::memchr(text, '.', std::size_t(end - text)));
            if (!point) {
                bytes_.append(text, end - text);
            } else {
                bytes_.append(text, point - text);
                bytes_.append(decimalPoint_);
                bytes_.append(point + 1, end - point - 1);
            }
            return;
        }
    }
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    bytes_.append(locale.toString(value, 'g', 15).toUtf8());
}

bool TPacketXml::writeShortDecimal(double value)
{
    // A value below 1e9 that is the nearest double to a decimal of at most six places has at most
    // 15 significant digits: that decimal is its general form, and no tie can arise beyond them.
    // Below 1e-4 the general form has an exponent.
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e9))
        return false;
    const qint64 micro = std::llround(magnitude * 1e6);
    if (double(micro) / 1e6 != magnitude)
        return false;
    char text[32];
    char *p = text;
    if (value < 0)
        *p++ = '-';
    p = std::to_chars(p, text + sizeof text, micro / 1000000).ptr;
    int fraction = int(micro % 1000000);
    if (fraction == 0) {
        bytes_.append(text, p - text);
        return true;
    }
    int digits = 6;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    char decimals[8];
    for (int i = digits - 1; i >= 0; --i, fraction /= 10)
        decimals[i] = char('0' + fraction % 10);
    char *out = extend((p - text) + decimalPoint_.size() + digits);
    std::memcpy(out, text, std::size_t(p - text));
    out += p - text;
    std::memcpy(out, decimalPoint_.constData(), std::size_t(decimalPoint_.size()));
    std::memcpy(out + decimalPoint_.size(), decimals, std::size_t(digits));
    return true;
}

void TPacketXml::date(qint64 day)
{
    if (day < 0 || day > std::numeric_limits<qint32>::max())
        throw platform::ERangeError(QStringLiteral("%1 is not a valid day").arg(day));
    qint64 year = 0;
    int month = 0;
    int dayOfMonth = 0;
    civilDate(day, year, month, dayOfMonth);
    char text[32];
    text[0] = char('0' + dayOfMonth / 10);
    text[1] = char('0' + dayOfMonth % 10);
    text[2] = '.';
    text[3] = char('0' + month / 10);
    text[4] = char('0' + month % 10);
    text[5] = '.';
    // Day 0 is in 1899: the year has four digits or more.
    char *p = std::to_chars(text + 6, text + sizeof text, year).ptr;
    bytes_.append(text, p - text);
}

bool TPacketXml::isValidUtf8(const char *text, std::size_t size)
{
    // Most values are ASCII: eight bytes at a time up to the first byte that is not.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < size && (unsigned char)text[i] < 0x80)
        ++i;
    return i == size || QByteArrayView(text + i, qsizetype(size - i)).isValidUtf8();
}
