#include "carnet/CarnetListSql.h"

#include "platform/Exception.h"

#include <QStringList>

namespace {

const QString kOrderBy = QStringLiteral(" order by ");

const QStringList &ccodColumns()
{
    static const QStringList names{
        QStringLiteral("id"),           QStringLiteral("GNumber"),
        QStringLiteral("xoqn"),         QStringLiteral("NumLocale"),
        QStringLiteral("CountCountryInput"), QStringLiteral("CountCountryTransit"),
        QStringLiteral("Language"),     QStringLiteral("Money"),
        QStringLiteral("rcMasterHolder"), QStringLiteral("rcMasterAddress"),
        QStringLiteral("rcRepresentativeName"), QStringLiteral("rcRepresentativeAdr"),
        QStringLiteral("rcUse"),        QStringLiteral("GEndDate"),
        QStringLiteral("IStartDate"),   QStringLiteral("STATUS"),
        QStringLiteral("UserNameStart"), QStringLiteral("UserNameReturn"),
        QStringLiteral("gLanguage"),    QStringLiteral("guid"),
        QStringLiteral("G"),            QStringLiteral("rFullNum"),
        QStringLiteral("SumMoneyText"), QStringLiteral("xoqName"),
        QStringLiteral("xoqCity"),      QStringLiteral("LastDate"),
        QStringLiteral("CountCountryOutput"), QStringLiteral("belay_date"),
        QStringLiteral("belay_number"), QStringLiteral("created"),
        QStringLiteral("modified"),
    };
    return names;
}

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
    return ccodColumns().contains(fieldName);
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
    if (lastWord != QLatin1String("desc") && lastWord == fieldName)
        sql += QStringLiteral(" desc");
    return sql;
}
