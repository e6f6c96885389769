#pragma once
// A coded data file written as a stream: what is written goes through the cipher (when asked) in
// pieces of 64 KiB into a temporary file that commit() renames into place, so the content is never
// held whole. An enciphered file is its owner's alone. A zip path is the exception: its one
// member is gathered first, as the archive library takes it whole.
#include "globals/CodedFile.h"

#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include <exception>
#include <memory>

class TCodFileWriter : public QIODevice
{
public:
    // The same rules as SaveCodStream (an empty key text is the default key).
    TCodFileWriter(const QString &path, bool isCrypto, const QByteArray &key);
    ~TCodFileWriter() override;

    // Puts the file in place; when nothing was written, the file on disk stays as it was. Raises
    // platform::Exception (the first failure of a write again, when one failed).
    void commit();
    // Raises the first failure of a write, when one failed (a write itself only returns -1, as the
    // XML writer above it expects).
    void raiseFailure() const;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void writeOut(const QByteArray &plain);

    QString path_;
    bool isCrypto_;
    QByteArray key_;
    bool zip_;
    std::unique_ptr<TCodEncryptor> cipher_; // made at the first byte: an empty file needs no key
    QSaveFile file_;
    QByteArray pending_; // the next piece, or the whole member of a zip path
    std::exception_ptr failure_;
};
