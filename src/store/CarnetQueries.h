#pragma once
// The read-only questions the views ask of the carnet tables: the goods descriptions of a carnet,
// the earliest days of the search's date ranges, the carnets in a range of serials, and the
// carnets out (issued or overdue) the warning view counts and lists. A user given limits the
// answer to the carnets that user issued.
#include "platform/QueryParams.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace platform {
class SqlConnection;
}

namespace store {

// The goods descriptions (rcf2Goods) of the carnet bound as :id, for a query prepared once and run
// for many carnets.
extern const QString kGoodsDescriptionsSql;

// The earliest validity end (GEndDate) and issue day (IStartDate) of all carnets; invalid or null
// when there is none. Raise on a database failure.
QVariant EarliestEndDay(platform::SqlConnection &db);
QVariant EarliestIssueDay(platform::SqlConnection &db);

// The earliest issue day of the carnets that are no project (the office's first paper); invalid
// or null when there is none. Raises on a database failure.
QVariant EarliestPaperDay(const platform::SqlConnection &db);
// The latest and the earliest day of a change (LastDate) of all carnets: the next upload starts
// from the latest, the server's cleaning is judged by the earliest. Invalid or null when there is
// none. Raise on a database failure.
QVariant LatestChangeDay(const platform::SqlConnection &db);
QVariant EarliestChangeDay(const platform::SqlConnection &db);

// How many carnets the table holds, and how many of them are no project. Raise on a database
// failure.
int CountCarnets(const platform::SqlConnection &db);
int CountCarnetsNotProjects(const platform::SqlConnection &db);

// The full number of the carnet of that two-digit year with the lowest serial in low..high,
// whatever its status; nothing when the range is free. Raises on a database failure.
std::optional<QString> FirstCarnetInRange(platform::SqlConnection &db, int year, qint64 low, qint64 high);

// How many carnets are out (issued or overdue), or overdue. Raise on a database failure.
int CountCarnetsOut(platform::SqlConnection &db, const std::optional<QString> &user);
int CountCarnetsOverdue(platform::SqlConnection &db, const std::optional<QString> &user);

// The list of the carnets out (number, end, holder, representative) in the table's order, only
// those ending before endsBefore when it is above 0; the values to bind go to params.
QString CarnetsOutListSql(qint64 endsBefore, const std::optional<QString> &user, platform::Params &params);

} // namespace store
