/*
 * Turns a text into a prefixed, self-contained string and back. Both directions take the key from
 * userKey, which loads the key file or creates it when there is none. ProtectText packs the nonce
 * and tag together with the cipher text, so decoding needs only the stored string and that file.
 * UnprotectText cuts the bytes by the same size constants, and the two must change together. A
 * failing OpenSSL call raises an Exception, so no partial result is returned.
 */
#include "platform/DataProtection.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace platform {

namespace {

// Stored values depend on the prefix and on these sizes: another prefix would make UnprotectText
// return old values undeciphered, and another nonce or tag size would cut them in the wrong
// places.
constexpr char kPrefix[] = "P1:";
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw Exception(QStringLiteral("Нет памяти для шифрования"));
    return context;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    // Only 1 means success. On any other result the buffer must not be used, as it may still hold
    // the zeros it was filled with.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
        throw Exception(QStringLiteral("Нет случайных чисел для ключа защиты"));
    return bytes;
}

// Reads the user's key, making it on first use. The file is created with mode 0600 before any
// key byte is written to it, so the key is never readable by others.
QByteArray userKey()
{
    const QString path = dataProtectionKeyPath();
    QFile existing(path);
    // A key file that exists but cannot be read or has the wrong length raises and is not
    // replaced, because a new key would make every value protected under the old one
    // undecipherable.
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Не удалось прочитать ключ защиты: %1").arg(existing.errorString()));
        const QByteArray key = existing.readAll();
        if (key.size() != kKeySize)
            throw Exception(QStringLiteral("Ключ защиты повреждён: %1").arg(path));
        return key;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Exception(QStringLiteral("Не удалось создать папку ключа защиты: %1").arg(path));
    const QByteArray key = randomBytes(kKeySize);
    // QSaveFile puts the file in place only at commit(), so a failed step leaves no short key at
    // this path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(key) != key.size() || !file.commit())
        throw Exception(QStringLiteral("Не удалось записать ключ защиты: %1").arg(file.errorString()));
    return key;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

QString dataProtectionKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/Brosquel/Pelmaro-protect.key");
}

bool IsProtectedText(const QString &stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

QString ProtectText(const QString &plain)
{
    const QByteArray key = userKey();
    // Each call needs its own nonce, since GCM must not reuse one under the same key. Protecting
    // the same text twice therefore gives different strings, which cannot be compared for
    // equality.
    const QByteArray nonce = randomBytes(kNonceSize);
    const QByteArray input = plain.toUtf8();
    QByteArray output(input.size() + 16, '\0');
    QByteArray tag(kTagSize, '\0');
    CipherContext context = newContext();
    int length = 0;
    int total = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    // The order matters: first the cipher, then the nonce length, and only then the key and nonce
    // that rely on both.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), out, &length, bytes(input), int(input.size())) != 1)
        throw Exception(QStringLiteral("Ошибка шифрования"));
    total = length;
    // The tag exists only after the final call, so it is fetched second.
    if (EVP_EncryptFinal_ex(context.get(), out + total, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        throw Exception(QStringLiteral("Ошибка шифрования"));
    total += length;
    output.truncate(total);
    // For "abc" this joins 12 + 3 + 16 = 31 bytes, which give 44 Base64 characters and 47 with the
    // prefix.
    return QLatin1String(kPrefix) + QString::fromLatin1((nonce + output + tag).toBase64());
}

QString UnprotectText(const QString &stored)
{
    if (!IsProtectedText(stored))
        return stored;
    // sizeof counts the terminating zero, so 4 - 1 = 3 characters are skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof kPrefix) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An empty text still gives 12 + 16 = 28 bytes, the smallest valid length.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        throw Exception(QStringLiteral("Защищённое значение повреждено"));
    const QByteArray &data = decoded.decoded;
    const QByteArray nonce = data.left(kNonceSize);
    const QByteArray tag = data.right(kTagSize);
    const QByteArray input = data.mid(kNonceSize, data.size() - kNonceSize - kTagSize);
    const QByteArray key = userKey();
    QByteArray output(input.size() + 16, '\0');
    CipherContext context = newContext();
    int length = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    QByteArray tagCopy = tag;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_DecryptUpdate(context.get(), out, &length, bytes(input), int(input.size())) != 1)
        throw Exception(QStringLiteral("Защищённое значение не расшифровано"));
    int total = length;
    // The tag has to be set before the final call, which compares it. A wrong key or changed bytes
    // fail here, so the output is not used before this point.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), out + total, &length) != 1)
        throw Exception(QStringLiteral("Защищённое значение не расшифровано"));
    total += length;
    output.truncate(total);
    return QString::fromUtf8(output);
}

} // namespace platform
