#pragma once
// Reading a column of a query record into a carnet's or goods row's member, and writing a member
// into the insert's parameter of the same name. A column the record lacks leaves the member as it
// is; a NULL column gives an empty optional, and an empty optional binds NULL.
#include "platform/QueryParams.h"

#include <QByteArray>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>

namespace store::fields {

template <typename T>
T convert(const QVariant &value)
{
    if constexpr (std::is_same_v<T, QString>)
        return value.toString();
    else if constexpr (std::is_same_v<T, QByteArray>)
        return value.toByteArray();
    else if constexpr (std::is_same_v<T, double>)
        return value.toDouble();
    else
        return T(value.toLongLong());
}

template <typename T>
void read(const QSqlRecord &record, const char *name, T &member)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index >= 0)
        member = convert<T>(record.value(index));
}

template <typename T>
void read(const QSqlRecord &record, const char *name, std::optional<T> &member)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0)
        return;
    if (record.isNull(index))
        member.reset();
    else
        member = convert<T>(record.value(index));
}

// A member as a query would give its column: null when the optional is empty.
template <typename T>
QVariant variant(const T &member)
{
    return QVariant::fromValue(member);
}

template <typename T>
QVariant variant(const std::optional<T> &member)
{
    return member ? QVariant::fromValue(*member) : QVariant();
}

// The member of the column of that name as a query would give it (null when no column is named
// so); eachColumn visits the record's columns by name.
template <typename Record, typename EachColumn>
QVariant columnValue(const Record &record, const QString &column, EachColumn &&eachColumn)
{
    QVariant found;
    eachColumn(record, [&](const char *name, const auto &member) {
        if (column == QLatin1String(name))
            found = variant(member);
    });
    return found;
}

inline void set(platform::Param &param, qint64 value) { param.setAsInteger(value); }
inline void set(platform::Param &param, double value) { param.setAsFloat(value); }
inline void set(platform::Param &param, const QString &value) { param.setAsText(value); }
inline void set(platform::Param &param, const QByteArray &value) { param.setAsBlob(value); }

template <typename T>
void write(platform::Params &params, const char *name, const T &member)
{
    set(params.paramByName(QLatin1String(name)), member);
}

template <typename T>
void write(platform::Params &params, const char *name, const std::optional<T> &member)
{
    platform::Param &param = params.paramByName(QLatin1String(name));
    if (member)
        set(param, *member);
    else
        param.clear();
}

} // namespace store::fields
