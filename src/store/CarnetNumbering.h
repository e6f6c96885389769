#pragma once
// The numbering of carnets and the document check's look-ups: the lowest serial of a
// workstation's range no live carnet of the year carries, the carnet that already carries a full
// number, and the next free id. A spoiled carnet's number counts as free. Every function raises
// the database's error.
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

namespace platform {
class SqlConnection;
}

namespace store {

// The lowest number from lo on that no carnet of the year (two digits) carries within lo..hi;
// hi + 1 when every number of the range is taken. The same number may stand in several rows (the
// server's changes can bring that).
qint64 LowestFreeSerial(platform::SqlConnection &db, qint64 year, qint64 lo, qint64 hi);

// The full number of a live carnet other than ownId (0: none is the caller's own row) that
// carries fullNumber; nothing when none does.
std::optional<QString> CarnetWithNumber(platform::SqlConnection &db, qint64 ownId, const QString &fullNumber);

// Live carnets carrying fullNumber.
qint64 LiveCarnetsWithNumber(platform::SqlConnection &db, const QString &fullNumber);

// The highest carnet id as stored (an invalid or null QVariant for an empty table).
QVariant HighestCarnetId(platform::SqlConnection &db);

// A day column of the carnet (GEndDate or IStartDate) as stored, for a check that it holds a day
// number; an invalid QVariant when there is no such carnet.
QVariant StoredCarnetDay(platform::SqlConnection &db, qint64 id, const QString &column);

} // namespace store
