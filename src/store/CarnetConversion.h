#pragma once
// The conversion of an old carnet database (version 0 or 1) in its working copy: the carnets are
// copied batch by batch into a table of the current layout, which then takes the old table's
// place together with the version. The caller opens and replaces the files and says how an old
// row becomes a new one.
#include <QString>

#include <functional>

class QSqlRecord;

namespace platform {
class Params;
class SqlConnection;
} // namespace platform

namespace store {

// Ids a copy transaction takes, and how often a failed batch is tried in all.
constexpr int kCopyBatchSize = 200;
constexpr int kCopyBatchAttempts = 3;

// Makes the empty table of the current layout the carnets are copied into (dropping one a failed
// conversion left). Raises on failure.
void CreateCopyTable(platform::SqlConnection &db);
// The carnet insert statement (CarnetStore's, same parameters) aimed at the copy table.
QString InsertCopiedCarnetSql();

struct CarnetIdRange
{
    qint64 min = 0;
    qint64 max = 0;
};
// The least and the greatest id in Ccod; 0 for an empty table. Raises on failure.
CarnetIdRange CarnetIds(platform::SqlConnection &db);

struct CarnetCopy
{
    QString insertSql;                  // the insert into the copy table
    platform::Params *params = nullptr; // its parameters, set anew for every row
    // Sets the parameters from one old row.
    std::function<void(platform::Params &params, const QSqlRecord &row)> fill;
    // After each batch: how far the copy is, in thousandths of the greatest id (can pass 1000).
    std::function<void(qint32 position)> progress;
    // A batch failed with this error; the connection is closed next.
    std::function<void(const QString &error)> failed;
    // Before the failed batch is tried again on the reopened connection.
    std::function<void()> retryPause;
};
// Copies the carnets with ids in range, one transaction per batch of ids. A batch that fails is
// reported and tried again on a fresh connection. False when a batch failed every try: the
// connection is then closed.
bool CopyCarnets(platform::SqlConnection &db, const CarnetIdRange &range, const CarnetCopy &copy);

// The new Ccod with the copied rows, version 2 and the clean-up, in one transaction. Raises on
// failure, the database then as it was.
void PutCopiedCarnetsInPlace(platform::SqlConnection &db);

} // namespace store
