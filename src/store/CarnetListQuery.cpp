/*
 * Turns the list's choices into an order and a statement. The methods that change the order return
 * a new value and leave their object as it was; sortedBy and sql both check the column, because
 * the fields are public and can be set without sortedBy.
 */
#include "store/CarnetListQuery.h"

#include "platform/Exception.h"
#include "store/CarnetStore.h"

namespace store {

namespace {

const QString kDefaultColumn = QStringLiteral("LastDate");

} // namespace

bool IsSortableCarnetColumn(const QString &name)
{
    return IsCarnetListColumn(name);
}

bool IsRichTextCarnetColumn(const QString &name)
{
    return name.startsWith(QLatin1String("rc"));
}

bool CarnetListQuery::isDefaultOrder() const
{
    return column == kDefaultColumn && descending && !searchOnly;
}

CarnetListQuery CarnetListQuery::sortedBy(const QString &name) const
{
    if (!IsSortableCarnetColumn(name))
        throw platform::Exception(QStringLiteral("нельзя сортировать по полю ") + name);
    CarnetListQuery sorted = *this;
    // A new column starts ascending. From the default, LastDate descending, a click on LastDate
    // gives ascending and a second click descending again.
    sorted.descending = column == name && !descending;
    sorted.column = name;
    return sorted;
}

CarnetListQuery CarnetListQuery::defaultOrder() const
{
    CarnetListQuery query;
    query.mineOnlyUser = mineOnlyUser;
    return query;
}

QString CarnetListQuery::sql() const
{
    if (!IsSortableCarnetColumn(column))
        throw platform::Exception(QStringLiteral("нельзя сортировать по полю ") + column);
    QString sql = QStringLiteral("select * from Ccod");
    if (searchOnly)
        sql += QStringLiteral(" where pFilter = 'TRUE'");
    // A column name cannot be bound as a parameter and goes in as text, which is why the check
    // above comes first.
    sql += QStringLiteral(" order by ") + column;
    if (descending)
        sql += QStringLiteral(" desc");
    return sql;
}

} // namespace store
