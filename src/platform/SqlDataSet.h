#pragma once
// A SELECT over an SqlConnection with a current row, for lists that may be long: read by pages,
// rows are fetched a page at a time (a list of 100 000 carnets opens without reading every row)
// and no statement stays open between pages (SqlRowsModel); a view shows model(), and code reads
// the current row's fields by name. It stands where the data module's list queries
// (the carnet list, the goods of the current carnet) were query components.
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "platform/SqlRowsModel.h"

#include <QObject>
#include <QSqlField>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace platform {

class SqlDataSet : public QObject
{
    Q_OBJECT
public:
    explicit SqlDataSet(SqlConnection *connection, QObject *parent = nullptr);
    ~SqlDataSet() override;

    void setSql(const QString &sql) { sql_ = sql; }
    // Read by pages, the rows are read a page at a time as they are needed, by the table's row ids
    // (the statement then has the form "select <columns> from <table> [where <condition>]
    // [order by ...]"); otherwise (the default) every row is read at open().
    void setReadByPages(bool byPages) { byPages_ = byPages; }
    const QString &sql() const { return sql_; }
    // Bound as ":name" when the statement runs.
    Params &params() { return params_; }
    const Params &params() const { return params_; }

    // A filter keeps only the rows whose field equals the value (bound, so no character of the
    // value can change the condition). It takes effect at the next open(); the statement's own
    // ORDER BY is kept. An empty field name switches filtering off.
    void setFilter(const QString &fieldName, const QVariant &value);
    const QString &filterField() const { return filterField_; }
    const QVariant &filterValue() const { return filterValue_; }
    // A text naming the filter (field='value', quotes doubled), empty without a filter; callers
    // compare it to see whether the filter they want is in place.
    QString filterText() const;

    // The statement as open() runs it (the filter applied) and its parameters: the same rows read
    // elsewhere, as on another thread's connection.
    QString statement() const { return effectiveSql(); }
    Params statementParams() const;

    // Runs the statement and stands on the first row (eof() when there is none). Raises
    // EDatabaseError with the statement's error; the dataset is closed then.
    void open();
    void close();
    bool isActive() const { return active_; }
    // Runs the statement again and stands on the row of the same number (or the last one).
    void refresh();

    // The rows for a view; more are fetched as the view scrolls (canFetchMore/fetchMore).
    SqlRowsModel *model() const { return model_; }
    bool isEmpty() const;
    // Every row is fetched to count them.
    int recordCount();

    // 0-based current row; -1 when closed or empty.
    int row() const { return row_; }
    // Moves to the row (fetching up to it); a row past the end moves to the last row. Emits
    // afterScroll when the row changes.
    void setRow(int row);
    void first();
    void next(); // past the last row: eof() becomes true and the row stays
    void prior();
    void last();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }

    bool hasField(const QString &name) const;
    // The current row's value; an invalid QVariant for NULL, no row or an unknown field.
    QVariant value(const QString &name) const;
    QSqlField field(const QString &name) const;
    QSqlRecord record() const;

    // Moves to the first row whose field equals the value (texts compared as they stand), fetching
    // further rows as needed. Without a match the current row stays and the result is false.
    bool locate(const QString &fieldName, const QVariant &value);

    // A free integer the owner may use (the carnet list carries the chosen serial number here).
    int Tag = 0;

signals:
    // The current row changed (also after open, refresh and close).
    void afterScroll();
    // A page of rows could not be read as a view scrolled; the list ends at the rows read.
    void readFailed(const QString &message);

private:
    void fetchTo(int row);
    void moveTo(int row, bool force);

    SqlConnection *connection_;
    SqlRowsModel *model_;
    QString effectiveSql() const;
    // The statement split before its last ORDER BY (the tail empty without one).
    void splitOrder(QString &head, QString &tail) const;
    // The statements of a read by pages: the first page, the row ids in the statement's order, and
    // the rows of the ids that follow it (SqlRowsModel::readByKeys). Raises EDatabaseError for a
    // statement of another form.
    void pageStatements(QString &first, QString &keys, QString &page) const;

    QString sql_;
    bool byPages_ = false;
    Params params_;
    QString filterField_;
    QVariant filterValue_;
    bool active_ = false;
    int row_ = -1;
    bool eof_ = true;
    bool bof_ = true;
};

} // namespace platform
