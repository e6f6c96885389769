/*
 * Works on one current registry key at a time: OpenKey selects it, and the value and enumeration
 * methods then act on it. Typed reads go through GetData and writes through PutData, which turn
 * error numbers into exceptions, whereas the key methods return the number and the size queries
 * answer with false or -1. currentKey_ and currentPath_ describe the same key and have to change
 * together.
 */
#include "globals/RegistryAccess.h"

#include "globals/EventWriter.h"

#include <QtEndian>

namespace {

constexpr quint32 kErrorMoreData = 234;
constexpr quint32 kErrorInvalidHandle = 6;
constexpr int kMaxKeyNameLength = 255;

TqvRegDataType dataTypeOf(platform::RegistryKind kind)
{
    switch (kind) {
    case platform::RegistryKind::String:
        return rdString;
    case platform::RegistryKind::ExpandString:
        return rdExpandString;
    case platform::RegistryKind::Integer:
        return rdInteger;
    case platform::RegistryKind::Binary:
        return rdBinary;
    case platform::RegistryKind::MultiString:
        return rdMultiString;
    case platform::RegistryKind::None:
        break;
    }
    return rdUnknown;
}

// The reverse of dataTypeOf; a new kind has to be added to both, or it is written or reported as
// unknown.
platform::RegistryKind kindOf(TqvRegDataType type)
{
    switch (type) {
    case rdString:
        return platform::RegistryKind::String;
    case rdExpandString:
        return platform::RegistryKind::ExpandString;
    case rdInteger:
        return platform::RegistryKind::Integer;
    case rdBinary:
        return platform::RegistryKind::Binary;
    case rdMultiString:
        return platform::RegistryKind::MultiString;
    case rdUnknown:
        break;
    }
    return platform::RegistryKind::None;
}

[[noreturn]] void invalidDataType(const QString &name)
{
    throw EqvRegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void failedToGetData(const QString &name)
{
    throw EqvRegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
}

} // namespace

TqvRegistry::TqvRegistry() = default;

TqvRegistry::TqvRegistry(quint32 access) : access_(access) {}

TqvRegistry::~TqvRegistry()
{
    CloseKey();
}

// Setting the same root again keeps the key open. After a change, the next relative path starts at
// the new root.
void TqvRegistry::SetRootKey(TqvRootKey root)
{
    if (root == rootKey_)
        return;
    rootKey_ = root;
    CloseKey();
}

quint32 TqvRegistry::OpenKey(const QString &key, bool canCreate)
{
    const bool relative = !key.startsWith(QLatin1Char('\\'));
    const QString path = relative ? key : key.mid(1);
    // With "Software\A" open, "B" leads to "Software\A\B", while "\B" leads to "B" below the root.
    const bool fromCurrent = relative && currentKey_.isOpen();
    const QString full = fromCurrent ? currentKey_.path() + QLatin1Char('\\') + path : path;

    platform::RegistryKey opened;
    // Opened into a local handle, so a failure leaves the current key untouched. An empty path
    // names an existing key, so nothing is created for it.
    const quint32 rc = platform::RegistryKey::open(rootKey_, full, access_, canCreate && !path.isEmpty(), &opened);
    if (rc != 0)
        return rc;
    // Worked out before CloseKey(), which empties currentPath_.
    QString newPath = path;
    if (fromCurrent)
        newPath = path.isEmpty() ? currentPath_ : currentPath_ + QLatin1Char('\\') + path;
    CloseKey();
    currentKey_ = opened;
    currentPath_ = newPath;
    return 0;
}

void TqvRegistry::CloseKey()
{
    if (!currentKey_.isOpen())
        return;
    currentKey_ = platform::RegistryKey();
    currentPath_.clear();
}

platform::RegistryValue TqvRegistry::GetData(const QString &name)
{
    platform::RegistryValue value;
    if (currentKey_.queryValue(name, &value) != 0)
        failedToGetData(name);
    return value;
}

// A missing value throws here, unlike in ReadString. The kind is tested before the length, so a
// text value reports "Invalid data type" and an integer that is not 4 bytes long "Failed to get
// data".
qint32 TqvRegistry::ReadInteger(const QString &name)
{
    const platform::RegistryValue value = GetData(name);
    if (value.kind != platform::RegistryKind::Integer)
        invalidDataType(name);
    if (value.data.size() != 4)
        failedToGetData(name);
    return qint32(value.toInteger());
}

QString TqvRegistry::ReadString(const QString &name)
{
    // The size is -1 for a missing value and 0 for an empty one; both return before GetData could
    // throw. An empty value of another kind therefore also reads as empty text, while a non-empty
    // one raises the type error.
    if (GetDataSize(name) <= 0)
        return QString();
    const platform::RegistryValue value = GetData(name);
    if (value.kind != platform::RegistryKind::String && value.kind != platform::RegistryKind::ExpandString)
        invalidDataType(name);
    // The whole text: only the terminating zero is dropped, and only when there is one.
    return value.toString();
}

void TqvRegistry::WriteInteger(const QString &name, qint32 value)
{
    // The stored bytes are little-endian on any host: 1 is written as 01 00 00 00.
    const qint32 stored = qToLittleEndian(value);
    PutData(name, &stored, rdInteger, 4);
}

void TqvRegistry::PutData(const QString &name, const void *buffer, TqvRegDataType kind, int size)
{
    // Starts as a failure, so a negative size, or a null buffer with a size above 0, reaches the
    // same throw as a failed write. A null buffer with size 0 writes an empty value.
    quint32 rc = platform::kErrorInvalidParameter;
    if (size >= 0 && (buffer || size == 0)) {
        const QByteArray data(static_cast<const char *>(buffer), size);
        rc = currentKey_.isOpen()
                 ? currentKey_.setValue(name, platform::RegistryValue::fromBytes(data, kindOf(kind)))
                 : kErrorInvalidHandle;
    }
    if (rc != 0)
        throw EqvRegistryException(QStringLiteral("error code ") + QString::number(rc)
                                   + QStringLiteral(" TqvRegistry.PutData: ") + SystemErrorText(rc));
}

bool TqvRegistry::GetDataInfo(const QString &name, TqvRegDataInfo &info)
{
    // Reset first, so after a false result the caller finds rdUnknown and 0 instead of old
    // contents.
    info = TqvRegDataInfo();
    platform::RegistryValue value;
    if (currentKey_.queryValue(name, &value) != 0)
        return false;
    info.RegData = dataTypeOf(value.kind);
    info.DataSize = int(value.data.size());
    return true;
}

int TqvRegistry::GetDataSize(const QString &name)
{
    TqvRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

quint32 TqvRegistry::GetKeyInfo(TqvRegKeyInfo &info)
{
    info = TqvRegKeyInfo();
    platform::RegistryKeyInfo raw;
    const quint32 rc = currentKey_.queryInfo(&raw);
    if (rc != 0)
        return rc;
    info.NumSubKeys = raw.subKeys;
    // Name lengths are doubled to give bytes of UTF-16 text: 10 becomes 20. MaxDataLen is taken
    // over as it is.
    info.MaxSubKeyLen = raw.maxSubKeyLength * 2;
    info.NumValues = raw.values;
    info.MaxValueLen = raw.maxValueNameLength * 2;
    info.MaxDataLen = raw.maxValueDataLength;
    info.FileTime = raw.lastWriteTime;
    return 0;
}

quint32 TqvRegistry::GetKeyNames(TzrWideStrings &list)
{
    list.Clear();
    TqvRegKeyInfo info;
    quint32 rc = GetKeyInfo(info);
    if (rc != 0 || info.NumSubKeys == 0)
        return rc;
    QStringList names;
    rc = currentKey_.subKeyNames(&names);
    if (rc != 0)
        return rc;
    // Enumeration reads names into a buffer of 255 characters; a longer name is not read.
    for (const QString &n : std::as_const(names)) {
        // A long name is skipped but the loop goes on, and rc reflects the last name looked at:
        // 234 if that one was too long, 0 if it was added.
        if (n.size() > kMaxKeyNameLength) {
            rc = kErrorMoreData;
            continue;
        }
        list.Add(n);
        rc = 0;
    }
    return rc;
}

// Has no length limit, unlike GetKeyNames. On failure the list stays empty.
quint32 TqvRegistry::GetValueNames(TzrWideStrings &list)
{
    list.Clear();
    QStringList names;
    const quint32 rc = currentKey_.valueNames(&names);
    if (rc == 0)
        for (const QString &n : std::as_const(names))
            list.Add(n);
    return rc;
}
