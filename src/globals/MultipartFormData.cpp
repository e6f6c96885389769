/*
 * Builds the request body piece by piece while it is being read, so streamed content is not
 * gathered in memory first. readData hands out pending_, then the field's content stream if there
 * is one, and calls ProduceNext for the next part once both are used up. The position lives in
 * field_, pending_, pendingPos_ and streaming_, which reset() puts back to the start. The fields
 * and their streams must stay unchanged during reading, because parts are fetched by index on
 * demand.
 */
#include "globals/MultipartFormData.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kCrLf("\r\n");

// The name without the folder in front of it (either kind of separator, or a drive).
QByteArray withoutFolder(const QByteArray &fileName)
{
    // -1 means no separator, so mid(0) keeps the whole name. In "C:\docs\a.pdf" the last one is at
    // 7 and mid(8) gives "a.pdf".
    qsizetype cut = -1;
    for (const char separator : {'/', '\\', ':'})
        cut = std::max(cut, fileName.lastIndexOf(separator));
    return fileName.mid(cut + 1);
}

} // namespace

TMultiPartFormDataStream::TMultiPartFormDataStream()
    : boundary_("--------" + QDateTime::currentDateTime().toString(QStringLiteral("MMddyyhhmmsszzz")).toLatin1())
{
    // Unbuffered: nothing is read ahead, so a restart loses nothing.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TMultiPartFormDataStream::~TMultiPartFormDataStream() = default;

QByteArray TMultiPartFormDataStream::ContentType() const
{
    return "multipart/form-data; boundary=" + boundary_;
}

bool TMultiPartFormDataStream::atEnd() const
{
    return finished_;
}

bool TMultiPartFormDataStream::seek(qint64 pos)
{
    return pos == 0 && reset();
}

bool TMultiPartFormDataStream::reset()
{
    field_ = -1;
    pending_.clear();
    pendingPos_ = 0;
    streaming_ = nullptr;
    finished_ = false;
    return true;
}

bool TMultiPartFormDataStream::ProduceNext()
{
    if (finished_)
        return false;
    // With two fields, field_ runs -1, 0, 1, 2, where 2 queues the closing line; only the call
    // after that sets finished_. An empty list yields just the closing line.
    if (field_ >= fields_.Count()) {
        finished_ = true;
        return false;
    }
    ++field_;
    pendingPos_ = 0;
    if (field_ == fields_.Count()) {
        pending_ = "--" + boundary_ + "--" + kCrLf;
        return true;
    }

    TFormDataField &field = fields_.Item(field_);
    QByteArray part = "--" + boundary_ + kCrLf + "Content-Disposition: form-data; name=\"" + field.FieldName + '"';
    if (field.HasContent() && !field.FileName.isEmpty())
        part += "; filename=\"" + withoutFolder(field.FileName) + '"' + kCrLf + "Content-Type: " + field.ContentType
                + kCrLf + kCrLf;
    else
        part += kCrLf + kCrLf + field.FieldValue + kCrLf;
    for (const QByteArray &line : field.ContentLines())
        part += line + kCrLf;
    if (QIODevice *stream = field.ContentStream()) {
        // Rewound so that a second pass after reset() sends the content from its start; a
        // sequential stream goes on from where it stands.
        if (!stream->isSequential())
            stream->seek(0);
        streaming_ = stream;
    }
    pending_ = part;
    return true;
}

qint64 TMultiPartFormDataStream::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        if (pendingPos_ < pending_.size()) {
            const qint64 n = std::min<qint64>(maxSize - done, pending_.size() - pendingPos_);
            std::memcpy(data + done, pending_.constData() + pendingPos_, size_t(n));
            pendingPos_ += n;
            done += n;
            continue;
        }
        if (streaming_) {
            // Anything but a positive count ends the content, and an unreadable stream counts as
            // an empty one.
            const qint64 n = streaming_->isReadable() ? streaming_->read(data + done, maxSize - done) : -1;
            if (n > 0) {
                done += n;
                continue;
            }
            // A line end closes streamed content.
            streaming_ = nullptr;
            pending_ = kCrLf;
            pendingPos_ = 0;
            continue;
        }
        if (!ProduceNext())
            break;
    }
    // -1 is given only when the body is finished and this call delivered nothing; the last bytes
    // are still returned as a count.
    return done > 0 || !finished_ ? done : -1;
}

qint64 TMultiPartFormDataStream::writeData(const char *, qint64)
{
    return 0;
}
