#pragma once
// The carnet rows of the database: the insert statements of Ccod and Gcod that the editor and
// the exchange worker both write with, the editor's save, and the status changes of the register
// (issue, return, spoil) and the deletion of a project. Each change runs in a transaction of its
// own and picks its row by id and by the status the row must still have, so a list that went
// stale cannot change a row someone else changed meanwhile. Messages and events stay with the
// callers.
#include "platform/QueryParams.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {
class SqlConnection;
}

namespace store {

// The insert of one Ccod row: every column bound by its own name except pFilter, which is 'TRUE'.
extern const QString kInsertCarnetSql;
// The insert of one Gcod row: idC, Intf1Num, f1Num, rcf2Goods, f3Count, f4Weight, f5Value,
// f6Country.
extern const QString kInsertGoodsSql;
// The goods rows of the carnet bound as :id, in the table's order.
extern const QString kGoodsOfCarnetSql;
// The parameters of those inserts, typed and unset, in column order.
platform::Params CarnetInsertParams();
platform::Params GoodsInsertParams();

// A Ccod column other than the search mark pFilter. Names are compared exactly, so a name that
// passes can be written into a statement.
bool IsCarnetListColumn(const QString &name);

// Runs the inserts on the connection, inside the caller's transaction. Raise on failure.
void InsertCarnet(platform::SqlConnection &db, const platform::Params &carnet);
void InsertGoods(platform::SqlConnection &db, const platform::Params &goods);

// The editor's save in one transaction: the project of id replacedId (when given) goes with its
// goods, insertGoods writes the new goods rows, then the carnet row is inserted. A replaced id of
// 0, more than one project row or any other row of that id refuses the save. Raises
// platform::Exception; nothing is written then.
void SaveCarnet(platform::SqlConnection &db, std::optional<qint64> replacedId, const platform::Params &carnet,
                const std::function<void()> &insertGoods);

// Deletes the project of that id with its goods. Raises platform::Exception, deleting nothing,
// when no project has that id.
void DeleteProject(platform::SqlConnection &db, qint64 id);

// Issues the project of that id: issued by user, xoqn the chamber's number, created the day.
// Raises platform::Exception, changing nothing, when no project has that id.
void IssueCarnet(platform::SqlConnection &db, qint64 id, const QString &user, qint32 lastDate, const QString &xoqn,
                 qint64 created);

// Returns the issued or overdue carnet of that id, taken back by user on day modified. Raises
// platform::Exception, changing nothing, when no such carnet has that id.
void ReturnCarnet(platform::SqlConnection &db, qint64 id, const QString &user, qint32 lastDate, qint64 modified);

// The statement of the spoil, for the caller's failure event.
extern const QString kSpoilCarnetSql;
// Spoils the issued carnet of that id on that day. Raises platform::Exception, changing nothing,
// when no issued carnet has that id.
void SpoilCarnet(platform::SqlConnection &db, qint64 id, qint64 day);

// The start's overdue pass: every issued carnet whose validity ended before today becomes
// overdue, only those user issued when a user is given; one statement writes only the rows that
// turn, in a transaction of its own. Returns how many turned; raises on failure.
int MarkOverdueCarnets(platform::SqlConnection &db, qint64 today, const std::optional<QString> &user);
// Its statement, for the caller's failure event.
QString MarkOverdueCarnetsSql(bool forUser);

} // namespace store
