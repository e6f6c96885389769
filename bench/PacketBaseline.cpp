/* The upload and export benchmarks' baseline (plain C, compiled as C++): the packet written straight
 * from the SQLite C library, the way a bare program would, with the same bytes as the program's
 * packet for the generated data (rich texts there are RTF already; an empty one gets the RTF
 * given).
 *   packet_baseline upload DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF
 *     the worker's packet of one day, written to OUT;
 *   packet_baseline export DB OUT HEAD EMPTY_RTF KEY_HEX IV_HEX
 *     the export's packet of all carnets after the head read from the file HEAD, as the member
 *     sync.xml of a zip archive deflated by zlib at level 6, enciphered by OpenSSL's AES-256 in
 *     8-bit cipher feedback, written to OUT. */
#include <iconv.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

typedef struct {
    char *p;
    size_t n, cap;
} Buf;

static void put(Buf *b, const char *s, size_t n)
{
    if (b->n + n > b->cap) {
        b->cap = (b->n + n) * 2 + 4096;
        b->p = (char *)realloc(b->p, b->cap);
        if (!b->p)
            exit(3);
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
}

static void puts0(Buf *b, const char *s) { put(b, s, strlen(s)); }

static void fail(const char *what)
{
    fprintf(stderr, "packet_baseline: %s\n", what);
    exit(2);
}

/* Attribute value as the XML writer escapes it; clean drops control characters but tab, LF, CR. */
static void escaped(Buf *b, const char *s, size_t n, int clean)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)s[i];
        if (clean && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        switch (c) {
        case '<': puts0(b, "&lt;"); break;
        case '>': puts0(b, "&gt;"); break;
        case '&': puts0(b, "&amp;"); break;
        case '"': puts0(b, "&quot;"); break;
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

static Buf conv;

static const char *convert(iconv_t cd, const char *in, size_t n, size_t *outN)
{
    if (conv.cap < n * 4 + 16) {
        conv.cap = n * 4 + 16;
        conv.p = (char *)realloc(conv.p, conv.cap);
    }
    char *src = (char *)in, *dst = conv.p;
    size_t left = n, room = conv.cap;
    iconv(cd, NULL, NULL, NULL, NULL);
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1)
        fail("iconv");
    *outN = conv.cap - room;
    return conv.p;
}

static iconv_t fromCp1251, fromUtf16;

/* Blobs hold code page 1251, texts UTF-8. */
static const char *eightBit(sqlite3_stmt *st, int col, size_t *n)
{
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        *n = 0;
        return "";
    }
    if (type == SQLITE_BLOB)
        return convert(fromCp1251, (const char *)sqlite3_column_blob(st, col), (size_t)sqlite3_column_bytes(st, col), n);
    const char *t = (const char *)sqlite3_column_text(st, col);
    *n = (size_t)sqlite3_column_bytes(st, col);
    return t;
}

static const char *utf8(sqlite3_stmt *st, int col, size_t *n)
{
    const char *t = sqlite3_column_type(st, col) == SQLITE_BLOB ? (const char *)sqlite3_column_blob(st, col)
                                                                 : (const char *)sqlite3_column_text(st, col);
    *n = (size_t)sqlite3_column_bytes(st, col);
    return t ? t : "";
}

static const char *emptyRtf;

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
    long long jdn = day + 2415019, a = jdn + 32044, bb = (4 * a + 3) / 146097, c = a - 146097 * bb / 4;
    long long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    const long long dd = e - (153 * m + 2) / 5 + 1, mm = m + 3 - 12 * (m / 10), yy = 100 * bb + d - 4800 + m / 10;
    char t[32];
    attr(b, name, t, (size_t)snprintf(t, sizeof t, "%02lld.%02lld.%04lld", dd, mm, yy), 0);
}

static int column(sqlite3_stmt *st, const char *name)
{
    for (int i = 0; i < sqlite3_column_count(st); ++i)
        if (strcmp(sqlite3_column_name(st, i), name) == 0)
            return i;
    fail(name);
    return -1;
}

/* Where the packet goes: the file itself (upload), or zlib and the cipher before the file (export). */
static FILE *out;
static int exporting;
static z_stream zs;
static EVP_CIPHER_CTX *cipher;
static unsigned long crc, plainSize, packedSize;
static unsigned char packed[1 << 16], sealed[1 << 16];

static void sealed_write(const unsigned char *p, size_t n)
{
    int len = 0;
    if (EVP_EncryptUpdate(cipher, sealed, &len, p, (int)n) != 1 || fwrite(sealed, 1, (size_t)len, out) != (size_t)len)
        fail("write");
}

static void le(unsigned char *p, unsigned long v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

static void deflate_out(const char *p, size_t n, int flush)
{
    zs.next_in = (unsigned char *)p;
    zs.avail_in = (unsigned)n;
    do {
        zs.next_out = packed;
        zs.avail_out = sizeof packed;
        if (deflate(&zs, flush) == Z_STREAM_ERROR)
            fail("deflate");
        const size_t got = sizeof packed - zs.avail_out;
        packedSize += got;
        sealed_write(packed, got);
    } while (zs.avail_out == 0);
}

static void emit(const char *p, size_t n)
{
    if (!exporting) {
        fwrite(p, 1, n, out);
        return;
    }
    crc = crc32(crc, (const unsigned char *)p, (unsigned)n);
    plainSize += n;
    deflate_out(p, n, Z_NO_FLUSH);
}

static const char member[] = "sync.xml";

static void zip_start(void)
{
    unsigned char h[30];
    le(h, 0x04034b50, 4), le(h + 4, 20, 2), le(h + 6, 8, 2), le(h + 8, 8, 2), le(h + 10, 0, 4);
    le(h + 14, 0, 4), le(h + 18, 0, 4), le(h + 22, 0, 4), le(h + 26, sizeof member - 1, 2), le(h + 28, 0, 2);
    sealed_write(h, sizeof h);
    sealed_write((const unsigned char *)member, sizeof member - 1);
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
}

static void zip_finish(void)
{
    deflate_out("", 0, Z_FINISH);
    deflateEnd(&zs);
    unsigned char d[16], c[46], e[22];
    le(d, 0x08074b50, 4), le(d + 4, crc, 4), le(d + 8, packedSize, 4), le(d + 12, plainSize, 4);
    sealed_write(d, sizeof d);
    const unsigned long directory = 30 + sizeof member - 1 + packedSize + sizeof d;
    le(c, 0x02014b50, 4), le(c + 4, 20, 2), le(c + 6, 20, 2), le(c + 8, 8, 2), le(c + 10, 8, 2), le(c + 12, 0, 4);
    le(c + 16, crc, 4), le(c + 20, packedSize, 4), le(c + 24, plainSize, 4), le(c + 28, sizeof member - 1, 2);
    le(c + 30, 0, 2), le(c + 32, 0, 2), le(c + 34, 0, 2), le(c + 36, 0, 2), le(c + 38, 0, 4), le(c + 42, 0, 4);
    sealed_write(c, sizeof c);
    sealed_write((const unsigned char *)member, sizeof member - 1);
    le(e, 0x06054b50, 4), le(e + 4, 0, 2), le(e + 6, 0, 2), le(e + 8, 1, 2), le(e + 10, 1, 2);
    le(e + 12, sizeof c + sizeof member - 1, 4), le(e + 16, directory, 4), le(e + 20, 0, 2);
    sealed_write(e, sizeof e);
}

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

/* The text written out; the worker's packet has every "&amp;#xA;" as "&#xA;". */
static void flush(Buf *b)
{
    size_t from = 0;
    if (!exporting)
        for (char *at; (at = (char *)memmem(b->p + from, b->n - from, "&amp;#xA;", 9)) != NULL;) {
            emit(b->p + from, (size_t)(at - b->p) - from);
            emit("&#xA;", 5);
            from = (size_t)(at - b->p) + 9;
        }
    emit(b->p + from, b->n - from);
    b->n = 0;
}

int main(int argc, char **argv)
{
    exporting = argc > 1 && strcmp(argv[1], "export") == 0;
    if (exporting ? argc != 8 : argc != 10 || strcmp(argv[1], "upload") != 0)
        fail("upload DB DAY OUT VERSION XOQN NUMARM DATE EMPTY_RTF | export DB OUT HEAD EMPTY_RTF KEY_HEX IV_HEX");
    emptyRtf = argv[exporting ? 5 : 9];
    fromCp1251 = iconv_open("UTF-8", "CP1251");
    fromUtf16 = iconv_open("UTF-8", "UTF-16LE");
    sqlite3 *db;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        fail("open");
    sqlite3_stmt *carnets, *goods;
    const char *carnetSql = exporting ? "select * from Ccod where (status <> 6) order by IStartDate desc"
                                      : "select * from Ccod where (STATUS <> 6) and (LastDate = ?) order by LastDate desc";
    if (sqlite3_prepare_v2(db, carnetSql, -1, &carnets, NULL) != SQLITE_OK
        || sqlite3_prepare_v2(db, "select * from Gcod where idC = ?", -1, &goods, NULL) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    out = fopen(argv[exporting ? 3 : 4], "wb");
    if (!out)
        fail("output");
    Buf b = {};
    if (exporting) {
        unsigned char key[32], iv[16];
        unhex(argv[6], key, sizeof key);
        unhex(argv[7], iv, sizeof iv);
        cipher = EVP_CIPHER_CTX_new();
        if (!cipher || EVP_EncryptInit_ex(cipher, EVP_aes_256_cfb8(), NULL, key, iv) != 1)
            fail("cipher");
        zip_start();
        FILE *head = fopen(argv[4], "rb");
        if (!head)
            fail("head");
        char piece[4096];
        for (size_t n; (n = fread(piece, 1, sizeof piece, head)) > 0;)
            put(&b, piece, n);
        fclose(head);
    } else {
        sqlite3_bind_int64(carnets, 1, atoll(argv[3]));
        puts0(&b, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dataPacket version=\"1\" Name=\"Pelmaro\"");
        attr(&b, "ProgramFullVersion", argv[5], strlen(argv[5]), 0);
        attr(&b, "NumXOQ", argv[6], strlen(argv[6]), 0);
        attr(&b, "NumARM", argv[7], strlen(argv[7]), 0);
        attr(&b, "DateOfCreate", argv[8], strlen(argv[8]), 0);
        puts0(&b, "><arm lastKnownChange=\"0\" netVersion=\"\" programPath=\"\" memory=\"\" driveCapacity=\"\" "
                  "freeSpace=\"\" cpu=\"\" defaultBrowser=\"\" osVersion=\"\"/>");
    }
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
        s = convert(fromUtf16, (const char *)sqlite3_column_blob(st, c[18]), (size_t)sqlite3_column_bytes(st, c[18]), &n);
        attr(&b, "xoqInfo", s, n, 1);
        s = utf8(st, c[19], &n), attr(&b, "city", s, n, 1);
        integer(&b, "outgoingCountriesCount", sqlite3_column_int64(st, c[20]));
        s = utf8(st, c[22], &n);
        if (n != 0) {
            date(&b, "insuranceCertificateDate", sqlite3_column_int64(st, c[21]));
            s = utf8(st, c[22], &n), attr(&b, "insuranceCertificate", s, n, 0);
        }
        date(&b, "created", sqlite3_column_int64(st, c[23]));
        const long long modified = sqlite3_column_int64(st, c[24]);
        if (modified >= 1) {
            date(&b, "modified", modified);
            if (sqlite3_column_int64(st, c[12]) == 9)
                date(&b, "returned", modified);
        }
        puts0(&b, ">");
        sqlite3_reset(goods);
        sqlite3_bind_int64(goods, 1, sqlite3_column_int64(st, c[25]));
        int any = 0;
        while (sqlite3_step(goods) == SQLITE_ROW) {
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
            static const char *const money[] = {"weight", "cost"};
            for (int k = 0; k < 2; ++k)
                if (sqlite3_column_type(goods, g[3 + k]) != SQLITE_NULL) {
                    char t[40];
                    attr(&b, money[k], t, (size_t)snprintf(t, sizeof t, "%.15g", sqlite3_column_double(goods, g[3 + k])), 0);
                }
            s = utf8(goods, g[5], &n);
            size_t chars = 0;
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
        if (b.n >= 65536)
            flush(&b);
        ++rows;
    }
    puts0(&b, "</dataPacket>\n");
    flush(&b);
    if (exporting) {
        zip_finish();
        int len = 0;
        if (EVP_EncryptFinal_ex(cipher, sealed, &len) != 1)
            fail("cipher");
        EVP_CIPHER_CTX_free(cipher);
    }
    if (fclose(out) != 0)
        fail("write");
    sqlite3_finalize(carnets);
    sqlite3_finalize(goods);
    sqlite3_close(db);
    printf("%d\n", rows);
    return 0;
}
