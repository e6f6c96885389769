/*
 * Reads every certificate and private key from the files of one folder and pairs them up, so that
 * a certificate can be looked up by its subject together with its key. Loading takes two passes:
 * the first parses each file by its format into OpenSSL objects, the second turns each certificate
 * into plain bytes and searches all files for its key. The OpenSSL objects live only during
 * loading; what remains is DER, PEM and text. Files that cannot be opened or parsed add nothing
 * and raise no error.
 */
#include "platform/CertificateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct Pkcs12Free
{
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// What one file holds.
struct FileContent
{
    std::vector<X509Ptr> certificates;
    std::vector<KeyPtr> keys;
};

// The BIO reads the caller's bytes in place without copying them, so they must outlive it.
BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

void readPkcs12(const QByteArray &bytes, FileContent &content)
{
    BioPtr bio = memoryBio(bytes);
    std::unique_ptr<PKCS12, Pkcs12Free> p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    if (!p12)
        return;
    // Without a password: the empty one, or none at all (the two are encoded differently).
    for (const char *password : {"", static_cast<const char *>(nullptr)}) {
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        STACK_OF(X509) *others = nullptr;
        // A failed parse hands over no objects, so the next password starts afresh; the first one
        // that works ends the search.
        if (PKCS12_parse(p12.get(), password, &key, &cert, &others) != 1)
            continue;
        if (cert)
            content.certificates.emplace_back(cert);
        // The key's own certificate was added before these, so it comes first in the file's list.
        for (int i = 0; others && i < sk_X509_num(others); ++i)
            content.certificates.emplace_back(sk_X509_value(others, i));
        sk_X509_free(others); // the certificates now belong to content
        if (key)
            content.keys.emplace_back(key);
        return;
    }
}

void readPem(const QByteArray &bytes, FileContent &content)
{
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return;
    for (;;) {
        char *name = nullptr;
        char *header = nullptr;
        unsigned char *data = nullptr;
        long length = 0;
        // Fails at the end of the input as well as on a damaged block, and either way leaves an
        // error in OpenSSL's queue, which is why the queue is cleared after the loop.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            break;
        const QByteArray type(name);
        // Old-style encrypted keys carry this word in the block's header and keep their usual type
        // name. The newer "ENCRYPTED PRIVATE KEY" matches no type below, so both kinds are
        // skipped.
        const bool encrypted = QByteArray(header).contains("ENCRYPTED");
        // The d2i calls move this pointer forward; data must keep the start of the block for the
        // wipe and release.
        const unsigned char *p = data;
        if (type == "CERTIFICATE" || type == "X509 CERTIFICATE") {
            if (X509 *cert = d2i_X509(nullptr, &p, length))
                content.certificates.emplace_back(cert);
        } else if (type == "TRUSTED CERTIFICATE") {
            // This form has trust settings after the certificate, which the plain d2i_X509 does
            // not read.
            if (X509 *cert = d2i_X509_AUX(nullptr, &p, length))
                content.certificates.emplace_back(cert);
        } else if (!encrypted
                   && (type == "PRIVATE KEY" || type == "RSA PRIVATE KEY" || type == "EC PRIVATE KEY"
                       || type == "DSA PRIVATE KEY")) {
            if (EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, length))
                content.keys.emplace_back(key);
        }
        // Key material is wiped before it is given back.
        OPENSSL_clear_free(data, size_t(length));
        OPENSSL_free(name);
        OPENSSL_free(header);
    }
    ERR_clear_error();
}

void readDer(const QByteArray &bytes, FileContent &content)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (X509 *cert = d2i_X509(nullptr, &p, long(bytes.size())))
        content.certificates.emplace_back(cert);
}

// Encodes twice: the first call, given no buffer, returns the length, the second fills the array.
// It advances p, so the array's own pointer is not passed. A failure gives an empty array.
QByteArray derOf(X509 *cert)
{
    const int length = i2d_X509(cert, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &p);
    return der;
}

// Joins the values of the subject's entries in their stored order, without the attribute names:
// CN=host, O=org gives "host, org". Searches by subject run on this text.
QString subjectOf(X509 *cert)
{
    QStringList values;
    const X509_NAME *name = X509_get_subject_name(cert);
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        unsigned char *utf8 = nullptr;
        // A negative length means the conversion failed; that entry is left out and the null
        // buffer is harmless to free.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
        if (length >= 0)
            values << QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
        OPENSSL_free(utf8);
    }
    return values.join(QStringLiteral(", "));
}

// An empty result makes load pass over the key, even if it belongs to the certificate.
QByteArray algorithmOf(EVP_PKEY *key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return "RSA";
    case EVP_PKEY_EC:
        return "EC";
    case EVP_PKEY_DSA:
        return "DSA";
    default:
        return {}; // a kind the TLS layer cannot take from us
    }
}

// Writes the key without a cipher, so no password is needed to read it back. Returns an empty
// array on failure.
QByteArray pemOf(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    // Points into the BIO's own memory, so the bytes are copied first and then wiped before the
    // BIO is released.
    const long length = BIO_get_mem_data(bio.get(), &data);
    QByteArray pem(data, qsizetype(length));
    OPENSSL_cleanse(data, size_t(length));
    return pem;
}

} // namespace

QString certificateStoreFolder(const QString &storeName)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + storeName;
}

CertificateStore::CertificateStore(const QString &storeName)
{
    load(certificateStoreFolder(storeName));
}

CertificateStore CertificateStore::fromFolder(const QString &folder)
{
    CertificateStore store;
    store.load(folder);
    return store;
}

void CertificateStore::load(const QString &folder)
{
    std::vector<FileContent> files;
    QStringList names;
    // Sorted by name, so the order of certificates, and with it which one a search finds first,
    // does not depend on the file system. A folder that does not exist gives an empty list.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        FileContent content;
        const QString suffix = entry.suffix().toLower();
        // PKCS#12 is known by its suffix alone; PEM is recognised by content whatever the suffix,
        // and the rest is tried as one DER certificate.
        if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx"))
            readPkcs12(bytes, content);
        else if (bytes.contains("-----BEGIN "))
            readPem(bytes, content);
        else
            readDer(bytes, content);
        ERR_clear_error();
        // Listed even when the key turns out to match no certificate.
        if (!content.keys.empty())
            keyFiles_ << entry.filePath();
        // Added together with the name, so one index serves both lists; a file that did not open
        // is in neither.
        files.push_back(std::move(content));
        names << entry.fileName();
    }

    // Starts only when all files are read, because a key may lie in a later one: for a certificate
    // in a.pem and its key in b.pem, the candidates are the keys of a.pem, then those of b.pem.
    for (size_t f = 0; f < files.size(); ++f) {
        for (const X509Ptr &cert : files[f].certificates) {
            StoredCertificate stored;
            stored.certificate = derOf(cert.get());
            stored.subject = subjectOf(cert.get());
            stored.fileName = names[qsizetype(f)];
            // Compares pointers, not contents, so only the certificate itself is left out of its
            // chain.
            for (const X509Ptr &other : files[f].certificates)
                if (other != cert)
                    stored.chain << derOf(other.get());
            // Its key: the first one of the store that belongs to it, its own file first.
            std::vector<EVP_PKEY *> candidates;
            for (const KeyPtr &key : files[f].keys)
                candidates.push_back(key.get());
            for (size_t g = 0; g < files.size(); ++g)
                if (g != f)
                    for (const KeyPtr &key : files[g].keys)
                        candidates.push_back(key.get());
            for (EVP_PKEY *key : candidates) {
                const QByteArray algorithm = algorithmOf(key);
                if (algorithm.isEmpty() || X509_check_private_key(cert.get(), key) != 1)
                    continue;
                // The algorithm is set only along with a key, so a non-empty keyAlgorithm means
                // privateKey is filled. The search stops at this match even if writing the PEM
                // failed.
                stored.privateKey = pemOf(key);
                if (!stored.privateKey.isEmpty())
                    stored.keyAlgorithm = algorithm;
                break;
            }
            // Each key that did not match may have queued an error, which a later OpenSSL call
            // could mistake for its own.
            ERR_clear_error();
            certificates_ << stored;
        }
    }
}

// Takes the first match in load order and ignores case; "HOST" finds "host, org". Certificates
// without a key are passed over, so not found can also mean that only the key is absent. Each call
// overwrites lastError_, with 0 on success.
std::optional<StoredCertificate> CertificateStore::findBySubject(const QString &text)
{
    for (const StoredCertificate &stored : certificates_) {
        if (!stored.privateKey.isEmpty() && stored.subject.contains(text, Qt::CaseInsensitive)) {
            lastError_ = 0;
            return stored;
        }
    }
    lastError_ = kErrorCertificateNotFound;
    return std::nullopt;
}

} // namespace platform
