#pragma once
// The rows of a SELECT for a list that may be long, read page by page without leaving a statement
// open between pages. SQLite keeps a read lock on the file for as long as a statement is unfinished,
// and a writer on any other connection (a search, the worker) waits for that lock to go: a list
// read only as far as a view scrolled would hold every other connection's writes off.
//
// Read by keys, the first page comes from the statement itself; past it the statement's row ids
// are read once, in its order (from the table's indexes alone where they serve the order), and
// each further page reads its rows by id; otherwise every
// row is read at once (lists that stay short, as one carnet's goods). A row gone since its id was
// read is left out; rows added since show at the next read.
#include "platform/QueryParams.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

namespace platform {

class SqlConnection;

class SqlRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPage = 256;

    explicit SqlRowsModel(QObject *parent = nullptr);

    // Reads every row of the statement select. Raises EDatabaseError; the model is empty then.
    void read(const SqlConnection &connection, const QString &select, const Params &params);
    // Reads the first page from firstSql (the statement with its key as the last column, limited to
    // one row more than a page); when there are more rows, the integer keys keysSql gives, in order,
    // are read at the first fetchMore, and pageSql followed by the keys of a page and ")" gives
    // their rows, the key as the last column (left out of the rows). Raises EDatabaseError; the
    // model is empty then.
    void readByKeys(const SqlConnection &connection, const QString &firstSql, const QString &keysSql,
                    const QString &pageSql, const Params &params);
    void clear();

    // The statement's fields (names and types, no values).
    QSqlRecord record() const { return fields_; }
    // The fields with the values of a fetched row.
    QSqlRecord record(int row) const;
    QVariant value(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    // The next page; a failure (the connection closed, the file damaged) ends the reading and is
    // told by readFailed, since a view's fetch has no one to raise to.
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

signals:
    void readFailed(const QString &message);

private:
    // No statement, no rows (the reset is the caller's).
    void forget();
    // A model reset around fill, which reads afresh; on a failure the model stays empty.
    void refill(const std::function<void()> &fill);
    // The keys of the rows after the first page (keysSql), those shown already left out.
    void readKeys();
    // The rows of keys [from, to) in key order (a key whose row is gone gives none).
    QVector<QVector<QVariant>> readPage(qint64 from, qint64 to);

    const SqlConnection *connection_ = nullptr;
    QString keysSql_;
    QString pageSql_;
    Params params_;
    // The keys of the first page until the rest's keys are read.
    QSet<qint64> shown_;
    bool keysPending_ = false;
    QSqlRecord fields_;
    QVector<qint64> keys_;
    qint64 nextKey_ = 0;
    QVector<QVector<QVariant>> rows_;
};

} // namespace platform
