#pragma once
// Reading the data files of the earlier generation, enciphered with triple DES the way the
// LockBox 2 component library (TLb3DES in its default ECB mode) did it:
//
// - Key: 16 bytes (two DES keys, K1 then K2) made from a pass phrase by LockBox's "LMD" digest:
//   a 256-byte digest starting as the first 2048 bits of pi and a 16-byte block key starting as
//   0x55 bytes; every pass-phrase byte is xor-ed into both (the digest cycling over 256 bytes, the
//   block key over its first 8 bytes, after each 8 bytes the block key's four little-endian words
//   are stirred by four rounds of LockBox's 128-bit mix); the end pads with 1, 0, ... up to the
//   next 8 bytes; the digest is then enciphered block by block with LockBox's own 128-bit block
//   cipher (8 rounds) under the block key, and the key is the digest's first 16 bytes.
// - Stream layout: every whole 8-byte block of the plain content enciphered on its own (EDE with
//   K1, K2, K1), then one more block holding the remaining 0..7 bytes, zero-filled, whose last byte
//   is the count of those bytes. The enciphered form is always a whole number of blocks and at
//   least one block longer than nothing.
#include <QByteArray>

namespace platform {

// The 16-byte triple-DES key LockBox generates from the pass phrase (its 8-bit characters).
QByteArray legacyTripleDesKey(const QByteArray &passphrase);

// The plain content of an enciphered stream in the layout above. Raises ECipherError
// ("Invalid file format") when there is no whole block or the count byte is above 7; bytes after
// the last whole block are ignored, as the library did.
QByteArray legacyTripleDesDecipher(const QByteArray &data, const QByteArray &key);

} // namespace platform
