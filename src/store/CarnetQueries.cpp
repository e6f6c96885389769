/*
 * Builds and runs the counts, date bounds and range checks over Ccod. The warning counts and the
 * list of carnets out share the condition kOut and the helper userCondition, so a count and its
 * list agree on what "out" means and on whose carnets are meant. Values from the caller are bound
 * through params; only the program's own status numbers are written into the text.
 */
#include "store/CarnetQueries.h"

#include "platform/SqlConnection.h"
#include "store/CarnetStatus.h"

#include <QSqlQuery>

namespace store {

namespace {

// Issued or overdue: out and not back yet.
const QString kOut = QStringLiteral("(STATUS = %1 or STATUS = %2)").arg(csIssued).arg(csOverdue);

// The condition to append for a user, its value bound.
QString userCondition(const std::optional<QString> &user, platform::Params &params)
{
    // No user means no condition and no parameter; a name that is given but empty still adds both.
    if (!user)
        return QString();
    params.add(QStringLiteral("user"), platform::ParamType::Text).setAsText(*user);
    return QStringLiteral(" and UserNameStart = :user");
}

int countCarnets(platform::SqlConnection &db, const QString &statusCondition, const std::optional<QString> &user)
{
    platform::Params params;
    // Building the text also fills params, so it must be finished before the statement is run. The
    // brackets around kOut matter here: "and" binds tighter than "or", and without them the user
    // would limit only the overdue carnets.
    const QString sql = QStringLiteral("select count(*) as bad from Ccod where ") + statusCondition
                        + userCondition(user, params);
    QSqlQuery query = db.exec(sql, params);
    return query.next() ? query.value(QStringLiteral("bad")).toInt() : 0;
}

} // namespace

const QString kGoodsDescriptionsSql = QStringLiteral("select rcf2Goods from Gcod where (idC = :id)");

QVariant EarliestEndDay(platform::SqlConnection &db)
{
    // An aggregate gives one row even over an empty table, its value then being null; the other
    // day functions rely on this too.
    return db.scalar(QStringLiteral("select min(GEndDate) as md from Ccod"));
}

QVariant EarliestIssueDay(platform::SqlConnection &db)
{
    return db.scalar(QStringLiteral("select min(IStartDate) as md from Ccod"));
}

QVariant EarliestPaperDay(const platform::SqlConnection &db)
{
    // Projects are left out, so a project with an early issue day does not move the result.
    return db.scalar(QStringLiteral("select min(IStartDate) as MinPaper from Ccod where (status <> ")
                     + QString::number(csProject) + QStringLiteral(")"));
}

QVariant LatestChangeDay(const platform::SqlConnection &db)
{
    return db.scalar(QStringLiteral("select max(LastDate) as xx from Ccod"));
}

QVariant EarliestChangeDay(const platform::SqlConnection &db)
{
    return db.scalar(QStringLiteral("select min(LastDate) as dw from Ccod"));
}

int CountCarnets(const platform::SqlConnection &db)
{
    QSqlQuery query = db.exec(QStringLiteral("select count(*) as CertCount from Ccod "));
    return query.next() ? query.value(QStringLiteral("CertCount")).toInt() : 0;
}

int CountCarnetsNotProjects(const platform::SqlConnection &db)
{
    return db.scalar(QStringLiteral("select count(*) from Ccod where (status <> %1)").arg(csProject)).toInt();
}

std::optional<QString> FirstCarnetInRange(platform::SqlConnection &db, int year, qint64 low, qint64 high)
{
    platform::Params params;
    params.add(QStringLiteral("g"), platform::ParamType::Integer).setAsInteger(year);
    params.add(QStringLiteral("lo"), platform::ParamType::Integer).setAsInteger(low);
    params.add(QStringLiteral("hi"), platform::ParamType::Integer).setAsInteger(high);
    // Spoiled carnets count here, unlike in LowestFreeSerial: a range holding only a spoiled
    // number is reported as used. The order puts the lowest serial first, so one row is enough.
    QSqlQuery used = db.exec(
        QStringLiteral("select GNumber, rFullNum from Ccod where (G = :g) and (GNumber >= :lo) and (GNumber <= :hi) "
                       "order by GNumber"),
        params);
    if (!used.next())
        return std::nullopt;
    // Column 1 is rFullNum; column 0 is the serial the rows are ordered by.
    return used.value(1).toString();
}

int CountCarnetsOut(platform::SqlConnection &db, const std::optional<QString> &user)
{
    return countCarnets(db, kOut, user);
}

int CountCarnetsOverdue(platform::SqlConnection &db, const std::optional<QString> &user)
{
    // Overdue carnets are also part of CountCarnetsOut, so the two counts must not be added
    // together.
    return countCarnets(db, QStringLiteral("STATUS = %1").arg(csOverdue), user);
}

QString CarnetsOutListSql(qint64 endsBefore, const std::optional<QString> &user, platform::Params &params)
{
    // In the table's order, though the status index finds the rows.
    QString sql = QStringLiteral("select rFullNum,GEndDate,rcMasterHolder,rcRepresentativeName from Ccod where ")
                  + kOut;
    // The limit itself is left out: with endsBefore 100 a carnet ending on day 99 is listed and
    // one ending on day 100 is not. Zero or less sets no limit and binds nothing.
    if (endsBefore > 0) {
        sql += QStringLiteral(" and GEndDate < :ends");
        params.add(QStringLiteral("ends"), platform::ParamType::Integer).setAsInteger(endsBefore);
    }
    // The user condition has to stand before the order clause. The caller must run the text with
    // the same params, which now hold :ends and :user just where the text names them.
    return sql + userCondition(user, params) + QStringLiteral(" order by rowid");
}

} // namespace store
