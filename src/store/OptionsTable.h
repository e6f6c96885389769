#pragma once
// The Options2 table of the carnet database: one value per (user, parameter) pair, every column
// the UTF-16 code units of a wide text. The main program and the exchange worker both read and
// write it here.
#include <QByteArray>
#include <QString>

namespace platform {
class Params;
class SqlConnection;
} // namespace platform

namespace store {

// The statements, for callers that prepare them once for many writes.
extern const QString kDeleteOptionSql; // :UserName, :ParamName
extern const QString kInsertOptionSql; // :UserName, :ParamName, :Value
extern const QString kSelectOptionSql; // :UserName, :ParamName

// The stored form of a name or value.
QByteArray OptionBytes(const QString &text);
// The key parameters of one pair.
platform::Params OptionKey(const QString &userName, const QString &paramName);

// The value of the pair; empty when it has none. Written as UTF-16 bytes; a value some other
// writer left as text is taken as it stands. Raises on a database failure.
QString ReadOption(platform::SqlConnection &db, const QString &userName, const QString &paramName);
// Replaces the pair's value inside the caller's transaction: the old row goes, the new one comes.
// Raises on failure.
void PutOption(platform::SqlConnection &db, const QString &userName, const QString &paramName,
               const QString &value);
// PutOption in a transaction of its own.
void StoreOption(platform::SqlConnection &db, const QString &userName, const QString &paramName,
                 const QString &value);

} // namespace store
