/*
 * Holds the rows of a SELECT in memory and adds further pages on request. read() and readByKeys()
 * both fill the model inside refill(), which wraps the work in a model reset. After readByKeys()
 * has found more than one page, the first fetchMore() loads the remaining keys through readKeys(),
 * and each successful call reads the next stretch of them through readPage(). nextKey_ marks how
 * far the keys are used up, and a null connection_ means there is nothing more to fetch.
 */
#include "platform/SqlRowsModel.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace platform {

namespace {

// Passing fewer columns than the query has leaves out the trailing ones, which is how the key
// column is kept out of the rows.
QVector<QVariant> valuesOf(const QSqlQuery &query, int columns)
{
    QVector<QVariant> values;
    values.reserve(columns);
    for (int column = 0; column < columns; ++column)
        values.append(query.value(column));
    return values;
}

// Every row read; the statement is finished, so it holds no lock afterwards.
void finish(QSqlQuery &query, const QString &sql)
{
    // next() returns false at the end of the rows and on an error alike, so the error has to be
    // checked after the loop. When the driver gives no text, the statement itself becomes the
    // message.
    if (query.lastError().isValid())
        throw EDatabaseError(query.lastError().text().trimmed().isEmpty() ? sql : query.lastError().text());
    query.finish();
}

} // namespace

SqlRowsModel::SqlRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

void SqlRowsModel::refill(const std::function<void()> &fill)
{
    beginResetModel();
    // The destructor ends the reset on success and on an exception alike. The catch block below
    // runs before it, so views told of the end of a failed reset find an empty model.
    const struct Reset
    {
        SqlRowsModel *model;
        ~Reset() { model->endResetModel(); }
    } reset{this};
    forget();
    try {
        fill();
    } catch (...) {
        forget();
        throw;
    }
}

void SqlRowsModel::read(const SqlConnection &connection, const QString &select, const Params &params)
{
    refill([&] {
        QSqlQuery query = connection.exec(select, params);
        // Taken before any row is read, so an empty result still has its columns. connection_
        // stays null on this route, which makes canFetchMore() false.
        fields_ = query.record();
        fields_.clearValues();
        while (query.next())
            rows_.append(valuesOf(query, fields_.count()));
        finish(query, select);
    });
}

void SqlRowsModel::readByKeys(const SqlConnection &connection, const QString &firstSql, const QString &keysSql,
                              const QString &pageSql, const Params &params)
{
    refill([&] {
        // The first page straight from the statement (one row more tells whether there are more);
        // the keys of the rest are read when a view first wants them.
        QSqlQuery query = connection.exec(firstSql, params);
        const QSqlRecord record = query.record();
        const int key = record.count() - 1;
        fields_ = record;
        fields_.remove(key);
        fields_.clearValues();
        bool more = false;
        while (query.next()) {
            // The row after a full page is not stored. Of 300 rows, 257 arrive at most, 256 are
            // kept and the last one only sets the flag.
            if (rows_.size() == kPage) {
                more = true;
                break;
            }
            shown_.insert(query.value(key).toLongLong());
            rows_.append(valuesOf(query, key));
        }
        finish(query, firstSql);
        if (!more)
            return;
        // Only the address is kept, so the connection must outlive this model's reading, until
        // clear() or the next read. These fields are set after the first page has been read
        // without error.
        connection_ = &connection;
        keysSql_ = keysSql;
        pageSql_ = pageSql;
        params_ = params;
        keysPending_ = true;
    });
}

void SqlRowsModel::readKeys()
{
    // The keys come from the start of the list again. Leaving out those shown, by id and not by
    // position, avoids repeating or skipping a row when others were deleted since the first page;
    // with 300 unchanged rows, 44 keys remain.
    QSqlQuery query = connection_->exec(keysSql_, params_);
    while (query.next()) {
        const qint64 key = query.value(0).toLongLong();
        if (!shown_.contains(key))
            keys_.append(key);
    }
    finish(query, keysSql_);
    shown_.clear();
    keysPending_ = false;
    nextKey_ = 0;
}

QVector<QVector<QVariant>> SqlRowsModel::readPage(qint64 from, qint64 to)
{
    QString sql = pageSql_;
    Params params = params_;
    for (qint64 i = from; i < to; ++i) {
        // Placeholders are numbered from 0 within each page: for keys 256 to 511, key 256 is bound
        // as pelmaro_key_0. They join the statement's own parameters, which pageSql_ may still use
        // for its condition.
        const QString name = QStringLiteral("pelmaro_key_%1").arg(i - from);
        if (i > from)
            sql += QLatin1Char(',');
        sql += QLatin1Char(':') + name;
        params.add(name, ParamType::Integer).setAsInteger(keys_.at(i));
    }
    sql += QLatin1Char(')');
    QSqlQuery query = connection_->exec(sql, params);
    const int key = query.record().count() - 1;
    QHash<qint64, QVector<QVariant>> found;
    while (query.next())
        found.insert(query.value(key).toLongLong(), valuesOf(query, key));
    finish(query, sql);
    // Moved on only after the page was read without error, and even when no row came back, so that
    // reading always advances.
    nextKey_ = to;
    QVector<QVector<QVariant>> page;
    page.reserve(found.size());
    // An IN list does not fix the order of its rows, so they are put back in the order of the keys
    // here.
    for (qint64 i = from; i < to; ++i) {
        auto it = found.find(keys_.at(i));
        if (it != found.end())
            page.append(std::move(it.value()));
    }
    return page;
}

void SqlRowsModel::forget()
{
    // No signal is sent from here, so the caller must have begun a model reset.
    connection_ = nullptr;
    keysSql_.clear();
    pageSql_.clear();
    params_.clear();
    shown_.clear();
    keysPending_ = false;
    fields_ = QSqlRecord();
    keys_.clear();
    nextKey_ = 0;
    rows_.clear();
}

void SqlRowsModel::clear()
{
    beginResetModel();
    forget();
    endResetModel();
}

QSqlRecord SqlRowsModel::record(int row) const
{
    // A row not fetched yet gives the bare fields; nothing is read from the file here.
    QSqlRecord rec = fields_;
    if (row < 0 || row >= rows_.size())
        return rec;
    const QVector<QVariant> &values = rows_.at(row);
    for (int column = 0; column < values.size(); ++column)
        rec.setValue(column, values.at(column));
    return rec;
}

QVariant SqlRowsModel::value(int row, int column) const
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_.at(row).size())
        return QVariant();
    return rows_.at(row).at(column);
}

int SqlRowsModel::rowCount(const QModelIndex &parent) const
{
    // The number of rows fetched so far, not the length of the whole list.
    return parent.isValid() ? 0 : int(rows_.size());
}

int SqlRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fields_.count();
}

QVariant SqlRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return value(index.row(), index.column());
}

QVariant SqlRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fields_.count())
        return fields_.fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SqlRowsModel::canFetchMore(const QModelIndex &parent) const
{
    // While the keys are pending their number is unknown, but readByKeys() has already seen a
    // further row.
    return !parent.isValid() && connection_ && (keysPending_ || nextKey_ < keys_.size());
}

void SqlRowsModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QVector<QVector<QVariant>> page;
    try {
        if (keysPending_)
            readKeys();
        // The last page may be short: 444 remaining keys are read as 256 and then 188.
        page = readPage(nextKey_, qMin<qint64>(nextKey_ + kPage, keys_.size()));
    } catch (const std::exception &e) {
        // Marking the keys as used up makes canFetchMore() false, so views and loops waiting for
        // the end do not repeat the failed read. The rows already fetched stay.
        keysPending_ = false;
        nextKey_ = keys_.size();
        emit readFailed(errorMessage(e));
        return;
    }
    // An empty range must not be announced to views. nextKey_ has moved past these keys, so a
    // later call goes on with the next page.
    if (page.isEmpty())
        return;
    const int before = int(rows_.size());
    // The page is read before the insertion is announced, because its size must be known and a
    // failed read must not leave an insertion half done.
    beginInsertRows(QModelIndex(), before, before + int(page.size()) - 1);
    rows_.append(std::move(page));
    endInsertRows();
}

} // namespace platform
