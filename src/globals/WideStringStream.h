#pragma once
// A memory stream of UTF-16 code units: the form in which wide text travels through blob fields,
// blob parameters and the database (little-endian code units, no length, terminator or byte-order
// mark).
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class EStreamError : public platform::Exception
{
public:
    using Exception::Exception;
};

// The size is always even; the capacity is a multiple of 4 once the stream has grown. The
// position always stays within 0..Size().
class TWideStringStream
{
public:
    enum SeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

    // The stream holds the text's code units; position 0, capacity equal to the size.
    explicit TWideStringStream(const QString &text = QString());
    virtual ~TWideStringStream();
    TWideStringStream(const TWideStringStream &) = delete;
    TWideStringStream &operator=(const TWideStringStream &) = delete;

    // The content as text of Size() / 2 characters.
    QString DataString() const;
    // The content as bytes (Size() of them).
    QByteArray Bytes() const;

    qint64 Size() const { return size_; }
    qint64 Capacity() const { return capacity_; }
    qint64 Position() const { return position_; }
    const char *Memory() const { return memory_.constData(); }

    // Copies min(count, Size() - Position()) bytes from the position and advances it; returns
    // the number copied (0 for a null buffer or a count of 0 or less).
    virtual qint64 Read(void *buffer, qint64 count);
    // Copies count bytes to the position, growing the stream to the next even size when the end
    // is passed (a pad byte is zero); advances the position and returns count (0 for a null
    // buffer or a count of 0 or less).
    virtual qint64 Write(const void *buffer, qint64 count);
    // Origin 0: from the start, 1: from the position, 2: Size() - offset. The result is clamped
    // to 0..Size() and becomes the position. Any other origin leaves the position as it is.
    virtual qint64 Seek(qint64 offset, int origin);
    // An odd size raises EStreamError, a negative one platform::ERangeError. A position beyond
    // the new size moves back to it; new bytes are zero.
    virtual void SetSize(qint64 newSize);
    // Below the size raises EStreamError, negative platform::ERangeError; the buffer becomes the
    // capacity rounded up to a multiple of 4.
    virtual void SetCapacity(qint64 newCapacity);

    // Appends the bytes at the position (Write of all of them); convenient for copying a blob in.
    void WriteBytes(const QByteArray &bytes);

private:
    void reserve(qint64 needed); // grows the capacity for a size of `needed` bytes
    void reallocate(qint64 capacity);

    QByteArray memory_;
    qint64 size_ = 0;
    qint64 capacity_ = 0;
    qint64 position_ = 0;
};
