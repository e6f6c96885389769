/*
 * Keeps a small UTF-8 text file under the program folder, one entry a line. Recording reads the
 * whole list back, drops the entries the new one replaces, puts the new one last and rewrites the
 * file.
 */
#include "platform/WaitingUpdates.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace platform {

namespace {

// A few entries of a hundred characters; anything much larger is no list of ours.
constexpr qint64 kListLimit = 64 * 1024;

QString kindOf(const QString &entry)
{
    // "app%1.2" gives "app"; an entry without "%" is its own kind as a whole.
    return entry.section(QLatin1Char('%'), 0, 0);
}

} // namespace

QString WaitingUpdatesFile()
{
    return QStringLiteral("data/update.waiting");
}

QStringList WaitingUpdates(const QString &root)
{
    QFile in(QDir::cleanPath(root) + QLatin1Char('/') + WaitingUpdatesFile());
    if (!in.open(QIODevice::ReadOnly) || in.size() > kListLimit)
        return {};
    const QByteArray text = in.read(kListLimit);
    QStringList entries;
    // Trimming removes the '\r' of a CRLF line end, and the empty piece after the last '\n' is
    // skipped.
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            entries.append(QString::fromUtf8(line.trimmed()));
    return entries;
}

QByteArray WaitingUpdatesText(const QStringList &entries)
{
    QByteArray text;
    for (const QString &entry : entries)
        text += entry.toUtf8() + '\n';
    return text;
}

void RecordWaitingUpdate(const QString &root, const QString &entry)
{
    // A line break inside an entry would be read back as two entries.
    if (entry.isEmpty() || entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
        throw Exception(QStringLiteral("Недопустимая запись обновления: \"%1\"").arg(entry));
    QStringList entries;
    for (const QString &e : WaitingUpdates(root))
        if (kindOf(e) != kindOf(entry))
            entries.append(e);
    entries.append(entry);
    const QByteArray text = WaitingUpdatesText(entries);
    // The text goes to a temporary file that replaces the list only at commit(), so a failed write
    // leaves the old list in place.
    QSaveFile out(QDir::cleanPath(root) + QLatin1Char('/') + WaitingUpdatesFile());
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                            .arg(QDir::toNativeSeparators(out.fileName()), out.errorString()));
}

} // namespace platform
