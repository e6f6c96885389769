#pragma once
// The state a clean close leaves beside the database file: its device, inode, size, time and the
// inode's change time, which no program can set back (a write with the old time put back still
// changes it). While the file is still in that state the page-by-page check of the open is
// skipped: it reads the whole file (seconds at a million carnets). The session checks it instead,
// and a close stamps only a file whose check in the session finished clean.
#include <QString>

namespace store {

// Where the stamp of database is kept.
QString ClosedStampPath(const QString &database);

// True when the file is as the last clean close left it. The stamp is used up either way, so a
// session that ends in a crash leaves none.
bool ClosedCleanly(const QString &database);

// Stamps the closed database. The file's time goes a second back first, so that a write in the
// same clock tick as this close still changes the state. Nothing is stamped when a step fails.
void StampClosed(const QString &database);

} // namespace store
