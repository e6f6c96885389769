#pragma once
// Update archives downloaded but not installed yet.
//
// The worker records the version of a downloaded restorator or support archive at once, and the
// next run compares against it; so until the updater has installed such an archive, its update
// entry also stays in this list (data/update.waiting, one entry a line). A run whose updater was
// never started (the main window refused to close, the program was killed) queues it again.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// The list's file, relative to the program folder.
QString WaitingUpdatesFile();

// The entries in the list of the program folder root; none when there is no list or it cannot be
// read (it is far larger than any list). Never raises.
QStringList WaitingUpdates(const QString &root);

// Adds entry to the list, in place of an entry of the same kind (the text before "%"): a newer
// download of a kind supersedes the older one. Raises platform::Exception when the list cannot be
// written.
void RecordWaitingUpdate(const QString &root, const QString &entry);

// The text of a list of entries, as the file holds it.
QByteArray WaitingUpdatesText(const QStringList &entries);

} // namespace platform
