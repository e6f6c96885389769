/*
 * Turns the version document into a list of updates to download. BuildUpdateList walks the version
 * elements in document order, asks isNewer to compare each with what is installed, and joins name,
 * url and version into one entry. An entry that is newer or still waiting then passes usableEntry,
 * which decides between the queued and the skipped list. For two of the item kinds the comparison
 * also writes the version numbers into the shared Session().
 */
#include "sync/SyncUpdates.h"

#include "carnet/CommonCarnet.h"
#include "globals/UpdateEntry.h"
#include "globals/FileHelpers.h"
#include "platform/Exception.h"
#include "platform/XmlDepth.h"

#include <QDomDocument>
#include <QDomElement>

#include <optional>

namespace {

// Blanks around the number are dropped: " 12 " gives 12, while "", "1.2" and a value beyond 32
// bits give nothing.
std::optional<qint32> integer(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// An entry must stay one field of the worker's command line and one entry of the updater's list,
// and the updater must take it: one it refuses would be downloaded for nothing.
bool usableEntry(const QString &entry)
{
    // The two separators must occur exactly once in the whole entry, so a url holding "%20" is
    // refused: it brings the count of "%" to 2.
    return entry.count(QLatin1Char('%')) == 1 && entry.count(QLatin1Char('*')) == 1
           && !entry.contains(QLatin1Char(' ')) && !entry.contains(QLatin1Char(','))
           && !entry.contains(QLatin1Char('"')) && UpdaterAcceptsEntry(entry);
}

// Whether the offered item is newer than the installed one; nothing when the element is skipped.
std::optional<bool> isNewer(const QString &name, const QString &offered, const TInstalledVersions &installed)
{
    // With 7 installed, "8" gives true, "7" gives false and "x" gives nothing. The caller treats
    // the last two differently: false can still be queued as waiting, nothing cannot.
    const auto dictionary = [&](qint32 have) -> std::optional<bool> {
        const auto offer = integer(offered);
        if (!offer)
            return std::nullopt;
        return have < *offer;
    };
    if (name == QLatin1String("Country.cod"))
        return dictionary(installed.country);
    if (name == QLatin1String("Currency.cod"))
        return dictionary(installed.currency);
    if (name == QLatin1String("Language.cod"))
        return dictionary(installed.language);
    if (name == QLatin1String("program")) {
        try {
            return CompareVersions(offered.toLatin1(), installed.program.toLatin1()) == 1;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    if (name == QLatin1String("restorator")) {
        // A stored version that is no number skips the item; an empty one is 0.
        const QString stored = installed.restoratorOption.trimmed();
        const auto have = stored.isEmpty() ? std::optional<qint32>(0) : integer(stored);
        if (!have)
            return std::nullopt;
        // Reached only with a readable stored version; otherwise both Session() fields keep their
        // earlier values. An unreadable offer counts as 0.
        Session().RestoratorOldVersion = *have;
        Session().RestoratorNewVersion = integer(offered).value_or(0);
        return Session().RestoratorOldVersion < Session().RestoratorNewVersion;
    }
    if (name == QLatin1String("support")) {
        // Here an unreadable stored version counts as 0 instead of skipping the item, so any
        // positive offer is newer.
        Session().SupportOldVersion = integer(installed.supportOption).value_or(0);
        Session().SupportNewVersion = integer(offered).value_or(0);
        return Session().SupportOldVersion < Session().SupportNewVersion;
    }
    return std::nullopt;
}

} // namespace

TUpdateList BuildUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed)
{
    const QDomDocument document = platform::parseXml(versionXml, QStringLiteral("version.xml"));
    TUpdateList list;
    const QDomElement versions = document.documentElement().firstChildElement(QStringLiteral("versions"));
    if (versions.isNull())
        return list;
    list.hasVersions = true;
    for (QDomElement e = versions.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("version"))
            continue;
        const QString name = e.attribute(QStringLiteral("name"));
        if (!e.hasAttribute(QStringLiteral("name")) || !e.hasAttribute(QStringLiteral("url"))
            || !e.hasAttribute(QStringLiteral("version")))
            continue;
        const QString version = e.attribute(QStringLiteral("version"));
        const std::optional<bool> newer = isNewer(name, version, installed);
        if (!newer)
            continue;
        const QString entry = name + QLatin1Char('%') + e.attribute(QStringLiteral("url")) + QLatin1Char('*') + version;
        // The match is on the whole text: a waiting entry whose url or version has since changed
        // in the document no longer counts.
        if (!*newer && !installed.waiting.contains(entry))
            continue;
        if (usableEntry(entry))
            list.entries.append(entry);
        else
            list.skipped.append(entry);
    }
    return list;
}
