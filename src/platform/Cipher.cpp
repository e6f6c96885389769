/*
 * Enciphers and deciphers byte arrays with AES-256 in CFB-8 and with two-key triple DES, over
 * OpenSSL's EVP calls. The one-shot functions check the lengths they are given and hand over to
 * run, which makes a context, feeds the data through it and frees it. The stream class keeps one
 * context from call to call instead, so its pieces must come in the order of the data. Failures
 * reported by OpenSSL are raised as ECipherError.
 */
#include "platform/Cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); } // also wipes the key schedule
};

// EVP gets bare pointers and reads as many key and vector bytes as the cipher calls for, so
// callers must have checked both lengths. An empty iv is passed as null, for a mode that uses
// none.
QByteArray run(const EVP_CIPHER *cipher, const QByteArray &data, const QByteArray &key, const QByteArray &iv,
               bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !cipher
        || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                             iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.constData()),
                             encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw ECipherError(QStringLiteral("Не удалось подготовить шифр"));

    // Room for one block more than the input; the true length is set at the end.
    QByteArray out(data.size() + EVP_CIPHER_CTX_block_size(ctx.get()), Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    const auto *src = reinterpret_cast<const unsigned char *>(data.constData());
    qsizetype done = 0;
    qsizetype written = 0;
    // EVP takes int lengths: feed large contents in pieces, one cipher state throughout.
    constexpr qsizetype piece = 1 << 30;
    while (done < data.size()) {
        // The cast cannot overflow, as a piece fits an int: 2.5 GiB go in as 1, 1 and 0.5 GiB.
        const int len = int(std::min(piece, data.size() - done));
        int outLen = 0;
        if (EVP_CipherUpdate(ctx.get(), dst + written, &outLen, src + done, len) != 1)
            throw ECipherError(QStringLiteral("Ошибка шифра"));
        done += len;
        written += outLen;
    }
    int tail = 0;
    // With padding off this adds no bytes and fails when part of a block is left over.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) != 1)
        throw ECipherError(QStringLiteral("Ошибка шифра: длина данных не кратна блоку"));
    out.truncate(written + tail);
    return out;
}

} // namespace

QByteArray aes256Cfb8(const QByteArray &data, const QByteArray &key, const QByteArray &iv, bool encrypt)
{
    if (key.size() != 32 || iv.size() != 16)
        throw ECipherError(QStringLiteral("Шифру AES-256 нужны ключ из 32 байт и вектор из 16 байт"));
    return run(EVP_aes_256_cfb8(), data, key, iv, encrypt);
}

Aes256Cfb8Stream::Aes256Cfb8Stream(const QByteArray &key, const QByteArray &iv, bool encrypt)
{
    if (key.size() != 32 || iv.size() != 16)
        throw ECipherError(QStringLiteral("Шифру AES-256 нужны ключ из 32 байт и вектор из 16 байт"));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ctx_ = ctx;
    if (!ctx
        || EVP_CipherInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0) != 1)
        throw ECipherError(QStringLiteral("Не удалось подготовить шифр"));
}

Aes256Cfb8Stream::~Aes256Cfb8Stream()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(ctx_)); // also wipes the key schedule
}

// The feedback of the last call is kept in ctx_, so the next piece goes on where that one ended.
// An empty piece gives an empty result and leaves the state as it was.
QByteArray Aes256Cfb8Stream::update(const QByteArray &data)
{
    // CFB-8 gives one byte out for each byte in; EVP takes int lengths.
    out_.resize(data.size());
    char *out = out_.data(); // a copy of its own when the last piece is still held
    constexpr qsizetype piece = 1 << 30;
    for (qsizetype done = 0; done < data.size();) {
        const int len = int(std::min(piece, data.size() - done));
        int outLen = 0;
        // Input and output share the offset done, so any other output count would misplace the
        // bytes that follow.
        if (EVP_CipherUpdate(static_cast<EVP_CIPHER_CTX *>(ctx_), reinterpret_cast<unsigned char *>(out) + done,
                             &outLen, reinterpret_cast<const unsigned char *>(data.constData()) + done, len)
                != 1
            || outLen != len)
            throw ECipherError(QStringLiteral("Ошибка шифра"));
        done += len;
    }
    return out_;
}

QByteArray tripleDesEcb(const QByteArray &data, const QByteArray &key, bool encrypt)
{
    if (key.size() != 16)
        throw ECipherError(QStringLiteral("Шифру 3DES нужен ключ из 16 байт"));
    // Refused before a context is made: 16 bytes pass, 12 do not. Empty data passes and gives an
    // empty result.
    if (data.size() % 8 != 0)
        throw ECipherError(QStringLiteral("Ошибка шифра: длина данных не кратна блоку"));
    return run(EVP_des_ede_ecb(), data, key, QByteArray(), encrypt);
}

} // namespace platform
