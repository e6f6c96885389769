/*
 * Builds the list's statements as plain text and derives the order after a click from the text of
 * the current statement. SortedCarnetListSql admits a field through IsSortableCarnetColumn before
 * joining it to the SQL, since a column name cannot be a bound parameter.
 */
#include "carnet/CarnetListSql.h"

#include "platform/Exception.h"
#include "store/CarnetStore.h"

#include <QStringList>

namespace {

const QString kOrderBy = QStringLiteral(" order by ");

} // namespace

QString DefaultCarnetListSql()
{
    return QStringLiteral("select * from Ccod order by LastDate desc");
}

QString ResetSearchMarksSql()
{
    return QStringLiteral("update Ccod SET pFilter = 'TRUE' where pFilter is not 'TRUE'");
}

bool IsDefaultCarnetListSql(const QString &sql)
{
    return sql == DefaultCarnetListSql() || sql == DefaultCarnetListSql() + QStringLiteral("\r\n");
}

bool IsSortableCarnetColumn(const QString &fieldName)
{
    return store::IsCarnetListColumn(fieldName);
}

QString SortedCarnetListSql(const QString &currentSql, const QString &fieldName)
{
    if (!IsSortableCarnetColumn(fieldName))
        throw platform::Exception(QStringLiteral("нельзя сортировать по полю ") + fieldName);
    const QString trimmed = currentSql.trimmed();
    const qsizetype at = trimmed.lastIndexOf(kOrderBy, -1, Qt::CaseInsensitive);
    const QString base = at >= 0 ? trimmed.left(at) : trimmed;
    const QString lastWord = trimmed.section(QLatin1Char(' '), -1, -1, QString::SectionSkipEmpty);
    QString sql = base + kOrderBy + fieldName;
    // "... order by LastDate desc" clicked on LastDate turns ascending, because the last word is
    // then "desc"; a second click finds "LastDate" last and appends " desc".
    if (lastWord != QLatin1String("desc") && lastWord == fieldName)
        sql += QStringLiteral(" desc");
    return sql;
}
