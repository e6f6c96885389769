/*
 * Imitates a registry with two hives. The current user's hive is a JSON file that is read anew
 * into a Tree for each call and, after a change, written back whole under a mutex and a lock file;
 * the local machine's hive is built on demand from system files and cannot be written. A
 * RegistryKey holds just hive, path and access rights, so its methods load the tree, find the path
 * again and return an error code. RegistryValue keeps its data as little-endian bytes, which the
 * from and to methods translate.
 */
#include "platform/RegistryStore.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cmath>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Values

RegistryValue RegistryValue::fromString(const QString &text, RegistryKind kind)
{
    RegistryValue v;
    v.kind = kind;
    // Two bytes per UTF-16 unit plus a two-byte terminator: "AB" takes 6 bytes, 41 00 42 00 00 00.
    v.data.resize((text.size() + 1) * 2);
    char *out = v.data.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The low byte goes first by explicit shifts, so the layout does not depend on the host's
        // byte order.
        out[2 * i] = char(c & 0xFF);
        out[2 * i + 1] = char(c >> 8);
    }
    out[2 * text.size()] = 0;
    out[2 * text.size() + 1] = 0;
    return v;
}

RegistryValue RegistryValue::fromInteger(quint32 value)
{
    RegistryValue v;
    v.kind = RegistryKind::Integer;
    v.data.resize(4);
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        v.data[i] = char((value >> (8 * i)) & 0xFF);
    return v;
}

RegistryValue RegistryValue::fromStrings(const QStringList &strings)
{
    // An empty string would end the list early when read back, so it cannot be stored.
    QString joined;
    for (const QString &s : strings) {
        if (s.isEmpty())
            continue;
        joined += s;
        joined += QChar(0);
    }
    // Every kept string already ends in a null, and fromString adds the one that closes the list:
    // "a" and "b" become a, 0, b, 0, 0, or 10 bytes. An empty list is a single null of 2 bytes.
    RegistryValue v = fromString(joined, RegistryKind::MultiString);
    return v;
}

RegistryValue RegistryValue::fromBytes(const QByteArray &bytes, RegistryKind kind)
{
    RegistryValue v;
    v.kind = kind;
    v.data = bytes;
    return v;
}

namespace {

QString utf16FromBytes(const QByteArray &data)
{
    // Integer division drops an odd last byte, so 5 bytes give 2 characters and the loop stays
    // inside the data.
    QString text(data.size() / 2, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(in[2 * i] | (in[2 * i + 1] << 8)));
    return text;
}

} // namespace

QString RegistryValue::toString() const
{
    QString text = utf16FromBytes(data);
    // Just one terminator is removed. Data without one is taken as it is, and nulls further inside
    // stay in the text.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QStringList RegistryValue::toStrings() const
{
    QStringList result;
    const QString text = utf16FromBytes(data);
    // The first empty part marks the end of the list, so whatever follows a double null is
    // ignored. Data lacking the final null still yields its last string.
    for (const QString &part : text.split(QChar(0))) {
        if (part.isEmpty())
            break;
        result << part;
    }
    return result;
}

quint32 RegistryValue::toInteger() const
{
    // Data of another length is no integer and reads as 0, which the caller cannot tell from a
    // stored 0.
    if (data.size() != 4)
        return 0;
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    // Unsigned bytes avoid sign extension, and widening before the shift keeps a top byte of 0x80
    // or more out of the sign bit of an int.
    return quint32(in[0]) | (quint32(in[1]) << 8) | (quint32(in[2]) << 16) | (quint32(in[3]) << 24);
}

// ---------------------------------------------------------------------------------------------
// The tree of keys of one hive, as read for one call

namespace {

constexpr quint32 kErrorInvalidHandle = 6;

struct StoredValue
{
    QString name;
    RegistryValue value;
};

struct StoredKey
{
    QString path; // as created
    QDateTime written;
    QList<StoredValue> values;

    qsizetype indexOfValue(const QString &name) const
    {
        // Value names differ by more than case or they are the same value; a linear search keeps
        // them in the order they were added.
        for (qsizetype i = 0; i < values.size(); ++i)
            if (values[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    void setValue(const QString &name, const RegistryValue &value)
    {
        // Replacing changes the data alone: after "Size", setting "SIZE" keeps the spelling "Size"
        // and its position.
        const qsizetype i = indexOfValue(name);
        if (i >= 0)
            values[i].value = value;
        else
            values.append({name, value});
    }
};

// "\A\\B\" -> "A\B"
QString normalPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString foldPath(const QString &path)
{
    // The folded form serves for lookup and comparison; the spelling to show is kept in
    // StoredKey::path.
    return path.toCaseFolded();
}

QString joinPath(const QString &a, const QString &b)
{
    // An empty side adds no separator, so joining the root with "A" gives "A" and not "\A".
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + QLatin1Char('\\') + b;
}

// Keys by path; the hive's root is the key with the empty path.
class Tree
{
public:
    // The root must exist from the start: ensure() begins there and returns it for an empty path.
    Tree() { keys_.insert(QString(), StoredKey{}); }
    bool contains(const QString &path) const { return keys_.contains(foldPath(path)); }
    StoredKey *find(const QString &path)
    {
        auto it = keys_.find(foldPath(path));
        return it == keys_.end() ? nullptr : &it.value();
    }
    const StoredKey *find(const QString &path) const
    {
        auto it = keys_.constFind(foldPath(path));
        return it == keys_.constEnd() ? nullptr : &it.value();
    }
    // Adds the key and every missing parent; returns the key.
    StoredKey &ensure(const QString &path, const QDateTime &now)
    {
        // For "A\B\C" it visits A, A\B and A\B\C, creating those that are missing. Existing keys
        // keep their spelling and write time, so a caller that changes one must set written
        // itself.
        const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        QString sofar;
        StoredKey *key = find(QString());
        for (const QString &part : parts) {
            sofar = joinPath(sofar, part);
            key = find(sofar);
            if (!key) {
                key = &keys_[foldPath(sofar)];
                key->path = sofar;
                key->written = now;
            }
        }
        return *key;
    }
    // A key with the same folded path is replaced with all its values, so of two such entries in
    // the file the later wins.
    void insert(const StoredKey &key) { keys_.insert(foldPath(key.path), key); }
    QStringList children(const QString &path) const
    {
        QStringList names;
        // The trailing separator keeps "AB" from counting as a child of "A". For the root the
        // prefix is empty and every key matches.
        const QString prefix = path.isEmpty() ? QString() : foldPath(path) + QLatin1Char('\\');
        for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString rest = it.value().path.mid(prefix.size());
            // An empty rest is the root itself, and a rest with a separator lies deeper than one
            // level: under "A", "A\B" gives B while "A\B\C" is passed over.
            if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
                names << rest;
        }
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        return names;
    }
    const QMap<QString, StoredKey> &keys() const { return keys_; }

private:
    QMap<QString, StoredKey> keys_; // by case-folded path
};

// ---------------------------------------------------------------------------------------------
// HKEY_CURRENT_USER: the JSON file

const char *kindName(RegistryKind kind)
{
    // These words are written to the file and read back by kindFromName(). Changing one makes
    // files that hold the old word count as corrupt.
    switch (kind) {
    case RegistryKind::String:
        return "string";
    case RegistryKind::ExpandString:
        return "expandString";
    case RegistryKind::Integer:
        return "integer";
    case RegistryKind::Binary:
        return "binary";
    case RegistryKind::MultiString:
        return "multiString";
    case RegistryKind::None:
        break;
    }
    return "none";
}

bool kindFromName(const QString &name, RegistryKind *kind)
{
    // Comparing against kindName() keeps both directions in step, but a new kind must be added to
    // this list or its values can be saved and not loaded. An unknown name leaves *kind unset.
    for (RegistryKind k : {RegistryKind::None, RegistryKind::String, RegistryKind::ExpandString,
                           RegistryKind::Integer, RegistryKind::Binary, RegistryKind::MultiString}) {
        if (name == QLatin1String(kindName(k))) {
            *kind = k;
            return true;
        }
    }
    return false;
}

QJsonValue valueToJson(const RegistryValue &v)
{
    // Text, numbers and lists stay readable in the file; the other kinds are kept byte for byte as
    // Base64.
    switch (v.kind) {
    case RegistryKind::String:
    case RegistryKind::ExpandString:
        return v.toString();
    case RegistryKind::Integer:
        // Widened to 64 bits so that values above 2147483647 stay positive; a JSON double holds
        // them exactly.
        return qint64(v.toInteger());
    case RegistryKind::MultiString:
        return QJsonArray::fromStringList(v.toStrings());
    case RegistryKind::Binary:
    case RegistryKind::None:
        break;
    }
    return QString::fromLatin1(v.data.toBase64());
}

bool valueFromJson(RegistryKind kind, const QJsonValue &json, RegistryValue *v)
{
    switch (kind) {
    case RegistryKind::String:
    case RegistryKind::ExpandString:
        if (!json.isString())
            return false;
        *v = RegistryValue::fromString(json.toString(), kind);
        return true;
    case RegistryKind::Integer: {
        if (!json.isDouble())
            return false;
        const double d = json.toDouble();
        // JSON numbers arrive as doubles, and converting one outside the target's range is
        // undefined, so the check precedes the cast. -1, 1.5 and 4294967296 are refused.
        if (d < 0 || d > 4294967295.0 || d != std::floor(d))
            return false;
        *v = RegistryValue::fromInteger(quint32(d));
        return true;
    }
    case RegistryKind::MultiString: {
        if (!json.isArray())
            return false;
        QStringList strings;
        for (const QJsonValue &s : json.toArray()) {
            // One element that is no string rejects the whole list rather than shortening it.
            if (!s.isString())
                return false;
            strings << s.toString();
        }
        *v = RegistryValue::fromStrings(strings);
        return true;
    }
    case RegistryKind::Binary:
    case RegistryKind::None: {
        if (!json.isString())
            return false;
        // Strict decoding: a stray character fails the load instead of being skipped and giving
        // different bytes.
        auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *v = RegistryValue::fromBytes(*decoded, kind);
        return true;
    }
    }
    return false;
}

quint32 parseStore(const QByteArray &bytes, Tree *tree)
{
    // Stops at the first malformed entry, by which time the tree may be partly filled. Callers
    // must drop it on a non-zero code, above all before saving, or the remaining keys would be
    // lost.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return kErrorRegistryCorrupt;
    const QJsonValue keys = doc.object().value(QLatin1String("keys"));
    if (!keys.isArray())
        return kErrorRegistryCorrupt;
    for (const QJsonValue &k : keys.toArray()) {
        const QJsonObject ko = k.toObject();
        if (!k.isObject() || !ko.value(QLatin1String("path")).isString()
            || !ko.value(QLatin1String("values")).isArray())
            return kErrorRegistryCorrupt;
        StoredKey key;
        key.path = normalPath(ko.value(QLatin1String("path")).toString());
        // A missing or unreadable time is tolerated and gives an invalid QDateTime, unlike a
        // missing path or value list.
        key.written = QDateTime::fromString(ko.value(QLatin1String("written")).toString(), Qt::ISODate);
        for (const QJsonValue &jv : ko.value(QLatin1String("values")).toArray()) {
            const QJsonObject vo = jv.toObject();
            RegistryKind kind;
            RegistryValue value;
            if (!jv.isObject() || !vo.value(QLatin1String("name")).isString()
                || !kindFromName(vo.value(QLatin1String("kind")).toString(), &kind)
                || !valueFromJson(kind, vo.value(QLatin1String("data")), &value))
                return kErrorRegistryCorrupt;
            // Going through setValue() merges names that differ only in case, the later data
            // winning.
            key.setValue(vo.value(QLatin1String("name")).toString(), value);
        }
        tree->insert(key);
    }
    // Parents of every key exist, as they would in the registry.
    const auto keysCopy = tree->keys();
    // ensure() inserts into the map, so the loop walks a copy. A parent that was missing takes the
    // write time of the child that caused it.
    for (const StoredKey &key : keysCopy)
        tree->ensure(key.path, key.written);
    return 0;
}

QByteArray serialiseStore(const Tree &tree)
{
    QJsonArray keys;
    // The map's order is by folded path, so the file lists keys in a stable order whatever the
    // order of creation.
    for (const StoredKey &key : tree.keys()) {
        if (key.path.isEmpty() && key.values.isEmpty())
            continue; // the root always exists
        QJsonArray values;
        for (const StoredValue &v : key.values) {
            QJsonObject vo;
            vo.insert(QLatin1String("name"), v.name);
            vo.insert(QLatin1String("kind"), QLatin1String(kindName(v.value.kind)));
            vo.insert(QLatin1String("data"), valueToJson(v.value));
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QLatin1String("path"), key.path);
        // An invalid time becomes an empty text here and an invalid time again on loading.
        ko.insert(QLatin1String("written"), key.written.toUTC().toString(Qt::ISODateWithMs));
        ko.insert(QLatin1String("values"), values);
        keys.append(ko);
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), 1);
    root.insert(QLatin1String("keys"), keys);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

quint32 loadUserTree(Tree *tree)
{
    QFile file(registryFilePath());
    // No file means an empty registry, as on the first run, and not an error.
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        return file.error() == QFileDevice::PermissionsError ? kErrorAccessDenied : kErrorRegistryCorrupt;
    return parseStore(file.readAll(), tree);
}

quint32 saveUserTree(const Tree &tree)
{
    const QString path = registryFilePath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return kErrorRegistryCantWrite;
    // QSaveFile writes to a temporary file and puts it in place at commit(). Readers take no lock,
    // so this is what lets them see either the old content or the new, never half of it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error() == QFileDevice::PermissionsError ? kErrorAccessDenied : kErrorRegistryCantWrite;
    file.write(serialiseStore(tree));
    // A failed write() is reported here too: commit() then refuses and the old file stays.
    if (!file.commit())
        return file.error() == QFileDevice::PermissionsError ? kErrorAccessDenied : kErrorRegistryCantWrite;
    return 0;
}

// Serialises read-modify-write of the file: between threads by the mutex, between processes by
// the lock file.
QMutex writeMutex;

template<class Change>
quint32 changeUserTree(Change change)
{
    // The mutex is taken before the lock file, so threads of this process queue here and do not
    // use up the lock's waiting time against each other.
    QMutexLocker guard(&writeMutex);
    const QString path = registryFilePath();
    // The folder must exist before the lock file can be created in it.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return kErrorRegistryCantWrite;
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits up to 10 seconds for another process, then gives up without touching the file.
    if (!lock.tryLock(10000))
        return kErrorSharingViolation;
    // Loaded after the lock is held, so changes saved by another process in the meantime are kept.
    // A corrupt file ends the call here and is not overwritten.
    Tree tree;
    if (const quint32 rc = loadUserTree(&tree))
        return rc;
    bool changed = false;
    // The callback can give up with an error code, or leave changed false to avoid a needless
    // write.
    if (const quint32 rc = change(tree, changed))
        return rc;
    return changed ? saveUserTree(tree) : 0;
}

// ---------------------------------------------------------------------------------------------
// HKEY_LOCAL_MACHINE: made up from the machine

QMutex machineMutex;
QString osReleaseOverride;
QString cpuInfoOverride;

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    // An unreadable file counts as empty, which leads the callers to their fallback values.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString unquote(QString value)
{
    value = value.trimmed();
    // The length check keeps a lone quote from serving as both ends. Escapes are undone only
    // inside quotes: "a\"b" in double quotes becomes a"b, while unquoted text is merely trimmed.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return value;
}

QMap<QString, QString> parseOsRelease(const QByteArray &text)
{
    QMap<QString, QString> fields;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" or without a name before it are passed over. The first "=" splits, so
        // a value may contain more of them, and a repeated name takes its last value.
        if (eq <= 0)
            continue;
        fields.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    return fields;
}

// One map of "name : value" per processor block of /proc/cpuinfo.
QList<QMap<QString, QString>> parseCpuInfo(const QByteArray &text)
{
    QList<QMap<QString, QString>> cpus;
    QMap<QString, QString> block;
    auto flush = [&] {
        // Blocks without a "processor" line are dropped; on some machines the file ends with one
        // that describes the board.
        if (block.contains(QStringLiteral("processor")))
            cpus.append(block);
        block.clear();
    };
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) {
            flush();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        // Names are padded with tabs before the colon, hence the trimming: "cpu MHz" must match
        // exactly when looked up.
        block.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // Takes the last block when the text does not end in a blank line; after one, the block is
    // empty and nothing is added.
    flush();
    return cpus;
}

QString processorIdentifier(const QMap<QString, QString> &cpu)
{
    const QString family = cpu.value(QStringLiteral("cpu family"));
    const QString model = cpu.value(QStringLiteral("model"));
    const QString stepping = cpu.value(QStringLiteral("stepping"));
    // With family 6, model 158 and stepping 10, a vendor not listed below gives "x86_64 Family 6
    // Model 158 Stepping 10" on a 64-bit machine.
    if (!family.isEmpty() && !model.isEmpty()) {
        const QString vendor = cpu.value(QStringLiteral("vendor_id"));
        QString arch = QStringLiteral("x86");
        if (QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64")) {
            arch = vendor == QLatin1String("AuthenticAMD") ? QStringLiteral("AMD64")
                   : vendor == QLatin1String("GenuineIntel") ? QStringLiteral("Intel64")
                                                             : QStringLiteral("x86_64");
        }
        QString id = QStringLiteral("%1 Family %2 Model %3").arg(arch, family, model);
        if (!stepping.isEmpty())
            id += QStringLiteral(" Stepping ") + stepping;
        return id;
    }
    // Processors without family and model are named by the first of these fields that has text,
    // and failing that by the architecture.
    for (const char *field : {"model name", "Processor", "cpu model", "cpu"}) {
        const QString v = cpu.value(QLatin1String(field));
        if (!v.isEmpty())
            return v;
    }
    return QSysInfo::currentCpuArchitecture();
}

Tree machineTree()
{
    QString osReleasePath, cpuInfoPath;
    {
        // The paths are copied under the lock and the files read after it is released, so slow
        // reading does not hold up setMachineInfoFiles().
        QMutexLocker guard(&machineMutex);
        osReleasePath = osReleaseOverride;
        cpuInfoPath = cpuInfoOverride;
    }
    // Taken before the default path is filled in. With a substitute cpuinfo file it is false,
    // which keeps this machine's clock out of the substitute's data.
    const bool realMachine = cpuInfoPath.isEmpty();
    if (osReleasePath.isEmpty())
        osReleasePath = QStringLiteral("/etc/os-release");
    if (cpuInfoPath.isEmpty())
        cpuInfoPath = QStringLiteral("/proc/cpuinfo");

    Tree tree;
    // An invalid time: keys made up here have no moment of writing.
    const QDateTime none;

    // The operating system. There are no service packs: CSDVersion stays missing.
    const auto os = parseOsRelease(readSmallFile(osReleasePath));
    StoredKey &version = tree.ensure(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), none);
    // Falls back from PRETTY_NAME to NAME to "Linux", so ProductName is set even without an
    // os-release file.
    QString product = os.value(QStringLiteral("PRETTY_NAME"));
    if (product.isEmpty())
        product = os.value(QStringLiteral("NAME"));
    if (product.isEmpty())
        product = QStringLiteral("Linux");
    version.setValue(QStringLiteral("ProductName"), RegistryValue::fromString(product));
    // Left out when the system gives no version, so that a query reports a missing value and not
    // an empty one.
    if (os.contains(QStringLiteral("VERSION_ID")))
        version.setValue(QStringLiteral("CurrentVersion"),
                         RegistryValue::fromString(os.value(QStringLiteral("VERSION_ID"))));
    version.setValue(QStringLiteral("BuildLab"), RegistryValue::fromString(QSysInfo::kernelVersion()));

    // One sub-key per processor.
    const QString cpuRoot = QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor");
    // Created on its own so that the key can be opened even when no processor was parsed.
    tree.ensure(cpuRoot, none);
    const auto cpus = parseCpuInfo(readSmallFile(cpuInfoPath));
    for (qsizetype i = 0; i < cpus.size(); ++i) {
        const auto &cpu = cpus[i];
        // Sub-keys are numbered by place in the list, from 0 without gaps, whatever the
        // "processor" field says.
        StoredKey &key = tree.ensure(cpuRoot + QLatin1Char('\\') + QString::number(i), none);
        const QString identifier = processorIdentifier(cpu);
        key.setValue(QStringLiteral("Identifier"), RegistryValue::fromString(identifier));
        const QString name = cpu.value(QStringLiteral("model name"));
        key.setValue(QStringLiteral("ProcessorNameString"),
                     RegistryValue::fromString(name.isEmpty() ? identifier : name));
        if (cpu.contains(QStringLiteral("vendor_id")))
            key.setValue(QStringLiteral("VendorIdentifier"),
                         RegistryValue::fromString(cpu.value(QStringLiteral("vendor_id"))));
        bool ok = false;
        double mhz = cpu.value(QStringLiteral("cpu MHz")).toDouble(&ok);
        if (!ok && realMachine) {
            // Processors that do not tell their clock in cpuinfo (ARM) tell it in cpufreq, in kHz.
            const QByteArray khz = readSmallFile(
                QStringLiteral("/sys/devices/system/cpu/cpu%1/cpufreq/cpuinfo_max_freq")
                    .arg(cpu.value(QStringLiteral("processor"))));
            // 2400000 kHz gives 2400 MHz. A missing or unreadable file leaves ok false.
            mhz = khz.trimmed().toDouble(&ok) / 1000.0;
        }
        // The bounds keep the rounded result within 32 bits; 2399.998 is stored as 2400. Without a
        // usable clock the value stays missing.
        if (ok && mhz > 0 && mhz < 4294967295.0)
            key.setValue(QStringLiteral("~MHz"), RegistryValue::fromInteger(quint32(std::lround(mhz))));
    }
    return tree;
}

quint32 loadTree(RegistryHive hive, Tree *tree)
{
    if (hive == RegistryHive::LocalMachine) {
        *tree = machineTree();
        return 0;
    }
    return loadUserTree(tree);
}

// The tree of an open key's hive, when the key has the right.
quint32 loadForKey(const RegistryKey &key, quint32 right, Tree *tree)
{
    // A closed key is reported before its rights are looked at. One bit shared between access and
    // right is enough to pass.
    if (!key.isOpen())
        return kErrorInvalidHandle;
    if (!(key.access() & right))
        return kErrorAccessDenied;
    return loadTree(key.hive(), tree);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Keys

quint32 RegistryKey::open(RegistryHive hive, const QString &path, quint32 access, bool create,
                          RegistryKey *key)
{
    const QString normal = normalPath(path);
    QString cased = normal;
    quint32 rc = 0;
    if (create && hive == RegistryHive::CurrentUser) {
        // Testing and creating happen under one lock, so two processes creating the same key do
        // not overwrite each other. An existing key leaves changed false and the file is not
        // rewritten.
        rc = changeUserTree([&](Tree &tree, bool &changed) -> quint32 {
            if (!tree.contains(normal)) {
                tree.ensure(normal, QDateTime::currentDateTimeUtc());
                changed = true;
            }
            if (const StoredKey *k = tree.find(normal))
                cased = k->path;
            return 0;
        });
    } else {
        Tree tree;
        rc = loadTree(hive, &tree);
        // Creating in the machine's hive opens a key that exists, but a missing one is denied
        // because that hive cannot grow.
        if (rc == 0 && !tree.contains(normal))
            rc = create ? kErrorAccessDenied : kErrorFileNotFound;
        if (rc == 0)
            if (const StoredKey *k = tree.find(normal))
                cased = k->path;
    }
    if (rc != 0)
        return rc;
    // The caller's key is changed only on success. Its path takes the stored spelling, and the
    // access asked for is recorded here and tested by the later calls.
    key->open_ = true;
    key->hive_ = hive;
    key->path_ = cased;
    key->access_ = access;
    return 0;
}

quint32 RegistryKey::queryValue(const QString &name, RegistryValue *value) const
{
    Tree tree;
    if (const quint32 rc = loadForKey(*this, kKeyQueryValue, &tree))
        return rc;
    // The key may have gone from the file since it was opened; that is reported like a missing
    // value, and *value stays untouched.
    const StoredKey *key = tree.find(path_);
    const qsizetype i = key ? key->indexOfValue(name) : -1;
    if (i < 0)
        return kErrorFileNotFound;
    *value = key->values[i].value;
    return 0;
}

quint32 RegistryKey::setValue(const QString &name, const RegistryValue &value) const
{
    if (!open_)
        return kErrorInvalidHandle;
    // The machine's hive refuses writing even to a key opened with the right to set values.
    if (!(access_ & kKeySetValue) || hive_ == RegistryHive::LocalMachine)
        return kErrorAccessDenied;
    // Keep what is stored identical to what the file will give back.
    RegistryValue stored = value;
    // String bytes 41 00 without a terminator become 41 00 00 00, and a list is cut at its first
    // empty string. Binary and None travel as Base64 and need no change.
    switch (value.kind) {
    case RegistryKind::String:
    case RegistryKind::ExpandString:
        stored = RegistryValue::fromString(value.toString(), value.kind);
        break;
    case RegistryKind::MultiString:
        stored = RegistryValue::fromStrings(value.toStrings());
        break;
    case RegistryKind::Integer:
        // toInteger() would turn another length into 0, so the wrong size is refused instead of
        // being saved as a different number.
        if (value.data.size() != 4)
            return kErrorInvalidParameter;
        break;
    case RegistryKind::Binary:
    case RegistryKind::None:
        break;
    }
    return changeUserTree([&](Tree &tree, bool &changed) -> quint32 {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        StoredKey &key = tree.ensure(path_, now); // also when the file was removed meanwhile
        key.setValue(name, stored);
        // Set explicitly because ensure() stamps new keys only. Writing an equal value still
        // renews the time and saves the file.
        key.written = now;
        changed = true;
        return 0;
    });
}

quint32 RegistryKey::subKeyNames(QStringList *names) const
{
    Tree tree;
    // A key that has vanished since it was opened gives an empty list and success.
    if (const quint32 rc = loadForKey(*this, kKeyEnumerateSubKeys, &tree))
        return rc;
    *names = tree.children(path_);
    return 0;
}

quint32 RegistryKey::valueNames(QStringList *names) const
{
    Tree tree;
    if (const quint32 rc = loadForKey(*this, kKeyQueryValue, &tree))
        return rc;
    // Cleared after loading has succeeded, so a failed call leaves the caller's list as it was.
    names->clear();
    if (const StoredKey *key = tree.find(path_))
        for (const StoredValue &v : key->values)
            *names << v.name;
    return 0;
}

quint32 RegistryKey::queryInfo(RegistryKeyInfo *info) const
{
    Tree tree;
    if (const quint32 rc = loadForKey(*this, kKeyQueryValue, &tree))
        return rc;
    // Filled locally and handed over at the end. If the key has vanished, the call still succeeds
    // with the value fields and time at their defaults.
    RegistryKeyInfo result;
    const QStringList children = tree.children(path_);
    result.subKeys = quint32(children.size());
    for (const QString &c : children)
        result.maxSubKeyLength = std::max(result.maxSubKeyLength, quint32(c.size()));
    if (const StoredKey *key = tree.find(path_)) {
        result.values = quint32(key->values.size());
        for (const StoredValue &v : key->values) {
            // Name lengths count UTF-16 units without a terminator, while data lengths count bytes
            // with it: a String "A" has a data length of 4.
            result.maxValueNameLength = std::max(result.maxValueNameLength, quint32(v.name.size()));
            result.maxValueDataLength = std::max(result.maxValueDataLength, quint32(v.value.data.size()));
        }
        result.lastWriteTime = key->written;
    }
    *info = result;
    return 0;
}

QString registryFilePath()
{
    // Loading, saving and the lock file's name all derive from this path, so processes that should
    // share the hive must get the same one.
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/Brosquel/Pelmaro-registry.json");
}

void setMachineInfoFiles(const QString &osRelease, const QString &cpuInfo)
{
    // Guards against machineTree() copying the paths in another thread. An empty path brings back
    // the system's own file.
    QMutexLocker guard(&machineMutex);
    osReleaseOverride = osRelease;
    cpuInfoOverride = cpuInfo;
}

} // namespace platform
