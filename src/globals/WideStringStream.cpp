/*
 * Reads and writes a growable byte buffer holding wide text. Read, Write and Seek share one
 * position; Write and SetSize grow the buffer through reserve, which adds headroom and leaves the
 * resize itself to reallocate. memory_ is as long as the capacity, so its bytes past size_ are not
 * content, and Bytes and DataString cut them off.
 */
#include "globals/WideStringStream.h"

#include "platform/WideBytes.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

qint64 roundUpTo4(qint64 n)
{
    // Adding 3 and clearing the two low bits rounds up: 5 becomes 8, while 8 stays 8.
    return (n + 3) & ~qint64(3);
}

// The largest buffer we ask for; keeps the size arithmetic below from overflowing.
qint64 maxCapacity()
{
    return qint64(std::numeric_limits<qsizetype>::max() / 4) & ~qint64(3);
}

} // namespace

// memory_ is declared before size_ and capacity_, so it is filled first and they can take its
// length.
TWideStringStream::TWideStringStream(const QString &text)
    : memory_(platform::toWideBytes(text)), size_(memory_.size()), capacity_(memory_.size())
{
}

TWideStringStream::~TWideStringStream() = default;

QString TWideStringStream::DataString() const
{
    return platform::fromWideBytes(Bytes());
}

QByteArray TWideStringStream::Bytes() const
{
    return QByteArray(memory_.constData(), size_);
}

qint64 TWideStringStream::Read(void *buffer, qint64 count)
{
    if (buffer == nullptr || count <= 0)
        return 0;
    // Near the end the read is short: with size 10 and position 8, a count of 4 gives 2.
    const qint64 n = qMin(count, size_ - position_);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, memory_.constData() + position_, size_t(n));
    position_ += n;
    return n;
}

qint64 TWideStringStream::Write(const void *buffer, qint64 count)
{
    if (buffer == nullptr || count <= 0)
        return 0;
    // Compared by subtraction, because position_ + count could overflow for a huge count.
    if (count > maxCapacity() - position_)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    const qint64 end = position_ + count;
    if (end > size_) {
        // Three bytes written at position 4 of a 4-byte stream end at 7, so the size becomes 8.
        const qint64 newSize = end + (end % 2);
        // Runs before size_ changes, so a failed allocation leaves size, position and content as
        // they were.
        reserve(newSize);
        // The pad byte of an odd end, and anything between, starts as zero.
        std::memset(memory_.data() + size_, 0, size_t(newSize - size_));
        size_ = newSize;
    }
    std::memcpy(memory_.data() + position_, buffer, size_t(count));
    // The position stops at the odd end, not after the pad, so the next write replaces the pad
    // byte.
    position_ = end;
    return count;
}

qint64 TWideStringStream::Seek(qint64 offset, int origin)
{
    qint64 target = position_;
    switch (origin) {
    case soFromBeginning:
        target = offset;
        break;
    case soFromCurrent:
        // Compared before adding, so a huge offset is only clamped.
        if (offset >= 0)
            target = offset > size_ - position_ ? size_ : position_ + offset;
        else
            target = offset < -position_ ? 0 : position_ + offset;
        break;
    case soFromEnd:
        target = offset <= 0 ? size_ : size_ - offset;
        break;
    default:
        break;
    }
    position_ = qBound(qint64(0), target, size_);
    return position_;
}

void TWideStringStream::SetSize(qint64 newSize)
{
    if (newSize < 0)
        throw platform::ERangeError(QStringLiteral("Negative stream size invalid"));
    if (newSize % 2 != 0)
        throw EStreamError(QStringLiteral("Odd size not valid for WideString"));
    if (newSize > size_) {
        reserve(newSize);
        // After an earlier shrink the buffer still holds old bytes here; clearing them keeps them
        // out of the content.
        std::memset(memory_.data() + size_, 0, size_t(newSize - size_));
    }
    size_ = newSize;
    if (position_ > size_)
        position_ = size_;
}

void TWideStringStream::SetCapacity(qint64 newCapacity)
{
    if (newCapacity < 0)
        throw platform::ERangeError(QStringLiteral("Negative stream capacity invalid"));
    if (newCapacity < size_)
        throw EStreamError(QStringLiteral("Capacity cannot be less than size"));
    if (newCapacity > maxCapacity())
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    reallocate(roundUpTo4(newCapacity));
}

void TWideStringStream::WriteBytes(const QByteArray &bytes)
{
    Write(bytes.constData(), bytes.size());
}

void TWideStringStream::reserve(qint64 needed)
{
    if (needed <= capacity_)
        return;
    if (needed > maxCapacity())
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    // Some headroom so that writing piece by piece does not reallocate every time.
    qint64 grown = needed + needed / 4;
    // Small streams get 8 more bytes: 10 needed gives 10 + 2 + 8 = 20, while 40 needed gives 50,
    // rounded to 52.
    if (needed <= 31)
        grown += 8;
    reallocate(qMin(roundUpTo4(grown), maxCapacity()));
}

void TWideStringStream::reallocate(qint64 capacity)
{
    try {
        memory_.resize(capacity);
    } catch (const std::bad_alloc &) {
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    }
    // Set after the resize has succeeded, so capacity_ keeps matching the buffer when it throws.
    capacity_ = capacity;
}
