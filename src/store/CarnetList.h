#pragma once
// The register's list: the carnets a CarnetListQuery selects, and the goods of the current carnet,
// as the two datasets the register's grids show. The current carnet is offered typed; the goods
// follow it. Watching the repository, the list reads itself again after every change: on the
// carnet just saved, else on the carnet it stood on.
#include "platform/SqlDataSet.h"
#include "store/Carnet.h"
#include "store/CarnetListQuery.h"

#include <QObject>
#include <QString>

#include <optional>

namespace platform {
class SqlConnection;
}

namespace store {

class CarnetRepository;

class CarnetList : public QObject
{
    Q_OBJECT
public:
    // The connection stays the caller's and must outlive the list.
    explicit CarnetList(platform::SqlConnection &db, QObject *parent = nullptr);

    // The datasets the grids show (and the print and the search's Word export read).
    platform::SqlDataSet &carnets() { return carnets_; }
    platform::SqlDataSet &goods() { return goods_; }

    const CarnetListQuery &query() const { return query_; }
    // Takes the query; an open list is read again on its first row.
    void setQuery(const CarnetListQuery &query);

    // Reads the list on its first row (the goods of that carnet with it). Raises on a database
    // failure; the list is closed then.
    void open();
    // Lets go of both (before the database file is closed or copied).
    void close();
    bool isOpen() const { return carnets_.isActive(); }
    bool goodsOpen() const { return goods_.isActive(); }
    bool isEmpty() const { return !isOpen() || carnets_.isEmpty(); }

    // The list stands on a carnet.
    bool hasCurrent() const { return !isEmpty() && carnets_.row() >= 0; }
    // The current carnet's id, 0 when the list is closed or empty.
    qint64 currentId() const;
    // The current carnet as its row stands in the list; nothing when there is none.
    std::optional<Carnet> current() const;
    // Stands on the carnet of that id; false (the current carnet stays) when the list lacks it.
    bool locate(qint64 id);
    // Reads the list again and stands on the carnet of that id, else on the first row.
    void reload(std::optional<qint64> id);
    // Reads the list again standing on the current carnet (the first row when it is gone).
    void refresh() { reload(currentId() ? std::optional<qint64>(currentId()) : std::nullopt); }

    // Every carnet found again: the search's marks go (only the rows a search marked are
    // written), in one transaction. Raises on failure.
    void resetSearchMarks();

    // Follows the repository's changes: the list is read again once per change (on listChanged,
    // which every change ends with), standing on a carnet just saved, else keeping the current
    // one. A failed read is told by readFailed.
    void watch(CarnetRepository &repository);

signals:
    // The current carnet (or that there is none) changed; the goods follow it already.
    void currentChanged();
    // The goods or a watched change could not be read.
    void readFailed(const QString &message);

private:
    void followCurrent();
    void guarded(const std::function<void()> &work);

    platform::SqlConnection &db_;
    platform::SqlDataSet carnets_;
    platform::SqlDataSet goods_;
    CarnetListQuery query_;
    // The carnet a save announced, to stand on when the list is read again.
    std::optional<qint64> saved_;
};

// Marks every carnet as found again, writing only the rows a search marked.
extern const QString kResetSearchMarksSql;

// How many rows the list's statement (CarnetList::carnets().statement() with its parameters)
// gives on that connection, for a reader on another thread. Raises on a database failure.
qint64 CountListRows(const platform::SqlConnection &db, const QString &listSql, const platform::Params &params);

} // namespace store
