/* The upload and export benchmarks' baseline (plain C, compiled as C++): the packet written straight
 * from the SQLite C library the way a C programmer writes it for speed - a code-page table made
 * once, runs of plain bytes copied at once, integers and dates formatted by hand, a 1 MiB output
 * buffer - with the same bytes as the program's packet for the generated data (rich texts there
 * are RTF already; an empty one gets the RTF given).
 *   packet_baseline upload DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF
 *     the worker's packet of one day, written to OUT;
 *   packet_baseline export DB OUT HEAD EMPTY_RTF KEY_HEX IV_HEX
 *     the export's packet of all carnets after the head read from the file HEAD, as the member
 *     sync.xml of a zip archive deflated by zlib at level 6, enciphered by OpenSSL's AES-256 in
 *     8-bit cipher feedback, written to OUT. */
#include <fcntl.h>
#include <iconv.h>
#include <math.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

// For string literals only: sizeof counts the closing zero, hence the - 1, and on a pointer it
// would give the pointer's size.
#define LIT(text) put(text, sizeof text - 1)

// Ends the process with code 2, so callers need no path for going on after an error; whatever was
// already written to the output stays there.
static void fail(const char *what)
{
    fprintf(stderr, "packet_baseline: %s\n", what);
    exit(2);
}

/* The packet's text as it is made; handed on (emit) about every megabyte. */
enum { kChunk = 1 << 20 };
static char *buf;
static size_t used, cap;

// Makes room for n more bytes. Growth is to twice the need: 1,300,000 bytes used and 20,000 wanted
// over a capacity of 1,310,720 give 2,640,000. The buffer may move, so a pointer into it must be
// taken after this call, as the escaping functions do.
static void reserve(size_t n)
{
    if (used + n > cap) {
        cap = (used + n) * 2;
        buf = (char *)realloc(buf, cap);
        if (!buf)
            fail("out of memory");
    }
}

static inline void put(const char *s, size_t n)
{
    reserve(n);
    memcpy(buf + used, s, n);
    used += n;
}

/* What a byte becomes in an attribute value: the escapes, code page 1251's characters as UTF-8,
 * control characters (but tab, LF, CR) left out when cleaning. */
typedef struct {
    // The number of bytes of text in use; 0 drops the byte, and 0xFF marks one that iconv could
    // not convert, which stops the program only if the data contains it.
    unsigned char len;
    char text[7];
} Entry;
static Entry escUtf8[256], escUtf8Clean[256], escCp1251[256], escCp1251Clean[256];
static unsigned char plainUtf8[256], plainUtf8Clean[256], plainCp1251[256];
static int upload; /* the worker's packet has "&#xA;" where an escaped '&' would give "&amp;#xA;" */

// Fills the tables once; it must run before the first attribute is written. A byte flagged plain
// is copied without a look at its entry, so an entry counts only where the flag is 0.
static void makeTables(void)
{
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == (iconv_t)-1)
        fail("iconv_open");
    for (int c = 0; c < 256; ++c) {
        Entry e = {0, {0}};
        const char *escape = c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;"
                           : c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : c == '\t' ? "&#9;" : NULL;
        if (escape) {
            e.len = (unsigned char)strlen(escape);
            memcpy(e.text, escape, e.len);
        } else {
            e.len = 1;
            e.text[0] = (char)c;
        }
        escUtf8[c] = e;
        escUtf8Clean[c] = e;
        if (c < 0x20 && !escape)
            escUtf8Clean[c].len = 0;
        // Bytes from 0x80 up are plain here, since they are parts of UTF-8 sequences that pass
        // through unchanged.
        plainUtf8[c] = !escape;
        plainUtf8Clean[c] = !escape && c >= 0x20;
        if (c >= 0x80) {
            char in = (char)c, *src = &in, *dst = e.text;
            size_t left = 1, room = sizeof e.text;
            iconv(cd, NULL, NULL, NULL, NULL);
            // The length is the room that iconv used up: 0xC0 becomes D0 90, leaving 5 of 7 bytes
            // free, so len is 2.
            e.len = iconv(cd, &src, &left, &dst, &room) == (size_t)-1 ? 0xFF : (unsigned char)(sizeof e.text - room);
        }
        escCp1251[c] = e;
        plainCp1251[c] = !escape && c < 0x80;
        if (c < 0x20 && !escape)
            e.len = 0;
        escCp1251Clean[c] = e;
    }
    iconv_close(cd);
}

/* Runs of plain bytes copied at once; room for the longest escape of every byte made first. */
static void escaped(const unsigned char *s, size_t n, const unsigned char *plain, const Entry *table)
{
    // Six bytes is the longest escape, "&quot;". The spare eight are needed because the copy below
    // always moves the whole 7-byte text, whatever its len; the surplus is overwritten by what
    // follows.
    reserve(n * 6 + 8);
    char *o = buf + used;
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (plain[c])
            continue;
        // run is the start of the plain bytes not yet copied. In "a<b" the '<' at 1 first sends
        // out "a", then "&lt;", and sets run to 2; the "b" is copied after the loop.
        memcpy(o, s + run, i - run);
        o += i - run;
        run = i + 1;
        // Only the '&' is written here; "#xA;" then follows as plain bytes of the next run. The
        // test on i + 4 keeps the comparison inside the value.
        if (c == '&' && upload && i + 4 < n && memcmp(s + i + 1, "#xA;", 4) == 0) {
            *o++ = '&';
            continue;
        }
        const Entry *e = &table[c];
        if (e->len == 0xFF)
            fail("a byte that code page 1251 lacks");
        memcpy(o, e->text, sizeof e->text);
        o += e->len;
    }
    memcpy(o, s + run, n - run);
    o += n - run;
    used = (size_t)(o - buf);
}

/* UTF-16LE (the chamber's name) to UTF-8, escaped and cleaned. */
static void escapedUtf16(const unsigned char *s, size_t n)
{
    // Two input bytes make at most six of output ("&quot;"), hence three for each byte; the spare
    // eight again cover the fixed-size copy.
    reserve(n * 3 + 8);
    char *o = buf + used;
    // The bound leaves out an odd last byte, and an empty or NULL value with n = 0 writes nothing.
    for (size_t i = 0; i + 1 < n; i += 2) {
        unsigned u = s[i] | (unsigned)s[i + 1] << 8;
        if (u < 0x80) {
            const Entry *e = &escUtf8[u];
            // The characters below 0x20 that have no escape are dropped; tab, LF and CR are not
            // plain, so they go on to their entries.
            if (u < 0x20 && plainUtf8[u])
                continue;
            memcpy(o, e->text, sizeof e->text);
            o += e->len;
        } else if (u < 0x800) {
            *o++ = (char)(0xC0 | u >> 6), *o++ = (char)(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            // A surrogate pair makes one character of four bytes: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600. The extra step of i passes over the second half.
            const unsigned low = s[i + 2] | (unsigned)s[i + 3] << 8;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
            *o++ = (char)(0xF0 | u >> 18), *o++ = (char)(0x80 | ((u >> 12) & 0x3F));
            *o++ = (char)(0x80 | ((u >> 6) & 0x3F)), *o++ = (char)(0x80 | (u & 0x3F));
        } else {
            *o++ = (char)(0xE0 | u >> 12), *o++ = (char)(0x80 | ((u >> 6) & 0x3F)), *o++ = (char)(0x80 | (u & 0x3F));
        }
    }
    used = (size_t)(o - buf);
}

/* Blobs hold code page 1251, texts UTF-8. */
static void eightBit(sqlite3_stmt *st, int col, int clean)
{
    // The type is asked before the value, because sqlite3_column_text may convert the value and
    // the type is undefined after that. NULL writes nothing and leaves the attribute empty.
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL)
        return;
    if (type == SQLITE_BLOB) {
        const unsigned char *s = (const unsigned char *)sqlite3_column_blob(st, col);
        escaped(s, (size_t)sqlite3_column_bytes(st, col), plainCp1251, clean ? escCp1251Clean : escCp1251);
        return;
    }
    const unsigned char *s = sqlite3_column_text(st, col);
    escaped(s, (size_t)sqlite3_column_bytes(st, col), clean ? plainUtf8Clean : plainUtf8, clean ? escUtf8Clean : escUtf8);
}

// Unlike eightBit, takes a blob's bytes as UTF-8 too. The byte count is asked after the value, so
// that it fits the form the value was converted to.
static void utf8(sqlite3_stmt *st, int col, int clean)
{
    const unsigned char *s = sqlite3_column_type(st, col) == SQLITE_BLOB
                                 ? (const unsigned char *)sqlite3_column_blob(st, col)
                                 : sqlite3_column_text(st, col);
    if (s)
        escaped(s, (size_t)sqlite3_column_bytes(st, col), clean ? plainUtf8Clean : plainUtf8, clean ? escUtf8Clean : escUtf8);
}

static const char *emptyRtf;

// Decides by content: a value with "{\rtf" anywhere in it goes through eightBit, which picks the
// encoding by column type; NULL or an empty value is replaced by the RTF from the command line;
// other text stops the program.
static void rich(sqlite3_stmt *st, int col, int clean)
{
    const void *s = sqlite3_column_type(st, col) == SQLITE_NULL ? NULL : sqlite3_column_blob(st, col);
    const size_t n = s ? (size_t)sqlite3_column_bytes(st, col) : 0;
    if (n >= 5 && memmem(s, n, "{\\rtf", 5)) {
        eightBit(st, col, clean);
        return;
    }
    if (n != 0)
        fail("a text that is not RTF");
    escaped((const unsigned char *)emptyRtf, strlen(emptyRtf), plainUtf8, escUtf8);
}

static void integer(long long v)
{
    char t[24], *p = t + sizeof t;
    // The magnitude is taken in unsigned arithmetic, so the lowest 64-bit value can be negated
    // too. The digits are set from the end backwards: -42 writes '2', '4', '-' and puts the last
    // three bytes of t.
    unsigned long long u = v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (v < 0)
        *--p = '-';
    put(p, (size_t)(t + sizeof t - p));
}

/* A money or weight figure as "%.15g" writes it: a value with at most six decimals below 1e9 by
 * hand (its decimal form is the shortest that reads back), anything else by snprintf. */
static void number(double v)
{
    const double scaled = v * 1e6;
    // Negative zero is kept out of this case and reaches snprintf, which writes "-0".
    if (v == 0 && !signbit(v)) {
        put("0", 1);
        return;
    }
    // Below 1e-4 "%.15g" turns to an exponent, so such values are left to snprintf. The upper
    // bound keeps nine whole digits and six decimals, together the 15 digits of that format.
    if ((v >= 1e-4 || v <= -1e-4) && scaled < 1e15 && scaled > -1e15) {
        const long long r = llround(scaled);
        // Only a value that comes back exactly from whole millionths is written by hand; 1.0 / 3
        // does not and falls through to snprintf.
        if ((double)r / 1e6 == v) {
            unsigned long long u = r < 0 ? 0 - (unsigned long long)r : (unsigned long long)r;
            unsigned long long whole = u / 1000000, frac = u % 1000000;
            // The sign is written apart because the whole part of -0.5 is 0 and would lose it.
            if (r < 0)
                put("-", 1);
            integer((long long)whole);
            if (frac) {
                char t[7] = {'.'};
                int digits = 6;
                // Trailing zeros go, leading ones stay: for 0.05 frac is 50000, four zeros are
                // cut, digits is 2, and the loop below fills t to ".05".
                while (frac % 10 == 0)
                    frac /= 10, --digits;
                for (int i = digits; i > 0; --i, frac /= 10)
                    t[i] = (char)('0' + frac % 10);
                put(t, (size_t)digits + 1);
            }
            return;
        }
    }
    char t[40];
    put(t, (size_t)snprintf(t, sizeof t, "%.15g", v));
}

/* Day numbers count from 30 December 1899; "DD.MM.YYYY". */
static void date(long long day)
{
    // Day 0 is Julian day 2415019. The year is counted from March, so the leap day falls at its
    // end. Day 45292 gives a = 2492355, bb = 68, c = 8706, d = 23, e = 306 and m = 10, which is
    // January: 01.01.2024.
    long long jdn = day + 2415019, a = jdn + 32044, bb = (4 * a + 3) / 146097, c = a - 146097 * bb / 4;
    long long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    const int dd = (int)(e - (153 * m + 2) / 5 + 1), mm = (int)(m + 3 - 12 * (m / 10));
    const long long yy = 100 * bb + d - 4800 + m / 10;
    // The layout has exactly four digits for the year. A NULL date read as 0 passes this test and
    // comes out as 30.12.1899.
    if (yy < 1000 || yy > 9999)
        fail("a year beyond four digits");
    const int y = (int)yy;
    char t[10] = {(char)('0' + dd / 10), (char)('0' + dd % 10), '.', (char)('0' + mm / 10), (char)('0' + mm % 10), '.',
                  (char)('0' + y / 1000), (char)('0' + y / 100 % 10), (char)('0' + y / 10 % 10), (char)('0' + y % 10)};
    put(t, sizeof t);
}

// Finds a result column by its exact name, case included. A name that is not there ends the
// program with that name as the message, so the return after fail is never reached.
static int column(sqlite3_stmt *st, const char *name)
{
    for (int i = 0; i < sqlite3_column_count(st); ++i)
        if (strcmp(sqlite3_column_name(st, i), name) == 0)
            return i;
    fail(name);
    return -1;
}

/* Where the packet goes: the file itself (upload), or zlib and the cipher before the file (export). */
static int out;
static z_stream zs;
// NULL during an upload; emit takes a set context as the sign that the text must be deflated and
// enciphered.
static EVP_CIPHER_CTX *cipher;
// Running totals for the zip records: the checksum and size of the text before deflating, and the
// size after it.
static unsigned long crc, plainSize, packedSize;
static unsigned char packed[1 << 16], sealed[1 << 16];

// write may take only part of the bytes, so it is repeated from where it stopped.
static void writeAll(const void *p, size_t n)
{
    for (size_t done = 0; done < n;) {
        const ssize_t got = write(out, (const char *)p + done, n - done);
        if (got <= 0)
            fail("write");
        done += (size_t)got;
    }
}

// The context carries its state from call to call, so pieces of different sizes form one cipher
// stream. This mode gives one byte for each byte, so n must not exceed the 65536 bytes of sealed;
// the full packed buffer just fits.
static void sealedWrite(const unsigned char *p, size_t n)
{
    int len = 0;
    if (EVP_EncryptUpdate(cipher, sealed, &len, p, (int)n) != 1)
        fail("cipher");
    writeAll(sealed, (size_t)len);
}

// Zip records hold their numbers low byte first: 0x04034b50 in four bytes becomes 50 4B 03 04,
// which begins with "PK".
static void le(unsigned char *p, unsigned long v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

static void deflateOut(const char *p, size_t n, int flush)
{
    zs.next_in = (unsigned char *)p;
    zs.avail_in = (unsigned)n;
    // An output buffer filled to the end means zlib may hold more, so the loop goes on until some
    // room is left. With Z_FINISH the same rule drains the rest of the stream.
    do {
        zs.next_out = packed;
        zs.avail_out = sizeof packed;
        if (deflate(&zs, flush) == Z_STREAM_ERROR)
            fail("deflate");
        const size_t got = sizeof packed - zs.avail_out;
        packedSize += got;
        sealedWrite(packed, got);
    } while (zs.avail_out == 0);
}

/* The text made so far handed on. */
static void emit(void)
{
    if (cipher) {
        // Checksum and size are taken from the plain text, as the zip records require, before it
        // is deflated.
        crc = crc32(crc, (const unsigned char *)buf, (unsigned)used);
        plainSize += used;
        deflateOut(buf, used, Z_NO_FLUSH);
    } else {
        writeAll(buf, used);
    }
    used = 0;
}

static const char member[] = "sync.xml";

static void zipStart(void)
{
    unsigned char h[30];
    // Flag 8 says that the checksum and sizes, zero here, follow the data in a descriptor. So the
    // archive is written in one pass, without going back over bytes already enciphered. Method 8
    // is deflate.
    le(h, 0x04034b50, 4), le(h + 4, 20, 2), le(h + 6, 8, 2), le(h + 8, 8, 2), le(h + 10, 0, 4);
    le(h + 14, 0, 4), le(h + 18, 0, 4), le(h + 22, 0, 4), le(h + 26, sizeof member - 1, 2), le(h + 28, 0, 2);
    sealedWrite(h, sizeof h);
    sealedWrite((const unsigned char *)member, sizeof member - 1);
    // The negative window size asks for a raw deflate stream without zlib's own header and
    // trailer, which a zip member must not have; 15 stands for a 32 KiB window.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
}

static void zipFinish(void)
{
    // Must come first: the last compressed bytes leave here, and packedSize is final only after
    // them.
    deflateOut("", 0, Z_FINISH);
    deflateEnd(&zs);
    unsigned char d[16], c[46], e[22];
    le(d, 0x08074b50, 4), le(d + 4, crc, 4), le(d + 8, packedSize, 4), le(d + 12, plainSize, 4);
    sealedWrite(d, sizeof d);
    // The central directory starts after the local header, the name, the data and the descriptor:
    // with 1000 packed bytes, 30 + 8 + 1000 + 16 = 1054.
    const unsigned long directory = 30 + sizeof member - 1 + packedSize + sizeof d;
    le(c, 0x02014b50, 4), le(c + 4, 20, 2), le(c + 6, 20, 2), le(c + 8, 8, 2), le(c + 10, 8, 2), le(c + 12, 0, 4);
    le(c + 16, crc, 4), le(c + 20, packedSize, 4), le(c + 24, plainSize, 4), le(c + 28, sizeof member - 1, 2);
    le(c + 30, 0, 2), le(c + 32, 0, 2), le(c + 34, 0, 2), le(c + 36, 0, 2), le(c + 38, 0, 4), le(c + 42, 0, 4);
    sealedWrite(c, sizeof c);
    sealedWrite((const unsigned char *)member, sizeof member - 1);
    le(e, 0x06054b50, 4), le(e + 4, 0, 2), le(e + 6, 0, 2), le(e + 8, 1, 2), le(e + 10, 1, 2);
    // The directory's size is its one entry of 46 bytes and the 8-byte name, 54 in all.
    le(e + 12, sizeof c + sizeof member - 1, 4), le(e + 16, directory, 4), le(e + 20, 0, 2);
    sealedWrite(e, sizeof e);
}

// Wants exactly two hex digits for each byte: 64 for the 32-byte key, 32 for the vector.
static void unhex(const char *hex, unsigned char *to, size_t n)
{
    if (strlen(hex) != 2 * n)
        fail("a key or vector of the wrong length");
    for (size_t i = 0; i < n; ++i) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1)
            fail("hex");
        to[i] = (unsigned char)v;
    }
}

static void attrText(const char *text)
{
    escaped((const unsigned char *)text, strlen(text), plainUtf8, escUtf8);
}

int main(int argc, char **argv)
{
    const int exporting = argc > 1 && strcmp(argv[1], "export") == 0;
    // argv[1] is compared with "upload" only once argc is known to be 10, so the argument exists.
    if (exporting ? argc != 8 : argc != 10 || strcmp(argv[1], "upload") != 0)
        fail("upload DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF | export DB OUT HEAD EMPTY_RTF KEY_HEX IV_HEX");
    upload = !exporting;
    emptyRtf = argv[exporting ? 5 : 9];
    makeTables();
    sqlite3 *db;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        fail("open");
    sqlite3_stmt *carnets, *goods;
    // The export's order of rows matters: the benchmark compares the two packets byte for byte.
    const char *carnetSql = exporting ? "select * from Ccod where (status <> 6) order by IStartDate desc"
                                      : "select * from Ccod where (STATUS <> 6) and (LastDate = ?) order by LastDate desc";
    if (sqlite3_prepare_v2(db, carnetSql, -1, &carnets, NULL) != SQLITE_OK
        || sqlite3_prepare_v2(db, "select * from Gcod where idC = ?", -1, &goods, NULL) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    out = open(argv[exporting ? 3 : 4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        fail("output");
    // The spare quarter megabyte takes the row that crosses the 1 MiB mark, as a rule without a
    // reallocation.
    cap = kChunk + (kChunk >> 2);
    buf = (char *)malloc(cap);
    if (!buf)
        fail("out of memory");
    if (exporting) {
        unsigned char key[32], iv[16];
        unhex(argv[6], key, sizeof key);
        unhex(argv[7], iv, sizeof iv);
        cipher = EVP_CIPHER_CTX_new();
        if (!cipher || EVP_EncryptInit_ex(cipher, EVP_aes_256_cfb8(), NULL, key, iv) != 1)
            fail("cipher");
        // Needs the cipher set up above, since the archive's very first header is already
        // enciphered.
        zipStart();
        FILE *head = fopen(argv[4], "rb");
        if (!head)
            fail("head");
        char piece[4096];
        for (size_t n; (n = fread(piece, 1, sizeof piece, head)) > 0;)
            put(piece, n);
        fclose(head);
    } else {
        sqlite3_bind_int64(carnets, 1, atoll(argv[3]));
        LIT("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dataPacket version=\"1\" Name=\"Pelmaro\"");
        LIT(" ProgramFullVersion=\""), attrText(argv[5]);
        LIT("\" NumXOQ=\""), attrText(argv[6]);
        LIT("\" NumARM=\""), attrText(argv[7]);
        LIT("\" DateOfCreate=\""), attrText(argv[8]);
        LIT("\"><arm lastKnownChange=\"0\" netVersion=\"\" programPath=\"\" memory=\"\" driveCapacity=\"\" "
            "freeSpace=\"\" cpu=\"\" defaultBrowser=\"\" osVersion=\"\"/>");
    }
    int c[26], g[6], known = 0, rows = 0;
    // The order here fixes the indexes used below: c[12] is STATUS, c[18] xoqName, c[25] id. A new
    // name belongs at the end, with the array size and the loop bound raised.
    static const char *const cn[] = {"xoqn", "NumLocale", "CountCountryInput", "CountCountryTransit", "Language",
                                      "Money", "rcMasterHolder", "rcMasterAddress", "rcRepresentativeName", "rcUse",
                                      "GEndDate", "IStartDate", "STATUS", "UserNameStart", "UserNameReturn", "guid",
                                      "rFullNum", "SumMoneyText", "xoqName", "xoqCity", "CountCountryOutput",
                                      "belay_date", "belay_number", "created", "modified", "id"};
    static const char *const gn[] = {"f1Num", "rcf2Goods", "f3Count", "f4Weight", "f5Value", "f6Country"};
    while (sqlite3_step(carnets) == SQLITE_ROW) {
        sqlite3_stmt *st = carnets;
        // Positions are looked up on the first row only; they hold for all rows of the statement.
        if (!known) {
            for (int i = 0; i < 26; ++i)
                c[i] = column(st, cn[i]);
            known = 1;
        }
        // Each literal closes the quote of the attribute before it and opens the next, so an
        // optional attribute can be left out whole and the "\">" at the end still fits.
        LIT("<row xoqNumber=\""), eightBit(st, c[0], 1);
        LIT("\" armNumber=\""), integer(sqlite3_column_int64(st, c[1]));
        LIT("\" ingoingCountriesCount=\""), integer(sqlite3_column_int64(st, c[2]));
        LIT("\" transitCountriesCount=\""), integer(sqlite3_column_int64(st, c[3]));
        LIT("\" language=\""), integer(sqlite3_column_int64(st, c[4]));
        if (sqlite3_column_type(st, c[5]) == SQLITE_NULL)
            fail("error 01");
        LIT("\" currency=\""), eightBit(st, c[5], 1);
        LIT("\" holder=\""), rich(st, c[6], 0);
        LIT("\" address=\""), rich(st, c[7], 0);
        LIT("\" representative=\""), rich(st, c[8], 0);
        LIT("\" usage=\""), rich(st, c[9], 0);
        LIT("\" expiration=\""), date(sqlite3_column_int64(st, c[10]));
        LIT("\" issued=\""), date(sqlite3_column_int64(st, c[11]));
        // The macro and the value call are joined by a comma into one statement, so both depend on
        // the if; a semicolon between them would write the value without its name.
        if (sqlite3_column_type(st, c[12]) != SQLITE_NULL)
            LIT("\" status=\""), integer(sqlite3_column_int64(st, c[12]));
        LIT("\" expert=\""), utf8(st, c[13], 1);
        LIT("\" returnExpert=\""), utf8(st, c[14], 1);
        LIT("\" guid=\""), eightBit(st, c[15], 0);
        LIT("\" carnetNo=\""), eightBit(st, c[16], 1);
        LIT("\" sumText=\""), eightBit(st, c[17], 1);
        LIT("\" xoqInfo=\""), escapedUtf16((const unsigned char *)sqlite3_column_blob(st, c[18]),
                                           (size_t)sqlite3_column_bytes(st, c[18]));
        LIT("\" city=\""), utf8(st, c[19], 1);
        LIT("\" outgoingCountriesCount=\""), integer(sqlite3_column_int64(st, c[20]));
        // Zero bytes means NULL or an empty number, and then the date is left out along with it.
        if (sqlite3_column_bytes(st, c[22]) != 0) {
            LIT("\" insuranceCertificateDate=\""), date(sqlite3_column_int64(st, c[21]));
            LIT("\" insuranceCertificate=\""), utf8(st, c[22], 0);
        }
        LIT("\" created=\""), date(sqlite3_column_int64(st, c[23]));
        const long long modified = sqlite3_column_int64(st, c[24]);
        // NULL reads as 0, so a carnet never modified gets neither attribute. Status 9 repeats the
        // same date as the day of return.
        if (modified >= 1) {
            LIT("\" modified=\""), date(modified);
            if (sqlite3_column_int64(st, c[12]) == 9)
                LIT("\" returned=\""), date(modified);
        }
        LIT("\">");
        // The one goods statement serves all carnets; it must be reset before a new id can be
        // bound, as SQLite refuses to bind while a statement is being stepped.
        sqlite3_reset(goods);
        sqlite3_bind_int64(goods, 1, sqlite3_column_int64(st, c[25]));
        int any = 0;
        while (sqlite3_step(goods) == SQLITE_ROW) {
            // The opening tag waits for the first goods row, so that a carnet without goods gets
            // the short "<uGoodsList/>" below.
            if (!any) {
                for (int i = 0; i < 6; ++i)
                    g[i] = column(goods, gn[i]);
                LIT("<uGoodsList>");
                any = 1;
            }
            LIT("<commodity itemOrder=\""), eightBit(goods, g[0], 1);
            LIT("\" description=\""), rich(goods, g[1], 1);
            if (sqlite3_column_type(goods, g[2]) != SQLITE_NULL)
                LIT("\" itemCount=\""), integer(sqlite3_column_int64(goods, g[2]));
            if (sqlite3_column_type(goods, g[3]) != SQLITE_NULL)
                LIT("\" weight=\""), number(sqlite3_column_double(goods, g[3]));
            if (sqlite3_column_type(goods, g[4]) != SQLITE_NULL)
                LIT("\" cost=\""), number(sqlite3_column_double(goods, g[4]));
            const unsigned char *s = sqlite3_column_text(goods, g[5]);
            const size_t n = (size_t)sqlite3_column_bytes(goods, g[5]);
            size_t chars = 0;
            // Counts characters up to two, passing over UTF-8 continuation bytes and the control
            // characters that cleaning drops. One Cyrillic letter, two bytes long, counts 1 and
            // gives "RU", as does NULL; "DE" counts 2 and is written as it is.
            for (size_t i = 0; i < n && chars < 2; ++i)
                chars += (s[i] & 0xC0) != 0x80 && (s[i] >= 0x20 || s[i] == '\t' || s[i] == '\n' || s[i] == '\r');
            LIT("\" country=\"");
            if (chars < 2)
                LIT("RU");
            else
                escaped(s, n, plainUtf8Clean, escUtf8Clean);
            LIT("\"/>");
        }
        if (any)
            LIT("</uGoodsList></row>");
        else
            LIT("<uGoodsList/></row>");
        // Checked between rows only, so the buffer can pass 1 MiB by the length of a row.
        if (used >= kChunk)
            emit();
        ++rows;
    }
    LIT("</dataPacket>\n");
    // The rest of the text must be handed on before zipFinish, which writes the final checksum and
    // sizes.
    emit();
    if (exporting) {
        zipFinish();
        int len = 0;
        if (EVP_EncryptFinal_ex(cipher, sealed, &len) != 1)
            fail("cipher");
        EVP_CIPHER_CTX_free(cipher);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(out) != 0)
        fail("write");
    sqlite3_finalize(carnets);
    sqlite3_finalize(goods);
    sqlite3_close(db);
    printf("%d\n", rows);
    return 0;
}
