/* The upload benchmark's baseline (plain C, compiled as C++): the packet of one day written straight from the SQLite C
 * library, the way a bare program would, with the same bytes as the worker's packet for the
 * generated data (rich texts there are RTF already; an empty one gets the RTF given).
 * upload_baseline DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF */
#include <iconv.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Growing byte buffer: n bytes are used out of cap allocated. The content has no terminating zero,
// so its length is always n.
typedef struct {
    char *p;
    size_t n, cap;
} Buf;

static void put(Buf *b, const char *s, size_t n)
{
    if (b->n + n > b->cap) {
        // Twice the needed size plus 4096, so many small appends cause few reallocations: 5 bytes
        // into an empty buffer allocate 4106.
        b->cap = (b->n + n) * 2 + 4096;
        b->p = (char *)realloc(b->p, b->cap);
        if (!b->p)
            exit(3);
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
}

static void puts0(Buf *b, const char *s) { put(b, s, strlen(s)); }

// Ends the program with status 2, so callers go on without handling a failure; running out of
// memory in put exits with 3 instead.
static void fail(const char *what)
{
    fprintf(stderr, "upload_baseline: %s\n", what);
    exit(2);
}

/* Attribute value as the XML writer escapes it; clean drops control characters but tab, LF, CR. */
static void escaped(Buf *b, const char *s, size_t n, int clean)
{
    // Working byte by byte is fine for UTF-8: the bytes of a multibyte character are all 0x80 or
    // above, so they match no case and are copied unchanged.
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)s[i];
        if (clean && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        switch (c) {
        case '<': puts0(b, "&lt;"); break;
        case '>': puts0(b, "&gt;"); break;
        case '&': puts0(b, "&amp;"); break;
        case '"': puts0(b, "&quot;"); break;
        // Line breaks and tabs become character references because an XML parser turns literal
        // ones inside an attribute into spaces.
        case '\n': puts0(b, "&#10;"); break;
        case '\r': puts0(b, "&#13;"); break;
        case '\t': puts0(b, "&#9;"); break;
        default: put(b, (const char *)&c, 1);
        }
    }
}

static void attr(Buf *b, const char *name, const char *v, size_t n, int clean)
{
    puts0(b, " ");
    puts0(b, name);
    puts0(b, "=\"");
    escaped(b, v, n, clean);
    puts0(b, "\"");
}

// Shared by all conversions: each call to convert overwrites the previous result, so a result must
// be appended before the next conversion.
static Buf conv;

static const char *convert(iconv_t cd, const char *in, size_t n, size_t *outN)
{
    // Four times the input covers the worst case, as a CP1251 byte or a UTF-16 unit needs at most
    // three UTF-8 bytes. The extra 16 keep the buffer allocated for empty input: 10 bytes ask for
    // 56.
    if (conv.cap < n * 4 + 16) {
        conv.cap = n * 4 + 16;
        conv.p = (char *)realloc(conv.p, conv.cap);
    }
    char *src = (char *)in, *dst = conv.p;
    size_t left = n, room = conv.cap;
    // Puts the descriptor back in its initial state, since it is reused from one value to the
    // next.
    iconv(cd, NULL, NULL, NULL, NULL);
    // Conversion is strict: an invalid or cut-off sequence ends the run instead of writing an
    // altered value.
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1)
        fail("iconv");
    *outN = conv.cap - room;
    return conv.p;
}

static iconv_t fromCp1251, fromUtf16;

/* Blobs hold code page 1251, texts UTF-8. */
static const char *eightBit(sqlite3_stmt *st, int col, size_t *n)
{
    // The type is read first, because sqlite3_column_text may convert the value and the type is
    // undefined after that.
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        *n = 0;
        return "";
    }
    if (type == SQLITE_BLOB)
        return convert(fromCp1251, (const char *)sqlite3_column_blob(st, col), (size_t)sqlite3_column_bytes(st, col), n);
    // Text first, then its byte count, so that the length is that of the UTF-8 form. The pointer
    // belongs to SQLite and lasts until the statement is stepped or reset.
    const char *t = (const char *)sqlite3_column_text(st, col);
    *n = (size_t)sqlite3_column_bytes(st, col);
    return t;
}

// Unlike eightBit, takes a blob's bytes as UTF-8 already, without conversion. NULL and an empty
// blob both come back as an empty string of length 0.
static const char *utf8(sqlite3_stmt *st, int col, size_t *n)
{
    const char *t = sqlite3_column_type(st, col) == SQLITE_BLOB ? (const char *)sqlite3_column_blob(st, col)
                                                                 : (const char *)sqlite3_column_text(st, col);
    *n = (size_t)sqlite3_column_bytes(st, col);
    return t ? t : "";
}

static const char *emptyRtf;

// Three outcomes: a value with the RTF marker anywhere in it is written as it is, an empty or NULL
// one is replaced by emptyRtf, and other text ends the run.
static void rich(Buf *b, const char *name, sqlite3_stmt *st, int col, int clean)
{
    size_t n;
    const char *s = eightBit(st, col, &n);
    if (memmem(s, n, "{\\rtf", 5)) {
        attr(b, name, s, n, clean);
        return;
    }
    if (n != 0)
        fail("a text that is not RTF");
    attr(b, name, emptyRtf, strlen(emptyRtf), 0);
}

static void integer(Buf *b, const char *name, long long v)
{
    char t[32];
    attr(b, name, t, (size_t)snprintf(t, sizeof t, "%lld", v), 0);
}

/* Day numbers count from 30 December 1899. */
static void date(Buf *b, const char *name, long long day)
{
    // 2415019 is the Julian day number of day 0; the rest is the usual integer conversion to the
    // Gregorian calendar. Day 45000 gives bb 68, c 8414, d 23, e 14 and m 0, which the next line
    // turns into 15.03.2023.
    long long jdn = day + 2415019, a = jdn + 32044, bb = (4 * a + 3) / 146097, c = a - 146097 * bb / 4;
    long long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    // Months count from March here, so the leap day falls at the year's end; m of 10 or 11 is
    // January or February, and m / 10 moves them into the next year.
    const long long dd = e - (153 * m + 2) / 5 + 1, mm = m + 3 - 12 * (m / 10), yy = 100 * bb + d - 4800 + m / 10;
    char t[32];
    attr(b, name, t, (size_t)snprintf(t, sizeof t, "%02lld.%02lld.%04lld", dd, mm, yy), 0);
}

// The statements select every column, so positions depend on the table's layout and are looked up
// by name. The match is case-sensitive, and a missing column ends the run.
static int column(sqlite3_stmt *st, const char *name)
{
    for (int i = 0; i < sqlite3_column_count(st); ++i)
        if (strcmp(sqlite3_column_name(st, i), name) == 0)
            return i;
    fail(name);
    return -1;
}

/* The text written out with every "&amp;#xA;" as "&#xA;". */
static void flush(Buf *b, FILE *out)
{
    // A stored "&#xA;" has had its ampersand escaped by then, and this undoes it: 9 bytes are
    // skipped for each 5 written. The buffer must hold whole rows, or a sequence split between two
    // calls would be missed.
    size_t from = 0;
    for (char *at; (at = (char *)memmem(b->p + from, b->n - from, "&amp;#xA;", 9)) != NULL;) {
        fwrite(b->p + from, 1, (size_t)(at - b->p) - from, out);
        fwrite("&#xA;", 1, 5, out);
        from = (size_t)(at - b->p) + 9;
    }
    fwrite(b->p + from, 1, b->n - from, out);
    b->n = 0;
}

int main(int argc, char **argv)
{
    if (argc != 9)
        fail("DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF");
    emptyRtf = argv[8];
    fromCp1251 = iconv_open("UTF-8", "CP1251");
    fromUtf16 = iconv_open("UTF-8", "UTF-16LE");
    sqlite3 *db;
    // Read-only, so the baseline cannot change the database it measures.
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        fail("open");
    sqlite3_stmt *carnets, *goods;
    // Both statements are prepared once; the goods one is bound again for each carnet. A NULL
    // STATUS fails the comparison with 6 too, so such carnets are left out.
    if (sqlite3_prepare_v2(db, "select * from Ccod where (STATUS <> 6) and (LastDate = ?) order by LastDate desc", -1,
                           &carnets, NULL) != SQLITE_OK
        || sqlite3_prepare_v2(db, "select * from Gcod where idC = ?", -1, &goods, NULL) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    sqlite3_bind_int64(carnets, 1, atoll(argv[2]));
    FILE *out = fopen(argv[3], "wb");
    if (!out)
        fail("output");
    Buf b = {};
    puts0(&b, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dataPacket version=\"1\" Name=\"Pelmaro\"");
    attr(&b, "ProgramFullVersion", argv[4], strlen(argv[4]), 0);
    attr(&b, "NumXOQ", argv[5], strlen(argv[5]), 0);
    attr(&b, "NumARM", argv[6], strlen(argv[6]), 0);
    attr(&b, "DateOfCreate", argv[7], strlen(argv[7]), 0);
    puts0(&b, "><arm lastKnownChange=\"0\" netVersion=\"\" programPath=\"\" memory=\"\" driveCapacity=\"\" "
              "freeSpace=\"\" cpu=\"\" defaultBrowser=\"\" osVersion=\"\"/>");
    // c[i] holds the position of the column cn[i], and g[i] that of gn[i]. The code below uses
    // these by number, so reordering the names means changing the indexes and the loop bounds 26
    // and 6.
    int c[40], g[10], known = 0, rows = 0;
    static const char *const cn[] = {"xoqn", "NumLocale", "CountCountryInput", "CountCountryTransit", "Language",
                                      "Money", "rcMasterHolder", "rcMasterAddress", "rcRepresentativeName", "rcUse",
                                      "GEndDate", "IStartDate", "STATUS", "UserNameStart", "UserNameReturn", "guid",
                                      "rFullNum", "SumMoneyText", "xoqName", "xoqCity", "CountCountryOutput",
                                      "belay_date", "belay_number", "created", "modified", "id"};
    static const char *const gn[] = {"f1Num", "rcf2Goods", "f3Count", "f4Weight", "f5Value", "f6Country"};
    size_t n;
    const char *s;
    while (sqlite3_step(carnets) == SQLITE_ROW) {
        if (!known) {
            for (int i = 0; i < 26; ++i)
                c[i] = column(carnets, cn[i]);
            known = 1;
        }
        sqlite3_stmt *st = carnets;
        puts0(&b, "<row");
        // The comma makes s and n ready before attr reads them; the value is appended at once,
        // before another conversion reuses the buffer.
        s = eightBit(st, c[0], &n), attr(&b, "xoqNumber", s, n, 1);
        integer(&b, "armNumber", sqlite3_column_int64(st, c[1]));
        integer(&b, "ingoingCountriesCount", sqlite3_column_int64(st, c[2]));
        integer(&b, "transitCountriesCount", sqlite3_column_int64(st, c[3]));
        integer(&b, "language", sqlite3_column_int64(st, c[4]));
        if (sqlite3_column_type(st, c[5]) == SQLITE_NULL)
            fail("error 01");
        s = eightBit(st, c[5], &n), attr(&b, "currency", s, n, 1);
        rich(&b, "holder", st, c[6], 0);
        rich(&b, "address", st, c[7], 0);
        rich(&b, "representative", st, c[8], 0);
        rich(&b, "usage", st, c[9], 0);
        date(&b, "expiration", sqlite3_column_int64(st, c[10]));
        date(&b, "issued", sqlite3_column_int64(st, c[11]));
        if (sqlite3_column_type(st, c[12]) != SQLITE_NULL)
            integer(&b, "status", sqlite3_column_int64(st, c[12]));
        s = utf8(st, c[13], &n), attr(&b, "expert", s, n, 1);
        s = utf8(st, c[14], &n), attr(&b, "returnExpert", s, n, 1);
        s = eightBit(st, c[15], &n), attr(&b, "guid", s, n, 0);
        s = eightBit(st, c[16], &n), attr(&b, "carnetNo", s, n, 1);
        s = eightBit(st, c[17], &n), attr(&b, "sumText", s, n, 1);
        // This column holds UTF-16LE bytes, so it bypasses eightBit, which would read a blob as
        // CP1251.
        s = convert(fromUtf16, (const char *)sqlite3_column_blob(st, c[18]), (size_t)sqlite3_column_bytes(st, c[18]), &n);
        attr(&b, "xoqInfo", s, n, 1);
        s = utf8(st, c[19], &n), attr(&b, "city", s, n, 1);
        integer(&b, "outgoingCountriesCount", sqlite3_column_int64(st, c[20]));
        // The certificate number decides for both attributes: when it is empty or NULL, the date
        // is left out too.
        s = utf8(st, c[22], &n);
        if (n != 0) {
            date(&b, "insuranceCertificateDate", sqlite3_column_int64(st, c[21]));
            s = utf8(st, c[22], &n), attr(&b, "insuranceCertificate", s, n, 0);
        }
        date(&b, "created", sqlite3_column_int64(st, c[23]));
        // NULL reads as 0, so a carnet without this date gets neither attribute. Status 9 writes
        // the same day a second time, as the return date.
        const long long modified = sqlite3_column_int64(st, c[24]);
        if (modified >= 1) {
            date(&b, "modified", modified);
            if (sqlite3_column_int64(st, c[12]) == 9)
                date(&b, "returned", modified);
        }
        puts0(&b, ">");
        // A statement must be reset before it takes a new binding, and the last carnet's goods
        // loop has run it to its end.
        sqlite3_reset(goods);
        sqlite3_bind_int64(goods, 1, sqlite3_column_int64(st, c[25]));
        int any = 0;
        while (sqlite3_step(goods) == SQLITE_ROW) {
            // The list is opened at the first goods row only, so a carnet without goods gets the
            // self-closed element below.
            if (!any) {
                for (int i = 0; i < 6; ++i)
                    g[i] = column(goods, gn[i]);
                puts0(&b, "<uGoodsList>");
                any = 1;
            }
            puts0(&b, "<commodity");
            s = eightBit(goods, g[0], &n), attr(&b, "itemOrder", s, n, 1);
            rich(&b, "description", goods, g[1], 1);
            if (sqlite3_column_type(goods, g[2]) != SQLITE_NULL)
                integer(&b, "itemCount", sqlite3_column_int64(goods, g[2]));
            // Pairs with g[3] and g[4]: f4Weight is written as weight and f5Value as cost.
            static const char *const money[] = {"weight", "cost"};
            for (int k = 0; k < 2; ++k)
                if (sqlite3_column_type(goods, g[3 + k]) != SQLITE_NULL) {
                    char t[40];
                    // Fifteen significant digits hide binary rounding and drop trailing zeros: 0.1
                    // stays 0.1 and 1250.0 becomes 1250.
                    attr(&b, money[k], t, (size_t)snprintf(t, sizeof t, "%.15g", sqlite3_column_double(goods, g[3 + k])), 0);
                }
            s = utf8(goods, g[5], &n);
            size_t chars = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes are skipped, as are the
            // control characters attr would drop. Two Cyrillic letters take 4 bytes but count as
            // 2, while a single letter falls back to RU.
            for (size_t i = 0; i < n; ++i)
                chars += ((unsigned char)s[i] & 0xC0) != 0x80 && ((unsigned char)s[i] >= 0x20 || s[i] == '\t' || s[i] == '\n' || s[i] == '\r');
            if (chars < 2)
                attr(&b, "country", "RU", 2, 0);
            else
                attr(&b, "country", s, n, 1);
            puts0(&b, "/>");
        }
        puts0(&b, any ? "</uGoodsList>" : "<uGoodsList/>");
        puts0(&b, "</row>");
        // Written after each carnet, so the buffer grows to the largest row and not to the whole
        // packet.
        flush(&b, out);
        ++rows;
    }
    puts0(&b, "</dataPacket>\n");
    flush(&b, out);
    // Buffered data may reach the disk only at the close, so a late write error shows up here.
    if (fclose(out) != 0)
        fail("write");
    sqlite3_finalize(carnets);
    sqlite3_finalize(goods);
    sqlite3_close(db);
    printf("%d\n", rows);
    return 0;
}
