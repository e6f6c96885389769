/*
 * Builds the SQL of a list query from its SELECT, filter and ORDER BY, has an SqlRowsModel run it,
 * and keeps a cursor over the rows fetched so far. open() takes one of two routes: the three
 * statements of pageStatements() for reading by pages, or the single one of effectiveSql(), both
 * with the parameters of statementParams(). Cursor moves go through moveTo(), which fetches as far
 * as needed, clamps the row, sets the bof and eof flags and emits afterScroll. A changed SQL text,
 * filter or parameter leaves the rows already read as they are until the next open().
 */
#include "platform/SqlDataSet.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace platform {

SqlDataSet::SqlDataSet(SqlConnection *connection, QObject *parent)
    : QObject(parent), connection_(connection), model_(new SqlRowsModel(this))
{
    connect(model_, &SqlRowsModel::readFailed, this, &SqlDataSet::readFailed);
}

SqlDataSet::~SqlDataSet() = default;

void SqlDataSet::setFilter(const QString &fieldName, const QVariant &value)
{
    // A field name cannot be bound as a value can and goes into the SQL text itself, so its form
    // is checked first. CARNET_NO passes; "A B" or "1A" raises, and the previous filter stays in
    // place.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!fieldName.isEmpty() && !identifier.match(fieldName).hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid filter field '%1'").arg(fieldName));
    filterField_ = fieldName;
    filterValue_ = fieldName.isEmpty() ? QVariant() : value;
}

QString SqlDataSet::filterText() const
{
    if (filterField_.isEmpty())
        return QString();
    QString v = filterValue_.toString();
    // Field NAME with the value O'Neil gives NAME='O''Neil'. The statements built here bind the
    // value instead of using this text.
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return filterField_ + QStringLiteral("='") + v + QLatin1Char('\'');
}

void SqlDataSet::splitOrder(QString &head, QString &tail) const
{
    static const QRegularExpression orderBy(QStringLiteral("\\s+order\\s+by\\s"),
                                            QRegularExpression::CaseInsensitiveOption);
    head = sql_.trimmed();
    tail.clear();
    if (head.endsWith(QLatin1Char(';')))
        head.chop(1);
    // The last match is the split point. The pattern includes the blanks before the words, so the
    // tail can be appended to other text directly: "select a from t order by a" gives "select a
    // from t" and " order by a".
    const auto matches = orderBy.globalMatch(head);
    qsizetype at = -1;
    for (auto it = matches; it.hasNext();)
        at = it.next().capturedStart();
    if (at >= 0) {
        tail = head.mid(at);
        head = head.left(at);
    }
}

void SqlDataSet::pageStatements(QString &first, QString &keys, QString &page) const
{
    static const QRegularExpression form(QStringLiteral("^\\s*select\\s+(.+?)\\s+from\\s+(.+?)(?:\\s+where\\s+(.+))?$"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    QString head, tail;
    splitOrder(head, tail);
    const QRegularExpressionMatch match = form.match(head);
    if (!match.hasMatch())
        throw EDatabaseError(QStringLiteral("The statement cannot be read by pages: ") + sql_);
    const QString table = match.captured(2);
    QStringList conditions;
    // The brackets keep an OR inside the statement's own condition: "x = 1 or y = 2" plus a filter
    // must become (x = 1 or y = 2) AND the filter, or rows with x = 1 would pass unfiltered.
    if (!match.captured(3).isEmpty())
        conditions.append(QLatin1Char('(') + match.captured(3) + QLatin1Char(')'));
    if (!filterField_.isEmpty())
        conditions.append(QLatin1Char('"') + filterField_ + QStringLiteral("\" = :pelmaro_filter_value"));
    const QString where = conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // With pages of 256 rows the limit is 257; the extra row only tells readByKeys() that more
    // follow. The rowid must be the last column, where the model looks for the key.
    first = QStringLiteral("SELECT ") + match.captured(1) + QStringLiteral(", rowid FROM ") + table + where + tail
            + QStringLiteral(" LIMIT %1").arg(SqlRowsModel::kPage + 1);
    keys = QStringLiteral("SELECT rowid FROM ") + table + where + tail;
    // The list is left open: SqlRowsModel::readPage() appends the key placeholders and the closing
    // bracket. It needs no ORDER BY, because readPage() arranges the rows by the order of the
    // keys.
    page = QStringLiteral("SELECT ") + match.captured(1) + QStringLiteral(", rowid FROM ") + table
           + (where.isEmpty() ? QStringLiteral(" WHERE ") : where + QStringLiteral(" AND ")) + QStringLiteral("rowid IN (");
}

QString SqlDataSet::effectiveSql() const
{
    if (filterField_.isEmpty())
        return sql_;
    // "select ... order by x" becomes "SELECT * FROM (select ...) WHERE f = :v order by x".
    QString head, tail;
    // The ORDER BY has to move outside, since the order of a subquery does not bind the SELECT
    // around it. The columns it names must therefore be visible in the inner select's result.
    splitOrder(head, tail);
    return QStringLiteral("SELECT * FROM (") + head + QStringLiteral(") WHERE \"") + filterField_
           + QStringLiteral("\" = :pelmaro_filter_value") + tail;
}

Params SqlDataSet::statementParams() const
{
    // A copy is extended, so the filter's parameter does not stay behind in params_. Its name must
    // match the placeholder in effectiveSql() and pageStatements().
    Params params = params_;
    if (!filterField_.isEmpty())
        params.add(QStringLiteral("pelmaro_filter_value")).setValue(filterValue_);
    return params;
}

void SqlDataSet::open()
{
    close();
    if (byPages_) {
        QString first, keys, page;
        pageStatements(first, keys, page);
        model_->readByKeys(*connection_, first, keys, page, statementParams());
    } else {
        model_->read(*connection_, effectiveSql(), statementParams());
    }
    // Set only once the read has succeeded, and before moveTo(), which does nothing while
    // inactive. Forcing the move emits afterScroll even for an empty result, where the row stays
    // -1.
    active_ = true;
    moveTo(0, true);
}

void SqlDataSet::close()
{
    // active_ drops before the model is cleared, so a slot run by the model reset already gets no
    // value from value(). Closing a closed dataset emits nothing.
    const bool wasActive = active_;
    active_ = false;
    model_->clear();
    row_ = -1;
    eof_ = bof_ = true;
    if (wasActive)
        emit afterScroll();
}

void SqlDataSet::refresh()
{
    // Saved first because close() sets the row to -1. If row 300 was current and 200 rows come
    // back, setRow() lands on row 199.
    const int keep = row_;
    close();
    open();
    if (keep > 0)
        setRow(keep);
}

bool SqlDataSet::isEmpty() const
{
    return !active_ || model_->rowCount() == 0;
}

int SqlDataSet::recordCount()
{
    if (!active_)
        return 0;
    // The loop tests canFetchMore() and not the growth of the row count, since a page whose rows
    // are gone adds none. A failed page also ends it, and the count then covers the rows read.
    while (model_->canFetchMore())
        model_->fetchMore();
    return model_->rowCount();
}

void SqlDataSet::fetchTo(int row)
{
    while (row >= model_->rowCount() && model_->canFetchMore())
        model_->fetchMore();
}

void SqlDataSet::moveTo(int row, bool force)
{
    if (!active_)
        return;
    fetchTo(row);
    const int count = model_->rowCount();
    // A row out of range is clamped, and -1 is kept for an empty list. Any move onto a row clears
    // eof_, so only next() can set it while there are rows; bof_ is already true on row 0.
    const int target = count == 0 ? -1 : qBound(0, row, count - 1);
    const bool changed = target != row_;
    row_ = target;
    bof_ = row_ <= 0;
    eof_ = count == 0;
    if (changed || force)
        emit afterScroll();
}

void SqlDataSet::setRow(int row)
{
    moveTo(row, false);
}

void SqlDataSet::first()
{
    moveTo(0, false);
}

void SqlDataSet::next()
{
    if (!active_ || row_ < 0)
        return;
    // The following row may lie on a page not yet read: from row 255, this fetches the next page
    // before the end is judged.
    fetchTo(row_ + 1);
    if (row_ + 1 >= model_->rowCount()) {
        eof_ = true;
        return;
    }
    moveTo(row_ + 1, false);
}

void SqlDataSet::prior()
{
    if (!active_ || row_ < 0)
        return;
    if (row_ == 0) {
        bof_ = true;
        return;
    }
    moveTo(row_ - 1, false);
}

void SqlDataSet::last()
{
    if (!active_)
        return;
    // Called for its effect: the remaining pages must be read before the last row is known.
    recordCount();
    moveTo(model_->rowCount() - 1, false);
}

bool SqlDataSet::hasField(const QString &name) const
{
    return model_->record().indexOf(name) >= 0;
}

QSqlRecord SqlDataSet::record() const
{
    // Without a current row an open dataset still gives its field names and types; after close()
    // the record is empty.
    if (!active_ || row_ < 0)
        return model_->record();
    return model_->record(row_);
}

QSqlField SqlDataSet::field(const QString &name) const
{
    return record().field(name);
}

QVariant SqlDataSet::value(const QString &name) const
{
    if (!active_ || row_ < 0)
        return QVariant();
    const QSqlRecord rec = model_->record(row_);
    const int index = rec.indexOf(name);
    if (index < 0 || rec.isNull(index))
        return QVariant();
    return rec.value(index);
}

bool SqlDataSet::locate(const QString &fieldName, const QVariant &value)
{
    if (!active_)
        return false;
    const int column = model_->record().indexOf(fieldName);
    if (column < 0)
        return false;
    // The search starts at row 0, not at the current row, and a miss reads the list to its end.
    for (int r = 0;; ++r) {
        fetchTo(r);
        if (r >= model_->rowCount())
            return false;
        const QVariant v = model_->record(r).value(column);
        const bool wantNull = !value.isValid() || value.isNull();
        // NULL matches only a null or invalid search value. Otherwise equal values or equal texts
        // will do, so the number 5 is found by the text "5".
        const bool match = v.isNull() ? wantNull : !wantNull && (v == value || v.toString() == value.toString());
        if (match) {
            setRow(r);
            return true;
        }
    }
}

} // namespace platform
