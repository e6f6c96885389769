#pragma once
// Block ciphers of the data files, over OpenSSL's EVP interface.
#include "platform/Exception.h"

#include <QByteArray>

namespace platform {

// A cipher that cannot be set up or run (wrong key or vector length, library failure).
PELMARO_EXCEPTION(ECipherError, Exception);

// AES-256 in 8-bit cipher feedback (CFB-8, NIST SP 800-38A) over the whole data: no header, no
// padding, the result has the length of the input. key: exactly 32 bytes, iv: exactly 16.
QByteArray aes256Cfb8(const QByteArray &data, const QByteArray &key, const QByteArray &iv, bool encrypt);

// The same cipher over data that comes piece by piece (a file written as it is built): one cipher
// state from the first byte given to the last, so the pieces joined equal aes256Cfb8 of the whole.
class Aes256Cfb8Stream
{
public:
    // key: exactly 32 bytes, iv: exactly 16.
    Aes256Cfb8Stream(const QByteArray &key, const QByteArray &iv, bool encrypt);
    ~Aes256Cfb8Stream();
    Aes256Cfb8Stream(const Aes256Cfb8Stream &) = delete;
    Aes256Cfb8Stream &operator=(const Aes256Cfb8Stream &) = delete;

    // The next piece, enciphered or deciphered: the same length as data. Made in a buffer the
    // stream keeps: once the caller has let go of the last piece, the next one takes its room.
    QByteArray update(const QByteArray &data);

private:
    void *ctx_ = nullptr; // EVP_CIPHER_CTX
    QByteArray out_;
};

// Two-key triple DES (encrypt K1, decrypt K2, encrypt K1) in electronic-codebook mode without
// padding. key: exactly 16 bytes (K1 then K2); data: whole 8-byte blocks.
QByteArray tripleDesEcb(const QByteArray &data, const QByteArray &key, bool encrypt);

} // namespace platform
