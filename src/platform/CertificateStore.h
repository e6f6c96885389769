#pragma once
// The user's certificate stores in place of the system's: one folder per store name ("MY", "CA",
// "ROOT", "SPC") under the user's data folder, holding certificate files:
//  - PEM files (any name except *.p12/*.pfx) with certificates and private keys in any order;
//    encrypted private keys are skipped (there is nobody to ask for a pass phrase);
//  - DER files holding one X.509 certificate;
//  - PKCS#12 files (*.p12, *.pfx) without a password.
// A certificate's private key may stand in any file of the same store. Files that cannot be read
// are skipped. Nothing here writes a file or logs anything (the keys are secrets).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace platform {

// The Windows number of a certificate search that found nothing.
inline constexpr quint32 kErrorCertificateNotFound = 0x80092004u;

struct StoredCertificate
{
    QByteArray certificate; // DER
    QList<QByteArray> chain; // DER, the other certificates of the same file, in file order
    QByteArray privateKey;   // PEM, unencrypted PKCS#8; empty when the store holds none for it
    QByteArray keyAlgorithm; // "RSA", "EC" or "DSA"; empty without a key
    QString subject;         // the subject's values in encoded order, joined by ", "
    QString fileName;        // the file it was read from
};

// <user data folder>/<storeName>
QString certificateStoreFolder(const QString &storeName);

class CertificateStore
{
public:
    // Reads the store of that name; a missing folder is an empty store.
    explicit CertificateStore(const QString &storeName);
    // Reads the certificate files of a folder (tests).
    static CertificateStore fromFolder(const QString &folder);

    // Every certificate in file-name order, then file order.
    const QList<StoredCertificate> &certificates() const { return certificates_; }

    // The first certificate with its private key whose subject contains the text, ignoring case
    // (an empty text matches any); none: lastError() is kErrorCertificateNotFound.
    std::optional<StoredCertificate> findBySubject(const QString &text);

    quint32 lastError() const { return lastError_; }

    // The paths of the files a private key was read from, in file-name order.
    const QStringList &keyFiles() const { return keyFiles_; }

private:
    CertificateStore() = default;
    void load(const QString &folder);

    QList<StoredCertificate> certificates_;
    QStringList keyFiles_;
    quint32 lastError_ = 0;
};

} // namespace platform
