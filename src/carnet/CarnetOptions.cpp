// The options in Options2: a failure to read or write one is logged as a warning, never raised,
// except inside a caller's transaction.
#include "carnet/CarnetOptions.h"

#include "carnet/CommonCarnet.h"
#include "globals/EventIds.h"
#include "platform/Exception.h"
#include "store/OptionsTable.h"

namespace {

void warn(const QString &function, const QString &message)
{
    WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError, {function, message});
}

} // namespace

void TCarnetOptions::PutOption(const QString &userName, const QString &paramName, const QString &value)
{
    store::PutOption(database_, userName, paramName, value);
}

void TCarnetOptions::SaveOption(const QString &userName, const QString &paramName, const QString &value)
{
    try {
        // One row per pair: the old one goes in the same transaction the new one comes in.
        store::StoreOption(database_, userName, paramName, value);
    } catch (const std::exception &e) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), platform::errorMessage(e));
    } catch (...) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), QStringLiteral("unknown error"));
    }
}

void TCarnetOptions::ReadOption(const QString &userName, const QString &paramName, QString &value)
{
    value.clear();
    try {
        value = store::ReadOption(database_, userName, paramName);
    } catch (const std::exception &e) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), platform::errorMessage(e));
    } catch (...) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), QStringLiteral("unknown error"));
    }
}

QString TCarnetOptions::ReadOption(const QString &userName, const QString &paramName)
{
    QString value;
    ReadOption(userName, paramName, value);
    return value;
}
