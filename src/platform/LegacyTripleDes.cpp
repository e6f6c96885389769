/*
 * Derives a 16-byte Triple DES key from a passphrase and deciphers data with such a key.
 * DigestState folds the passphrase into a 256-byte digest and, at the same time, into a small
 * block key that is stirred as it fills. finish then enciphers the digest with that block key, and
 * the first 16 digest bytes are the result. The order is fixed: update, finish once, then read the
 * digest. Each constant, shift and byte order feeds into the key, so changing one makes existing
 * data undecipherable.
 */
#include "platform/LegacyTripleDes.h"

#include "platform/Cipher.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

using u32 = std::uint32_t;

// The first 2048 bits of pi's fraction, the digest's starting value.
constexpr std::array<unsigned char, 256> kPi2048 = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93,
};

// One salt per pass of blockCipherSubKeys. It fills every second working word, so four passes over
// the same key give different sub-keys.
constexpr std::array<u32, 4> kSalts = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};

u32 loadLe(const unsigned char *p)
{
    // The lowest byte comes first on any machine: 01 02 00 00 gives 0x0201. The casts before the
    // shifts keep a high top byte from overflowing a signed int.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void storeLe(unsigned char *p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// LockBox's 128-bit mix. Note "c ^= d >> 15" in the seventh step: the library's own quirk, kept.
void mix128(u32 &a, u32 &b, u32 &c, u32 &d)
{
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;
    d += c; c += d; d ^= d << 11;
}

// LockBox's block cipher: 32 sub-key words from the 16-byte key (encrypting direction).
std::array<u32, 32> blockCipherSubKeys(const unsigned char *key)
{
    const u32 k0 = loadLe(key), k1 = loadLe(key + 4), k2 = loadLe(key + 8), k3 = loadLe(key + 12);
    std::array<u32, 32> sub{};
    for (int i = 0; i < 4; ++i) {
        u32 a = k0, b = kSalts[i], c = k1, d = kSalts[i], e = k2, f = kSalts[i], g = k3, h = kSalts[i];
        for (int r = 0; r < 8; ++r) {
            a ^= b << 11; d += a; b += c;
            b ^= c >> 2;  e += b; c += d;
            c ^= d << 8;  f += c; d += e;
            d ^= e >> 16; g += d; e += f;
            e ^= f << 10; h += e; f += g;
            f ^= g >> 4;  a += f; g += h;
            g ^= h << 8;  b += g; h += a;
            h ^= a >> 9;  c += h; a += b;
        }
        const u32 words[8] = {a, b, c, d, e, f, g, h};
        // Pass i fills words 8 * i to 8 * i + 7, so the third pass gives words 16 to 23.
        std::copy(words, words + 8, sub.begin() + 8 * i);
    }
    return sub;
}

// Enciphers 16 bytes in place. Each round mixes one half with two sub-keys, XORs the result into
// the other half and swaps the halves. With 32 sub-keys, rounds may be at most 16; finish asks for
// 8 and so uses only the first 16 words.
void blockCipherEncrypt(const std::array<u32, 32> &sub, unsigned char *block, int rounds)
{
    u32 right[2] = {loadLe(block), loadLe(block + 4)};
    u32 left[2] = {loadLe(block + 8), loadLe(block + 12)};
    for (int r = 0; r < rounds; ++r) {
        u32 a = right[0], b = sub[2 * r], c = right[1], d = sub[2 * r + 1];
        mix128(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        mix128(a, b, c, d);
        const u32 work[2] = {left[0] ^ a ^ b, left[1] ^ c ^ d};
        left[0] = right[0];
        left[1] = right[1];
        right[0] = work[0];
        right[1] = work[1];
    }
    // The halves are stored the other way round from how they were loaded, which undoes the swap
    // of the last round.
    storeLe(block, left[0]);
    storeLe(block + 4, left[1]);
    storeLe(block + 8, right[0]);
    storeLe(block + 12, right[1]);
}

struct DigestState
{
    std::array<unsigned char, 256> digest = kPi2048;
    int digestIndex = 0;
    unsigned char key[16];
    int keyIndex = 0;

    DigestState() { std::memset(key, 0x55, sizeof key); }
    ~DigestState()
    {
        OPENSSL_cleanse(digest.data(), digest.size());
        OPENSSL_cleanse(key, sizeof key);
    }

    void update(const unsigned char *buf, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            digest[digestIndex] ^= buf[i];
            // The index wraps, so byte 257 of a long input is XORed onto digest[0] again.
            digestIndex = (digestIndex + 1) % int(digest.size());
            key[keyIndex] ^= buf[i];
            // The library stirs after half of its 16-byte block key.
            if (++keyIndex == 8) {
                // The words are loaded last to first but stored first to last, so the next input
                // bytes fall on what came out as a and b.
                u32 a = loadLe(key + 12), b = loadLe(key + 8), c = loadLe(key + 4), d = loadLe(key);
                for (int r = 0; r < 4; ++r)
                    mix128(a, b, c, d);
                storeLe(key, a);
                storeLe(key + 4, b);
                storeLe(key + 8, c);
                storeLe(key + 12, d);
                keyIndex = 0;
            }
        }
    }

    void finish()
    {
        static const unsigned char padding[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        // keyIndex is 0 to 7 here, so one to eight bytes are added and the last stir always runs.
        // Five input bytes get 1, 0, 0; eight get a full block of padding. The padding also goes
        // into the digest.
        update(padding, 8 - keyIndex);
        auto sub = blockCipherSubKeys(key);
        for (std::size_t at = 0; at < digest.size(); at += 16)
            blockCipherEncrypt(sub, digest.data() + at, 8);
        OPENSSL_cleanse(sub.data(), sizeof(u32) * sub.size());
    }
};

} // namespace

QByteArray legacyTripleDesKey(const QByteArray &passphrase)
{
    DigestState state;
    state.update(reinterpret_cast<const unsigned char *>(passphrase.constData()), passphrase.size());
    state.finish();
    // The bytes are copied out before the destructor of state wipes the digest.
    return QByteArray(reinterpret_cast<const char *>(state.digest.data()), 16);
}

QByteArray legacyTripleDesDecipher(const QByteArray &data, const QByteArray &key)
{
    // Bytes after the last whole block are ignored: of 20 bytes, 16 are deciphered.
    const qsizetype blocks = data.size() / 8;
    if (blocks == 0)
        throw ECipherError(QStringLiteral("Invalid file format"));
    QByteArray plain = tripleDesEcb(data.left(blocks * 8), key, false);
    // The last plain byte tells how many bytes of the final block are data, from 0 to 7. A larger
    // count means a wrong key or damaged data, and the plain text is wiped before raising.
    const int count = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (count > 7) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw ECipherError(QStringLiteral("Invalid file format"));
    }
    // With 3 blocks and a count of 3, (3 - 1) * 8 + 3 = 19 bytes remain; a count of 0 drops the
    // final block entirely.
    plain.truncate((blocks - 1) * 8 + count);
    return plain;
}

} // namespace platform
