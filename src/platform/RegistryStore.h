#pragma once
// A small typed key/value store in place of the Windows registry.
//
// HKEY_CURRENT_USER lives in one JSON file per user,
// <config folder>/Brosquel/Pelmaro-registry.json, replaced atomically on every write and re-read
// on every call, so two programs of the same user see each other's writes at once.
// HKEY_LOCAL_MACHINE is read-only and made up from the machine itself: the processor keys from
// /proc/cpuinfo, the operating system key from /etc/os-release.
//
// Key paths are "\"-separated ("SOFTWARE\Brosquel\Pelmaro"); key and value names compare without
// regard to case and keep the case they were created with. Failures are reported by the Windows
// error numbers the callers expect (2 not found, 5 access denied, ...), never by exceptions.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Kinds of stored values (the numbers are the system's own data kinds).
enum class RegistryKind { None = 0, String = 1, ExpandString = 2, Integer = 3, Binary = 4, MultiString = 5 };

// Access rights of an open key.
enum : quint32 {
    kKeyQueryValue = 0x0001,
    kKeySetValue = 0x0002,
    kKeyCreateSubKey = 0x0004,
    kKeyEnumerateSubKeys = 0x0008,
    kKeyRead = 0x20019,
    kKeyAllAccess = 0xF003F,
};

// Registry error numbers besides those of SystemError.h.
enum : quint32 {
    kErrorRegistryCorrupt = 1009, // the store file is not a store
    kErrorRegistryCantWrite = 1013,
};

// One value in the layout the registry uses for its data: strings as UTF-16LE ending with a zero
// character, integers as 4 bytes little-endian, multi-strings as zero-ended strings followed by
// one more zero character, binary and untyped data as they are.
struct RegistryValue
{
    RegistryKind kind = RegistryKind::None;
    QByteArray data;

    static RegistryValue fromString(const QString &text, RegistryKind kind = RegistryKind::String);
    static RegistryValue fromInteger(quint32 value);
    static RegistryValue fromStrings(const QStringList &strings);
    static RegistryValue fromBytes(const QByteArray &bytes, RegistryKind kind = RegistryKind::Binary);

    // The text of a string value without its terminating zero (an unterminated text whole).
    QString toString() const;
    // The strings of a multi-string value.
    QStringList toStrings() const;
    // The integer of a 4-byte value; 0 for any other size.
    quint32 toInteger() const;

    bool operator==(const RegistryValue &other) const = default;
};

struct RegistryKeyInfo
{
    quint32 subKeys = 0;
    quint32 maxSubKeyLength = 0;   // characters
    quint32 values = 0;
    quint32 maxValueNameLength = 0; // characters
    quint32 maxValueDataLength = 0; // bytes
    QDateTime lastWriteTime;        // UTC; invalid when unknown
};

// An open key: its hive, its path and the access it was opened with. Values are read from and
// written to the store on every call.
class RegistryKey
{
public:
    RegistryKey() = default;

    // Opens an existing key (create false) or opens it, creating it and any missing parent keys
    // (create true). An empty path is the hive's root. 0 on success, with *key set; otherwise the
    // error number, *key untouched: 2 when the key is missing, 5 when a key of
    // HKEY_LOCAL_MACHINE would have to be created, 1009 when the store file is unreadable.
    static quint32 open(RegistryHive hive, const QString &path, quint32 access, bool create,
                        RegistryKey *key);

    bool isOpen() const { return open_; }
    RegistryHive hive() const { return hive_; }
    const QString &path() const { return path_; }
    quint32 access() const { return access_; }

    // 0 and the value; 2 when it is missing; 5 without query access.
    quint32 queryValue(const QString &name, RegistryValue *value) const;
    // 0 when stored; 5 without set-value access or under HKEY_LOCAL_MACHINE; 87 for an integer
    // whose data is not 4 bytes; 1013 or the file system's error when the file cannot be written.
    quint32 setValue(const QString &name, const RegistryValue &value) const;
    // Names of the direct sub-keys, in the order of their names ignoring case.
    quint32 subKeyNames(QStringList *names) const;
    // Names of the values, in the order they were first written.
    quint32 valueNames(QStringList *names) const;
    quint32 queryInfo(RegistryKeyInfo *info) const;

private:
    bool open_ = false;
    RegistryHive hive_ = RegistryHive::CurrentUser;
    QString path_;
    quint32 access_ = 0;
};

// The store file of HKEY_CURRENT_USER.
QString registryFilePath();

// Where HKEY_LOCAL_MACHINE takes the machine from; empty texts restore /etc/os-release and
// /proc/cpuinfo (tests point them at fixtures).
void setMachineInfoFiles(const QString &osRelease, const QString &cpuInfo);

} // namespace platform
