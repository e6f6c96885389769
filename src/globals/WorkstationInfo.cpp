/*
 * Turns registry values, /proc/meminfo, storage figures and desktop files into short texts.
 * Fetching is kept apart from working out the result: GetMemorySize passes the file's text through
 * MemTotalBytes and MebibyteText, and GetNetVersion passes key names to NetVersionFromPolicy. The
 * browser lookup goes through the association files in order of priority and resolves the ids it
 * finds to desktop entries. The drive and browser routines turn exceptions into an empty text,
 * while the registry routines let them reach the caller.
 */
#include "globals/WorkstationInfo.h"

#include "globals/StringTools.h"
#include "globals/RegistryAccess.h"
#include "globals/WideStringList.h"
#include "platform/Cp1251.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cmath>

namespace {

const QString kNetPolicyKey = QStringLiteral("\\Software\\Microsoft\\.NETFramework\\Policy");
const QString kOsKey = QStringLiteral("\\Software\\Microsoft\\Windows NT\\CurrentVersion");
const QString kCpuKey = QStringLiteral("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor");
// Used both as the text to expand and as the value that shows the expansion did nothing.
const QString kProcessorIdentifier = QStringLiteral("%PROCESSOR_IDENTIFIER%");

QStringList namesOf(const TzrWideStrings &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(list.Get(i));
    return names;
}

// Keys and values of one group of a desktop-entry style file (mimeapps.list, *.desktop); the
// first occurrence of a key counts.
QMap<QString, QString> readGroup(const QString &path, const QString &group)
{
    QMap<QString, QString> values;
    QFile file(path);
    // A missing file gives an empty map, so callers that try several files simply go on to the
    // next.
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Another header ends the group, and a later repeat of the wanted header opens it
            // again, adding to the same map.
            inGroup = line == header;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it. The first "=" separates, so
        // "a=b=c" gives key "a" and value "b=c".
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// The association files in the order the desktop consults them: the user's and the system's
// configuration, then the application folders; a desktop's own file before the common one.
QStringList mimeAppsFiles()
{
    QStringList prefixes;
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // "One:Two" gives the prefixes "one-" and "two-", in that order.
    for (const QString &desktop : desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        prefixes.append(desktop.toLower() + QLatin1Char('-'));
    // The empty prefix comes last, so that the common mimeapps.list is consulted after the
    // desktops' own files in the same folder.
    prefixes.append(QString());

    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        for (const QString &prefix : std::as_const(prefixes))
            files.append(dir + QLatin1Char('/') + prefix + QStringLiteral("mimeapps.list"));
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QString &prefix : std::as_const(prefixes))
            files.append(dir + QLatin1Char('/') + prefix + QStringLiteral("mimeapps.list"));
        files.append(dir + QStringLiteral("/defaults.list"));
    }
    return files;
}

QString findDesktopEntry(const QString &id)
{
    // An id is taken as a plain file name; a slash would let the path lead out of the application
    // folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return QString();
    // The user's own application folder comes first in this list, so a user's copy of an entry
    // wins over the system's.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString path = dir + QLatin1Char('/') + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// The catch-all below goes with noexcept: an exception leaving this function would end the
// program.
QString driveText(bool capacity) noexcept
{
    try {
        const QStorageInfo storage(platform::programFolder());
        if (!storage.isValid() || !storage.isReady())
            return QString();
        const qint64 bytes = capacity ? storage.bytesTotal() : storage.bytesAvailable();
        // Tested before the cast to unsigned, which would turn a negative "unknown" into an
        // enormous size.
        if (bytes < 0)
            return QString();
        return QString::fromLatin1(MebibyteText(quint64(bytes)));
    } catch (...) {
        return QString();
    }
}

} // namespace

QByteArray MebibyteText(quint64 bytes)
{
    // 3000000 bytes give 2929 and then 2.
    return QByteArray::number(bytes / 1024 / 1024);
}

quint64 MemTotalBytes(const QByteArray &meminfo)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // 9 is the length of "MemTotal:". "MemTotal:  2048 kB" leaves "2048 kB", which becomes
        // 2048 * 1024 = 2097152 bytes.
        QByteArray rest = line.mid(9).trimmed();
        quint64 unit = 1;
        if (rest.endsWith(" kB")) {
            unit = 1024;
            rest.chop(3);
        }
        bool ok = false;
        const quint64 value = rest.trimmed().toULongLong(&ok);
        // The first MemTotal line decides; a number that cannot be read gives 0, the same as a
        // missing line.
        return ok ? value * unit : 0;
    }
    return 0;
}

QByteArray NetVersionFromPolicy(const QStringList &subKeys,
                                const std::function<QStringList(const QString &subKey)> &valueNamesOf)
{
    // Any valid version beats the start value.
    double best = -1.0;
    QString kept;
    for (const QString &name : subKeys) {
        if (name.isEmpty() || (name.front() != u'v' && name.front() != u'V'))
            continue;
        bool ok = false;
        // The name must be one decimal number after the letter: "v2.0" counts, "v2.0.50727" does
        // not parse and is skipped. The comparison is numeric, so "v4.5" beats "v4.10", which
        // reads as 4.1.
        const double version = name.mid(1).toDouble(&ok);
        if (ok && std::isfinite(version) && version > best) {
            best = version;
            kept = name;
        }
    }
    // Without a usable name the callback is not called at all.
    if (kept.isEmpty())
        return QByteArray();

    // Starts below zero so that a value named "0" still counts as a build.
    qint64 build = -1;
    for (const QString &valueName : valueNamesOf(kept)) {
        bool ok = false;
        const int n = valueName.toInt(&ok);
        if (ok && n > build)
            build = n;
    }
    // Taken from the name, not from the number, so "v2.0" gives "2.0" and not "2"; with the value
    // names "50727" and "1" the result is "2.0.50727".
    QString result = kept.mid(1);
    if (build >= 0)
        result += QLatin1Char('.') + QString::number(build);
    return platform::toCp1251(result);
}

QByteArray GetNetVersion()
{
    TqvRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(kNetPolicyKey, false) != 0)
        return QByteArray();
    TzrWideStrings subKeys;
    reg.GetKeyNames(subKeys);
    // The chosen sub-key is opened by its full path with a registry object of its own. If it
    // cannot be opened the list stays empty, and the version is returned without a build.
    return NetVersionFromPolicy(namesOf(subKeys), [](const QString &subKey) {
        TqvRegistry sub(KEY_READ);
        sub.SetRootKey(HKEY_LOCAL_MACHINE);
        TzrWideStrings values;
        if (sub.OpenKey(kNetPolicyKey + QLatin1Char('\\') + subKey, false) == 0)
            sub.GetValueNames(values);
        return namesOf(values);
    });
}

QString GetOsVersion()
{
    TqvRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.OpenKey(kOsKey, false);
    // A missing value (there are no service packs here) keeps its separating blank.
    return reg.ReadString(QStringLiteral("ProductName")) + QLatin1Char(' ') + reg.ReadString(QStringLiteral("CSDVersion"))
           + QLatin1Char(' ') + reg.ReadString(QStringLiteral("BuildLab"));
}

QByteArray GetMemorySize()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const quint64 bytes = MemTotalBytes(file.readAll());
    // 0 is how MemTotalBytes reports a missing or unreadable figure, so it becomes an empty text,
    // not "0".
    return bytes == 0 ? QByteArray() : MebibyteText(bytes);
}

QString GetDriveCapacity()
{
    return driveText(true);
}

QString GetDriveFreeSpace()
{
    return driveText(false);
}

QString GetDefaultBrowser()
{
    try {
        // The program the desktop opens ".htm" files with; their type is known from the name alone,
        // so no file is made for the question.
        const QString mimeType = QStringLiteral("text/html");
        const QString group = QStringLiteral("Default Applications");
        for (const QString &list : mimeAppsFiles()) {
            // A file without this group or type gives an empty text, which splits into no ids, and
            // the search moves to the next file.
            const QString ids = readGroup(list, group).value(mimeType);
            // A value such as "a.desktop;b.desktop;" is tried from left to right; the empty piece
            // after the last semicolon is dropped.
            for (const QString &id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString path = findDesktopEntry(id.trimmed());
                if (path.isEmpty())
                    continue;
                const auto entry = readGroup(path, QStringLiteral("Desktop Entry"));
                // An entry marked hidden is passed over as if it were not installed, and the next
                // id gets its turn.
                if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                    continue;
                // The first usable entry ends the search, even when it carries no name and the
                // result is therefore empty.
                return entry.value(QStringLiteral("Name"));
            }
        }
    } catch (...) {
    }
    return QString();
}

QString GetCpuInfo()
{
    TqvRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    const QString firstCpu = kCpuKey + QStringLiteral("\\0");

    QString result = ExpandEnvW(kProcessorIdentifier);
    // Getting the text back unchanged means the variable is unknown; the registry is opened in
    // that case alone.
    if (result == kProcessorIdentifier && reg.OpenKey(firstCpu, false) == 0) {
        // The variable is not set here; the first processor's key holds the same facts.
        const QString identifier = reg.ReadString(QStringLiteral("Identifier"));
        const QString vendor = reg.ReadString(QStringLiteral("VendorIdentifier"));
        if (!identifier.isEmpty())
            result = vendor.isEmpty() ? identifier : identifier + QStringLiteral(", ") + vendor;
    }

    quint32 processors = 0;
    TqvRegKeyInfo info;
    // The key has one sub-key for each processor, so their number is the processor count; it stays
    // 0 when the key cannot be read.
    if (reg.OpenKey(kCpuKey, false) == 0 && reg.GetKeyInfo(info) == 0)
        processors = info.NumSubKeys;
    result += QStringLiteral("\r\n") + QString::number(processors);

    // Processors that do not tell their clock (virtual ARM machines) have no "~MHz": the line then
    // holds the unit alone instead of failing every upload of the workstation.
    QString mhz;
    TqvRegDataInfo clock;
    // The value is looked up before it is read, so that a missing clock leaves mhz empty and
    // ReadInteger is not called.
    if (reg.OpenKey(firstCpu, false) == 0 && reg.GetDataInfo(QStringLiteral("~MHz"), clock))
        mhz = QString::number(reg.ReadInteger(QStringLiteral("~MHz")));
    return result + QStringLiteral("\r\n") + mhz + QStringLiteral("~MHz");
}
