/*
 * Tests carnet rows against the search criteria and records the outcome in pFilter, which the list
 * and the counts then read. MarkSearchResult narrows the rows by date and list filter in SQL,
 * passes each remaining row to SearchMatches, collects the matching ids in a temporary table and
 * sets 'FALSE' on the filtered rows whose id is not there. The date test exists twice, in SQL and
 * in the matcher, and both must agree on the bounds and on NULL.
 */
#include "store/CarnetSearch.h"

#include "globals/StringTools.h"
#include "globals/DayNumbers.h"
#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "store/CarnetQueries.h"
#include "store/CarnetStatus.h"
#include "store/CarnetStore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace store {

namespace {

// Line ends of memo texts and of rich-text plain texts compared alike.
QString sameLineEnds(QString text)
{
    // The pair goes first: replacing single carriage returns before it would turn one "\r\n" into
    // two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The criterion text occurs in the value, without regard to case.
bool contains(const QString &value, const QString &text)
{
    return MatchMaskW(QLatin1Char('*') + sameLineEnds(text) + QLatin1Char('*'), sameLineEnds(value), false);
}

QString plainTextOf(const QSqlRecord &record, const QString &field, const PlainTextOf &plainText)
{
    const QVariant value = record.value(field);
    if (value.isNull())
        return QString();
    return plainText(value.toByteArray());
}

qint64 dayOf(const QSqlRecord &record, const QString &field)
{
    return record.value(field).toLongLong();
}

bool dateCriterionHolds(const QSqlRecord &record, const QString &field, const QDate &from, const QDate &to)
{
    // Both ends are inclusive and an invalid date leaves its side open. A NULL day reads as 0, so
    // it fails a lower bound of day 100 yet passes an upper bound of 100.
    const qint64 day = dayOf(record, field);
    if (from.isValid() && day < qint64(DateToDayNumber(from)))
        return false;
    if (to.isValid() && day > qint64(DateToDayNumber(to)))
        return false;
    return true;
}

// " and "<field>" = :filter" for a list filter, the field checked to be a column of Ccod.
QString filterClause(const QString &filterField, const QVariant &filterValue, platform::Params &params)
{
    if (filterField.isEmpty())
        return QString();
    // A column name cannot be bound as a parameter and goes into the statement as text, so it must
    // be a known column first.
    if (!IsCarnetListColumn(filterField))
        throw platform::Exception(QStringLiteral("недопустимое поле фильтра ") + filterField);
    params.add(QStringLiteral("filter")).setValue(filterValue);
    return QStringLiteral(" and \"") + filterField + QStringLiteral("\" = :filter");
}

int count(platform::SqlConnection &db, const QString &condition, const QString &filterField, const QVariant &filterValue)
{
    try {
        platform::Params params;
        const QString sql = QStringLiteral("select count(*) from Ccod where ") + condition
                            + filterClause(filterField, filterValue, params);
        return db.scalar(sql, params).toInt();
    } catch (const std::exception &) {
        // A refused filter field ends here as well as a database error, so 0 does not prove that
        // no carnet fits.
        return 0;
    }
}

} // namespace

int SearchStatusCode(int statusIndex)
{
    switch (statusIndex) {
    case 1:
        return csIssued;
    case 2:
        return csReturned;
    case 3:
        return csOverdue;
    case 4:
        return csProject;
    default:
        return -1;
    }
}

QString SearchResultListSql()
{
    return QStringLiteral("select * from Ccod where pFilter = 'TRUE' order by LastDate desc");
}

bool SearchMatches(const TSearchCriteria &c, const QSqlRecord &carnet, const PlainTextOf &plainText,
                   const std::function<QString()> &goodsText)
{
    // The tests run from cheap to dear: plain columns, then texts that need conversion, then the
    // goods, which cost a query per carnet.
    if (!dateCriterionHolds(carnet, QStringLiteral("GEndDate"), c.validFrom, c.validTo))
        return false;
    if (!dateCriterionHolds(carnet, QStringLiteral("IStartDate"), c.issuedFrom, c.issuedTo))
        return false;
    if (c.country != QLatin1String("??")
        && !MatchMaskW(c.country, carnet.value(QStringLiteral("rFullNum")).toString().left(2), false))
        return false;
    if (!c.chamber.isEmpty() && carnet.value(QStringLiteral("xoqn")).toString() != c.chamber)
        return false;
    // The value is padded so that its digits line up with the mask: G = 5 is compared as "05".
    if (!c.year.startsWith(QLatin1String("??"))
        && !MatchMaskW(c.year, PadLeftToW(carnet.value(QStringLiteral("G")).toString(), QLatin1Char('0'), 2), true))
        return false;
    if (!c.number.startsWith(QLatin1String("????"))
        && !MatchMaskW(c.number, PadLeftToW(carnet.value(QStringLiteral("GNumber")).toString(), QLatin1Char('0'), 4),
                       true))
        return false;
    const int status = SearchStatusCode(c.statusIndex);
    if (status != -1 && carnet.value(QStringLiteral("STATUS")).toInt() != status)
        return false;
    // MarkSearchResult reads these columns only for criteria that are filled in, so a criterion
    // added here needs its column added there too; a field absent from the record reads as NULL.
    const QList<QPair<QString, QString>> memos{{c.holderName, QStringLiteral("rcMasterHolder")},
                                              {c.holderAddress, QStringLiteral("rcMasterAddress")},
                                              {c.representative, QStringLiteral("rcRepresentativeName")},
                                              {c.use, QStringLiteral("rcUse")}};
    for (const auto &[text, field] : memos)
        if (!text.isEmpty() && !contains(plainTextOf(carnet, field, plainText), text))
            return false;
    if (!c.expert.isEmpty()
        && !contains(carnet.value(QStringLiteral("UserNameStart")).toString(), c.expert))
        return false;
    bool anyGoods = false;
    for (const QString &row : c.goods)
        anyGoods = anyGoods || !row.isEmpty();
    if (anyGoods) {
        // All goods texts are searched as one, so two entered rows may be found in different goods
        // of the carnet, in whatever order.
        const QString joined = goodsText ? goodsText() : QString();
        for (const QString &row : c.goods)
            if (!row.isEmpty() && !contains(joined, row))
                return false;
    }
    return true;
}

namespace {

// A statement read row by row (nothing kept behind the current row).
QSqlQuery forwardQuery(const platform::SqlConnection &db, const QString &sql)
{
    QSqlQuery query = db.newQuery();
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw platform::EDatabaseError(query.lastError().text());
    return query;
}

void execQuery(QSqlQuery &query, const platform::Params &params)
{
    params.bindTo(query);
    if (!query.exec())
        throw platform::EDatabaseError(query.lastError().text());
}

// The date criteria in SQL, as the matcher reads the columns (NULL as day 0). A carnet outside
// them can never match; the ones inside are matched in full.
QString dateCondition(const TSearchCriteria &c, platform::Params &params)
{
    QString sql = QStringLiteral("1 = 1");
    auto bound = [&sql, &params](const char *column, const char *op, const QDate &date, const char *name) {
        if (!date.isValid())
            return;
        sql += QStringLiteral(" and cast(coalesce(%1, 0) as integer) %2 :%3")
                   .arg(QLatin1String(column), QLatin1String(op), QLatin1String(name));
        params.add(QLatin1String(name), platform::ParamType::Integer).setAsInteger(qint64(DateToDayNumber(date)));
    };
    bound("GEndDate", ">=", c.validFrom, "validFrom");
    bound("GEndDate", "<=", c.validTo, "validTo");
    bound("IStartDate", ">=", c.issuedFrom, "issuedFrom");
    bound("IStartDate", "<=", c.issuedTo, "issuedTo");
    return sql;
}

} // namespace

// Only 'FALSE' is ever written here: a carnet hidden by an earlier search stays hidden even when
// it matches now, so a search over the whole register needs the marks set back to 'TRUE' first.
int MarkSearchResult(platform::SqlConnection &db, const TSearchCriteria &criteria, const QString &filterField,
                     const QVariant &filterValue, const PlainTextOf &plainText, const std::function<void()> &afterRow)
{
    // These serve the final update as they are; the select works on a copy that also takes the
    // date bounds, which the update's text does not name.
    platform::Params filterParams;
    const QString filter = filterClause(filterField, filterValue, filterParams);

    // Only the columns the criteria look at are read.
    QStringList columns{QStringLiteral("id"),   QStringLiteral("GEndDate"), QStringLiteral("IStartDate"),
                        QStringLiteral("rFullNum"), QStringLiteral("xoqn"), QStringLiteral("G"),
                        QStringLiteral("GNumber"), QStringLiteral("STATUS")};
    const QList<QPair<QString, QString>> memos{{criteria.holderName, QStringLiteral("rcMasterHolder")},
                                              {criteria.holderAddress, QStringLiteral("rcMasterAddress")},
                                              {criteria.representative, QStringLiteral("rcRepresentativeName")},
                                              {criteria.use, QStringLiteral("rcUse")},
                                              {criteria.expert, QStringLiteral("UserNameStart")}};
    for (const auto &[text, column] : memos)
        if (!text.isEmpty())
            columns.append(column);

    // The found ids collect in a scratch table of the connection; one statement marks the rest.
    db.exec(QStringLiteral("create temp table if not exists SearchFound (id INTEGER PRIMARY KEY)"));
    // The temporary table lives as long as the connection, so ids of an earlier search may still
    // be in it.
    db.exec(QStringLiteral("delete from temp.SearchFound"));
    // Reading and marking share this transaction, and afterRow runs while it is open, so
    // statements it triggers on the same connection fall inside it.
    platform::SqlTransaction transaction(db);
    {
        // The inner block destroys the three queries before the update, so no cursor is still
        // reading Ccod when its rows change.
        platform::Params params = filterParams;
        QSqlQuery rows = forwardQuery(db, QStringLiteral("select ") + columns.join(QLatin1Char(','))
                                              + QStringLiteral(" from Ccod where ") + dateCondition(criteria, params)
                                              + filter);
        execQuery(rows, params);
        QSqlQuery goodsRows = forwardQuery(db, store::kGoodsDescriptionsSql);
        QSqlQuery found = db.newQuery();
        if (!found.prepare(QStringLiteral("insert or ignore into temp.SearchFound (id) values (:id)")))
            throw platform::EDatabaseError(found.lastError().text());
        while (rows.next()) {
            const QSqlRecord carnet = rows.record();
            // Read by position: id has to stay the first entry of columns.
            const QVariant id = carnet.value(0);
            auto goods = [&goodsRows, &id, &plainText] {
                goodsRows.bindValue(QStringLiteral(":id"), id.toLongLong());
                if (!goodsRows.exec())
                    throw platform::EDatabaseError(goodsRows.lastError().text());
                QStringList texts;
                while (goodsRows.next())
                    texts.append(goodsRows.value(0).isNull()
                                     ? QString()
                                     : plainText(goodsRows.value(0).toByteArray()));
                goodsRows.finish();
                return texts.join(QStringLiteral("\r\n"));
            };
            if (SearchMatches(criteria, carnet, plainText, goods)) {
                found.bindValue(QStringLiteral(":id"), id);
                if (!found.exec())
                    throw platform::EDatabaseError(found.lastError().text());
            }
            if (afterRow)
                afterRow();
        }
    }
    // Rows outside the date bounds were never read and so count as not found. With 10 carnets in
    // the filter, 6 within the dates and 2 of them matching, afterRow runs 6 times and 8 rows are
    // marked.
    QSqlQuery mark = db.exec(QStringLiteral("update Ccod set pFilter = 'FALSE' where id not in (select id from "
                                            "temp.SearchFound)")
                                 + filter,
                             filterParams);
    // Rows that were 'FALSE' already count as well, and the number has to be read before the query
    // is finished.
    const int marked = mark.numRowsAffected();
    mark.finish();
    transaction.commit();
    db.exec(QStringLiteral("delete from temp.SearchFound"));
    return marked;
}

TSearchCounts CountSearchResult(platform::SqlConnection &db, const QString &filterField, const QVariant &filterValue)
{
    TSearchCounts counts;
    // Projects are left out of the first count but can be in the second, so 3 issued carnets and 2
    // projects all marked 'TRUE' give 3 and 5.
    counts.all = count(db, QStringLiteral("STATUS <> %1").arg(csProject), filterField, filterValue);
    counts.found = count(db, QStringLiteral("pFilter = 'TRUE'"), filterField, filterValue);
    return counts;
}

} // namespace store
