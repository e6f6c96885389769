/*
 * Keeps options as rows of Options2, found by user and parameter name. OptionKey builds the two
 * key parameters that reading, deleting and inserting share, so all three look for the same bytes.
 * A write is a delete followed by an insert; StoreOption wraps the pair in a transaction, while
 * PutOption relies on the caller's.
 */
#include "store/OptionsTable.h"

#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"

#include <QSqlQuery>
#include <QVariant>

namespace store {

const QString kDeleteOptionSql =
    QStringLiteral("delete from Options2 where (UserName = :UserName) and (ParamName = :ParamName)");
const QString kInsertOptionSql =
    QStringLiteral("INSERT INTO Options2 (UserName,ParamName,Value) VALUES (:UserName,:ParamName,:Value);");
const QString kSelectOptionSql =
    QStringLiteral("select Value from Options2 where (UserName = :UserName) and (ParamName = :ParamName)");

QByteArray OptionBytes(const QString &text)
{
    return platform::toWideBytes(text);
}

platform::Params OptionKey(const QString &userName, const QString &paramName)
{
    platform::Params params;
    // Bound as blobs because SQLite never finds a text equal to a blob; a key bound as text would
    // miss the stored rows.
    params.add(QStringLiteral("UserName"), platform::ParamType::Blob).setAsBlob(OptionBytes(userName));
    params.add(QStringLiteral("ParamName"), platform::ParamType::Blob).setAsBlob(OptionBytes(paramName));
    return params;
}

QString ReadOption(platform::SqlConnection &db, const QString &userName, const QString &paramName)
{
    QSqlQuery query = db.exec(kSelectOptionSql, OptionKey(userName, paramName));
    // A caller cannot tell a missing row from a stored empty value.
    if (!query.next())
        return QString();
    const QVariant v = query.value(0);
    return v.typeId() == QMetaType::QString ? v.toString() : platform::fromWideBytes(v.toByteArray());
}

void PutOption(platform::SqlConnection &db, const QString &userName, const QString &paramName,
               const QString &value)
{
    platform::Params params = OptionKey(userName, paramName);
    db.exec(kDeleteOptionSql, params);
    // Added only after the delete has run, since that statement has no :Value.
    params.add(QStringLiteral("Value"), platform::ParamType::Blob).setAsBlob(OptionBytes(value));
    db.exec(kInsertOptionSql, params);
}

void StoreOption(platform::SqlConnection &db, const QString &userName, const QString &paramName,
                 const QString &value)
{
    platform::SqlTransaction transaction(db);
    PutOption(db, userName, paramName, value);
    // Reached only when both statements succeeded, so the old value is not given up for a failed
    // insert.
    transaction.commit();
}

} // namespace store
