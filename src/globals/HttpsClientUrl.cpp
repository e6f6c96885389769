/*
 * Splits server addresses into host and path, percent-encodes form data and runs a complete GET in
 * one call. Text in memory and file bodies share one encoding routine; the file body is a
 * read-only device that encodes while it is sent. It reads its source twice, first to learn the
 * encoded size and then to deliver the bytes, so the source must not change or be moved by others
 * meanwhile. The GET goes through the connection's connect, send and read steps and turns the
 * first failure into an exception.
 */
#include "globals/HttpsClient.h"

#include "globals/StringTools.h"
#include "globals/EventWriter.h"

#include <QFile>

#include <cstring>

QString UrlHost(const QString &address)
{
    const QString slashes = QStringLiteral("//");
    const QString colon = QStringLiteral(":");
    const QString slash = QStringLiteral("/");
    QString host = address;
    if (host.contains(slashes))
        host = AfterNthW(slashes, host, 1, 0, true);
    if (host.contains(colon))
        host = BeforeNthW(colon, host, 1, 0, true);
    if (host.contains(slash))
        host = BeforeNthW(slash, host, 1, 0, true);
    return host;
}

QString UrlPath(const QString &address)
{
    const QString slash = QStringLiteral("/");
    const QString rest = AfterNthW(UrlHost(address), address, 1, 0, true);
    QString path = rest.contains(slash) ? AfterNthW(slash, rest, 1, 0, true) : QString();
    if (!path.isEmpty())
        path.prepend(slash);
    return path;
}

namespace {

// Encodes size bytes into out (room for 3 bytes each); the count written.
qsizetype encodeInto(const char *text, qsizetype size, bool spaceAsPlus, char *out)
{
    static const char hex[] = "0123456789ABCDEF";
    char *at = out;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned, so that bytes from 0x80 up still give a table index of 0 to 15 after the
        // shift: 0xD0 is written as "%D0".
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            *at++ = char(byte);
        } else if (byte == ' ' && spaceAsPlus) {
            *at++ = '+';
        } else {
            *at++ = '%';
            *at++ = hex[byte >> 4];
            *at++ = hex[byte & 0x0F];
        }
    }
    return at - out;
}

// Must sort bytes exactly as encodeInto does, since the sum becomes the body's announced size: "a
// b" counts 3 with spaceAsPlus ("a+b") and 5 without ("a%20b").
qint64 encodedSize(const char *text, qsizetype size, bool spaceAsPlus)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
                           || (byte == ' ' && spaceAsPlus);
        count += plain ? 1 : 3;
    }
    return count;
}

constexpr qint64 kFilePiece = 64 * 1024;

// The prefix, then the source's bytes encoded piece by piece as they are read.
class UrlEncodedFile : public QIODevice
{
public:
    // source: open for reading, kept by the caller (or owned, as the file of a path).
    UrlEncodedFile(const QByteArray &prefix, QIODevice &source, std::unique_ptr<QIODevice> owned, bool spaceAsPlus)
        : prefix_(prefix), owned_(std::move(owned)), source_(source), spaceAsPlus_(spaceAsPlus)
    {
        if (!source_.seek(0))
            fail();
        size_ = prefix_.size();
        for (;;) {
            const QByteArray piece = source_.read(kFilePiece);
            if (piece.isEmpty())
                break;
            size_ += encodedSize(piece.constData(), piece.size(), spaceAsPlus_);
        }
        const auto *file = qobject_cast<const QFileDevice *>(&source_);
        // An empty piece means either the end or a failed read, so a file is asked for its error
        // and another device whether it reached its end; otherwise a truncated count would become
        // the size.
        if (file ? file->error() != QFileDevice::NoError : !source_.atEnd())
            fail();
        restart();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    // Read in order only; seek(0) starts again.
    bool seek(qint64 position) override
    {
        if (position == pos())
            return QIODevice::seek(position);
        // Encoded offsets have no fixed relation to source offsets, so besides the current
        // position only the start can be reached.
        if (position != 0)
            return false;
        restart();
        return QIODevice::seek(0);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize) {
            // Refills only when the last encoded piece is used up; at_ carries over between calls,
            // so an escape such as "%D0" may be split across two reads without loss.
            if (at_ == pending_.size()) {
                const QByteArray piece = source_.read(kFilePiece);
                if (piece.isEmpty())
                    break;
                // Room for the worst case, 192 KiB for a full piece, then cut to what was written.
                pending_.resize(piece.size() * 3);
                pending_.resize(encodeInto(piece.constData(), piece.size(), spaceAsPlus_, pending_.data()));
                at_ = 0;
            }
            const qint64 count = qMin(maxSize - done, qint64(pending_.size() - at_));
            memcpy(data + done, pending_.constData() + at_, size_t(count));
            at_ += count;
            done += count;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    [[noreturn]] void fail() const
    {
        const auto *file = qobject_cast<const QFileDevice *>(&source_);
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2")
                                      .arg(file ? file->fileName() : QString(), source_.errorString()));
    }
    void restart()
    {
        source_.seek(0);
        pending_ = prefix_;
        at_ = 0;
    }

    QByteArray prefix_;
    std::unique_ptr<QIODevice> owned_;
    QIODevice &source_;
    bool spaceAsPlus_;
    qint64 size_ = 0;
    QByteArray pending_; // encoded bytes not handed out yet
    qsizetype at_ = 0;
};

} // namespace

QByteArray UrlEncode(const QByteArray &text, bool spaceAsPlus)
{
    QByteArray encoded(text.size() * 3, Qt::Uninitialized);
    encoded.resize(encodeInto(text.constData(), text.size(), spaceAsPlus, encoded.data()));
    return encoded;
}

std::unique_ptr<QIODevice> UrlEncodedFileBody(const QByteArray &prefix, const QString &path, bool spaceAsPlus)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file->errorString()));
    // The reference is taken before the pointer is moved from; the file object stays where it is
    // on the heap, now owned by the body.
    QIODevice &source = *file;
    return std::make_unique<UrlEncodedFile>(prefix, source, std::move(file), spaceAsPlus);
}

std::unique_ptr<QIODevice> UrlEncodedFileBody(const QByteArray &prefix, QIODevice &source, bool spaceAsPlus)
{
    return std::make_unique<UrlEncodedFile>(prefix, source, nullptr, spaceAsPlus);
}

namespace {

[[noreturn]] void raiseStep(const char *step, quint32 code)
{
    throw platform::Exception(QStringLiteral("%1: [ErrorCode %2]").arg(QLatin1String(step)).arg(code)
                              + SystemErrorText(code));
}

} // namespace

QString HttpsGet(THttpsConnection &connection, const QString &agent, const QString &certSubject, const QString &host,
                 const QString &path, qint32 port)
{
    const QString objectPath =
        StrTran(path.isEmpty() ? QStringLiteral("/") : path, QStringLiteral("//"), QStringLiteral("/"), 1, 0);
    connection.SetUserAgent(agent);
    connection.SetCertSubject(certSubject);
    // Raises EqvHttpsException for a host with a slash or colon, so a full address must pass
    // through UrlHost first.
    connection.SetServerName(host);
    connection.SetObjectPath(objectPath);
    connection.SetPort(port);
    if (!connection.ConnectToHttpsServer(QStringLiteral("GET")))
        raiseStep("ConnectToHttpsServer", connection.LastError());
    if (!connection.SendHttpsRequest())
        raiseStep("SendHttpsRequest", connection.LastError());
    QString text;
    // Text received before a failure is dropped with the exception, so the caller gets a whole
    // answer or none.
    if (!connection.ReadResponseText(text))
        raiseStep("ReadResponseText", connection.LastError());
    return text;
}
