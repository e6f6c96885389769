/*
 * Finds how many members a zip archive claims by scanning its last bytes backwards for end
 * records, without opening it through libzip. Both declaredMemberCount overloads build an
 * EndRecords over a file or a byte array, whose at() hides which of the two is read. The ZipReader
 * constructors compare the result with kMaxMembers before they open anything.
 */
#include "platform/ZipEndRecords.h"

#include <QtEndian>

#include <limits>

namespace platform::zipio {

namespace {

class EndRecords
{
public:
    explicit EndRecords(QFile *file, const QByteArray *bytes) : file_(file), bytes_(bytes) {}

    qint64 largestCount() const
    {
        const qint64 size = file_ ? file_->size() : bytes_->size();
        // An end record has 22 fixed bytes and a comment of at most 65535, so it starts within the
        // last 65557 bytes.
        constexpr qint64 kTail = 22 + 65535;
        const qint64 start = qMax<qint64>(0, size - kTail);
        const QByteArray tail = at(start, size - start);
        qint64 largest = 0;
        // The search ends explicitly after a hit at 0: lastIndexOf takes -1 as the last position
        // and would start over.
        for (qsizetype i = tail.lastIndexOf("PK\x05\x06"); i >= 0; i = i > 0 ? tail.lastIndexOf("PK\x05\x06", i - 1) : -1) {
            if (i + 22 > tail.size())
                continue;
            const uchar *r = reinterpret_cast<const uchar *>(tail.constData() + i);
            qint64 count = qFromLittleEndian<quint16>(r + 10);
            // A saturated field sends the reader to the zip64 record: 70000 members do not fit 16
            // bits, so 0xFFFF stands here.
            const bool zip64 = count == 0xFFFF || qFromLittleEndian<quint32>(r + 12) == 0xFFFFFFFF
                               || qFromLittleEndian<quint32>(r + 16) == 0xFFFFFFFF;
            if (zip64 && start + i >= 20) {
                const QByteArray locator = at(start + i - 20, 20);
                if (locator.startsWith("PK\x06\x07")) {
                    const quint64 offset = qFromLittleEndian<quint64>(locator.constData() + 8);
                    const QByteArray record = offset < quint64(size) ? at(qint64(offset), 56) : QByteArray();
                    if (record.size() == 56 && record.startsWith("PK\x06\x06"))
                        count = qint64(qMin<quint64>(qFromLittleEndian<quint64>(record.constData() + 32),
                                                     quint64(std::numeric_limits<qint64>::max())));
                }
            }
            largest = qMax(largest, count);
        }
        return largest;
    }

private:
    QByteArray at(qint64 offset, qint64 length) const
    {
        if (!file_)
            return bytes_->mid(qsizetype(offset), qsizetype(length));
        if (!file_->seek(offset))
            return QByteArray();
        return file_->read(length);
    }

    // Exactly one of the two pointers is set; neither is owned.
    QFile *file_;
    const QByteArray *bytes_;
};

} // namespace

qint64 declaredMemberCount(QFile &file)
{
    return EndRecords(&file, nullptr).largestCount();
}

qint64 declaredMemberCount(const QByteArray &bytes)
{
    return EndRecords(nullptr, &bytes).largestCount();
}

QString tooManyMembersText()
{
    return QStringLiteral("в архиве больше %1 файлов").arg(kMaxMembers);
}

} // namespace platform::zipio
