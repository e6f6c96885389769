#pragma once
// The writes of a packet's import into a working copy of the database: the carnet and goods
// inserts (the main program's own statements) prepared once per run, and a savepoint around each
// carnet so that one that fails leaves nothing of itself while the run goes on. Everything runs
// inside the caller's transaction; each step raises platform::EDatabaseError on failure.
#include "platform/QueryParams.h"

#include <QSqlQuery>

namespace platform {
class SqlConnection;
}

namespace store {

class CarnetImport
{
public:
    explicit CarnetImport(const platform::SqlConnection &connection);

    // Opens the savepoint of the next carnet.
    void beginCarnet();
    // The carnet's row (the parameters of kInsertCarnetSql) and each of its goods rows (those of
    // kInsertGoodsSql).
    void insertCarnet(const platform::Params &carnet);
    void insertGoods(const platform::Params &goods);
    // Keeps what the carnet wrote.
    void keepCarnet();
    // Takes back what the carnet wrote.
    void undoCarnet();

private:
    void runSavepoint(const QString &sql);

    QSqlQuery carnet_;
    QSqlQuery goods_;
    QSqlQuery savepoint_;
};

} // namespace store
