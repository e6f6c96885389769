#pragma once
// Registry access with wide key and value names. Opening a key reports the system's error number;
// reading and writing raise EqvRegistryException.
#include "globals/WideStringList.h"
#include "platform/Exception.h"
#include "platform/RegistryStore.h"
#include "platform/SystemError.h"

#include <QDateTime>
#include <QString>

class EqvRegistryException : public platform::Exception
{
public:
    using Exception::Exception;
};

using TqvRootKey = platform::RegistryHive;
inline constexpr TqvRootKey HKEY_CURRENT_USER = platform::RegistryHive::CurrentUser;
inline constexpr TqvRootKey HKEY_LOCAL_MACHINE = platform::RegistryHive::LocalMachine;

inline constexpr quint32 KEY_READ = platform::kKeyRead;
inline constexpr quint32 KEY_ALL_ACCESS = platform::kKeyAllAccess;

// Data kinds of values.
enum TqvRegDataType {
    rdUnknown = 0,
    rdString = 1,
    rdExpandString = 2,
    rdInteger = 3,
    rdBinary = 4,
    rdMultiString = 5,
};

struct TqvRegDataInfo
{
    TqvRegDataType RegData = rdUnknown;
    int DataSize = 0; // bytes
};

struct TqvRegKeyInfo
{
    quint32 NumSubKeys = 0;
    quint32 MaxSubKeyLen = 0; // bytes
    quint32 NumValues = 0;
    quint32 MaxValueLen = 0; // bytes
    quint32 MaxDataLen = 0;  // bytes
    QDateTime FileTime;
};

class TqvRegistry
{
public:
    // Root HKEY_CURRENT_USER, full access, no key open.
    TqvRegistry();
    // As above with the given access (readers pass KEY_READ).
    explicit TqvRegistry(quint32 access);
    ~TqvRegistry();
    TqvRegistry(const TqvRegistry &) = delete;
    TqvRegistry &operator=(const TqvRegistry &) = delete;

    TqvRootKey RootKey() const { return rootKey_; }
    // A different root closes the current key.
    void SetRootKey(TqvRootKey root);
    bool HasCurrentKey() const { return currentKey_.isOpen(); }
    // Path of the current key below the root, without a leading "\".
    const QString &CurrentPath() const { return currentPath_; }
    quint32 Access() const { return access_; }
    bool LazyWrite() const { return lazyWrite_; }

    // Opens (or with canCreate, creates) a key and makes it current: 0 on success, otherwise the
    // system error number (2: no such key) and the previous current key stays. A path starting
    // with "\" is taken from the root, any other from the current key when one is open.
    quint32 OpenKey(const QString &key, bool canCreate);
    void CloseKey();

    qint32 ReadInteger(const QString &name);
    // The stored text; empty for a missing or empty value.
    QString ReadString(const QString &name);
    void WriteInteger(const QString &name, qint32 value);
    // Writes size bytes of buffer as a value of the given kind.
    void PutData(const QString &name, const void *buffer, TqvRegDataType kind, int size);

    // Whether the value exists, with its kind and size.
    bool GetDataInfo(const QString &name, TqvRegDataInfo &info);
    // Size in bytes, or -1 when the value is missing.
    int GetDataSize(const QString &name);
    quint32 GetKeyInfo(TqvRegKeyInfo &info);
    // Fills the list with the names of the current key's sub-keys (value names); returns the
    // system error number.
    quint32 GetKeyNames(TzrWideStrings &list);
    quint32 GetValueNames(TzrWideStrings &list);

private:
    // Reads a value; raises "Failed to get data for '%s'" when it cannot be read.
    platform::RegistryValue GetData(const QString &name);

    platform::RegistryKey currentKey_;
    TqvRootKey rootKey_ = HKEY_CURRENT_USER;
    bool lazyWrite_ = true;
    QString currentPath_;
    quint32 access_ = KEY_ALL_ACCESS;
};
