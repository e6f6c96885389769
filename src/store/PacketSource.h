#pragma once
// The carnets of an upload packet and their goods, read straight from the database file through
// the SQLite library: a read-only connection of its own beside the program's Qt connection (so
// it works from whichever thread builds the packet) and two statements prepared once for the run.
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
class SqlConnection;
}

class TPacketSource
{
public:
    // carnetSql selects the carnets; a ":day" in it is bound to day. Raises
    // platform::EDatabaseError when the file cannot be opened or a statement not prepared.
    TPacketSource(const platform::SqlConnection &connection, const QString &carnetSql,
                  std::optional<qint64> day = std::nullopt);
    ~TPacketSource();
    TPacketSource(const TPacketSource &) = delete;
    TPacketSource &operator=(const TPacketSource &) = delete;

    // Steps to the next carnet; false after the last. Raises platform::EDatabaseError.
    bool next();
    sqlite3_stmt *carnet() const { return carnets_; }

    // Runs the goods statement for the carnet id; nextGoods() steps through its rows.
    void selectGoods(qint64 carnetId);
    bool nextGoods();
    sqlite3_stmt *goods() const { return goods_; }

    // The index of a column of the carnet or the goods statement; -1 when there is none.
    static int columnIndex(sqlite3_stmt *statement, const char *name);

private:
    bool step(sqlite3_stmt *statement);
    void release();
    [[noreturn]] void fail() const;

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *carnets_ = nullptr;
    sqlite3_stmt *goods_ = nullptr;
};
