/*
 * Gathers written bytes in memory and passes them on through an optional cipher to a temporary
 * file, which replaces the target on commit. Plain paths empty the buffer whenever it reaches the
 * piece size, while zip paths keep it whole until commit() hands it to SaveCodStream. A failure
 * inside a write is stored and raised later by commit() or raiseFailure(), so callers must finish
 * with commit() to learn the outcome.
 */
#include "globals/CodFileWriter.h"

#include "platform/Exception.h"

#include <QDir>

namespace {

constexpr qsizetype kPieceBytes = 64 * 1024;

} // namespace

TCodFileWriter::TCodFileWriter(const QString &path, bool isCrypto, const QByteArray &key)
    : path_(path), isCrypto_(isCrypto), key_(key), zip_(SplitCodPath(path).isZip()), file_(path)
{
    open(QIODevice::WriteOnly);
}

// Destruction before commit(), as when the caller's packet fails halfway, drops the temporary file
// and leaves the target with its old content.
TCodFileWriter::~TCodFileWriter()
{
    if (file_.isOpen())
        file_.cancelWriting();
}

qint64 TCodFileWriter::writeData(const char *data, qint64 size)
{
    // After one failed piece later writes are refused, as their bytes would follow a gap.
    if (failure_)
        return -1;
    pending_.append(data, size);
    // The whole buffer goes out, not exactly 64 KiB: with writes of 40,000 bytes the first waits
    // and the second sends 80,000.
    if (!zip_ && pending_.size() >= kPieceBytes) {
        try {
            writeOut(pending_);
        } catch (...) {
            failure_ = std::current_exception();
            return -1;
        }
        pending_.resize(0);
    }
    return size;
}

void TCodFileWriter::writeOut(const QByteArray &plain)
{
    if (plain.isEmpty())
        return;
    if (isCrypto_ && !cipher_)
        cipher_ = std::make_unique<TCodEncryptor>(key_);
    // Opening waits for the first bytes, so a commit with nothing written finds no open file and
    // replaces nothing.
    if (!file_.isOpen()) {
        // Set on the temporary file: a rewritten file would otherwise keep the old file's mode.
        if (!file_.open(QIODevice::WriteOnly)
            || (isCrypto_ && !file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)))
            throw platform::Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                          .arg(QDir::toNativeSeparators(path_), file_.errorString()));
    }
    const QByteArray bytes = cipher_ ? cipher_->update(plain) : plain;
    if (file_.write(bytes) != bytes.size())
        throw platform::Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(path_), file_.errorString()));
}

void TCodFileWriter::raiseFailure() const
{
    if (failure_)
        std::rethrow_exception(failure_);
}

void TCodFileWriter::commit()
{
    raiseFailure();
    if (zip_) {
        SaveCodStream(path_, pending_, isCrypto_, key_);
        return;
    }
    // The last piece is usually below the threshold and is still waiting here.
    writeOut(pending_);
    pending_.resize(0);
    if (file_.isOpen() && !file_.commit())
        throw platform::Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(path_), file_.errorString()));
}
