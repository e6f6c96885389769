/*
 * Splits update queue entries into kind, archive name and version, and decides which of them may
 * be queued or installed. ParseUpdateCommandLine cuts the list at its commas and hands each piece
 * to ParseUpdaterEntry. UpdateEntryRefusal judges a parsed entry, and UpdaterAcceptsEntry puts its
 * own checks on top of that; no state is kept between calls.
 */
#include "globals/UpdateEntry.h"

#include "globals/StringTools.h"
#include "globals/FileHelpers.h"

#include <QStringList>

namespace {

// The dictionary files an update may bring, each under its own name as its kind.
const QStringList kDictionaries = {QStringLiteral("Country.cod"), QStringLiteral("Currency.cod"),
                                   QStringLiteral("Language.cod")};

} // namespace

UpdateKind UpdateEntry::updateKind() const
{
    if (kind == QLatin1String("program"))
        return UpdateKind::Program;
    if (kind == QLatin1String("restorator"))
        return UpdateKind::Restorator;
    if (kind == QLatin1String("support"))
        return UpdateKind::Support;
    // The comparison is case-sensitive, here and above, so "country.cod" ends as Unknown.
    if (kDictionaries.contains(kind))
        return UpdateKind::Dictionary;
    return UpdateKind::Unknown;
}

UpdateEntry ParseUpdaterEntry(const QString &entry)
{
    const QString percent = QStringLiteral("%");
    const QString star = QStringLiteral("*");
    UpdateEntry e;
    e.text = entry;
    e.kind = BeforeNthW(percent, entry, 1, 0, true);
    // For "support%x/y/a.zip*1.2" the part after the last slash is "a.zip*1.2", which the cut at
    // the star leaves as "a.zip".
    e.archiveName = BeforeNthW(star, AfterNthW(QStringLiteral("/"), entry, 0, 0, true), 1, 0, true);
    e.version = AfterNthW(star, entry, 1, 0, true);
    return e;
}

QList<UpdateEntry> ParseUpdateCommandLine(const QString &commandLine)
{
    const QString comma = QStringLiteral(",");
    const int count = int(commandLine.count(QLatin1Char(','))) + 1;
    QList<UpdateEntry> entries;
    // "a,,b" holds two commas and so gives three entries: "a", "b" and an empty one at the end.
    for (int k = 1; k <= count; ++k)
        entries.append(ParseUpdaterEntry(WordNW(commandLine, comma, k)));
    return entries;
}

QString UpdateEntryRefusal(const UpdateEntry &entry)
{
    if (entry.text.isEmpty())
        return QString();
    switch (entry.updateKind()) {
    case UpdateKind::Program:
    case UpdateKind::Restorator:
    case UpdateKind::Support:
        return QString();
    case UpdateKind::Dictionary:
        // Only the dictionary of the kind, under its own name: nothing else of data/ can be replaced.
        if (entry.archiveName == entry.kind)
            return QString();
        return QStringLiteral("Недопустимое имя файла обновления: \"%1\"").arg(entry.text);
    case UpdateKind::Unknown:
        break;
    }
    return QStringLiteral("Неизвестный вид обновления: \"%1\"").arg(entry.text);
}

bool UpdaterAcceptsEntry(const QString &text)
{
    const UpdateEntry entry = ParseUpdaterEntry(text);
    // An empty text must be turned away here, because UpdateEntryRefusal lets it pass.
    return !text.isEmpty() && UpdateEntryRefusal(entry).isEmpty() && IsPlainFileName(entry.archiveName);
}
