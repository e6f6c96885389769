// The data module's options in Options2, the server's authfailed answer and the two date bounds
// of the carnets that decide which days are exchanged.
#include "carnet/DataModuleCarnet.h"

#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "platform/Exception.h"
#include "store/CarnetQueries.h"
#include "store/OptionsTable.h"
#include "store/ServerAnswer.h"

#include <QDate>
#include <QSqlQuery>

#include <limits>

namespace {

// Writes a database failure to the event log as a warning with the place name and the message; it
// neither shows anything nor raises.
void warn(const QString &function, const QString &message)
{
    WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError, {function, message});
}

quint32 today()
{
    return DateToDayNumber(QDate::currentDate());
}

} // namespace

// Nothing is caught here, so a failed write reaches the caller, which can then give up the
// transaction it is working in.
void TDM::PutOption(const QString &userName, const QString &paramName, const QString &value)
{
    store::PutOption(ASQLite3DBd, userName, paramName, value);
}

// Unlike PutOption, a failure ends here as a logged warning, so the caller gets no sign that the
// option was not stored.
void TDM::SaveOption(const QString &userName, const QString &paramName, const QString &value)
{
    try {
        // One row per pair: the old one goes in the same transaction the new one comes in.
        store::StoreOption(ASQLite3DBd, userName, paramName, value);
    } catch (const std::exception &e) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), platform::errorMessage(e));
    } catch (...) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), QStringLiteral("unknown error"));
    }
}

// A failed read leaves value empty and logs a warning. The caller therefore cannot tell a failure
// from a stored empty text.
void TDM::ReadOption(const QString &userName, const QString &paramName, QString &value)
{
    value.clear();
    try {
        value = store::ReadOption(ASQLite3DBd, userName, paramName);
    } catch (const std::exception &e) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), platform::errorMessage(e));
    } catch (...) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), QStringLiteral("unknown error"));
    }
}

QString TDM::ReadOption(const QString &userName, const QString &paramName)
{
    QString value;
    ReadOption(userName, paramName, value);
    return value;
}

void TDM::GetErrorFromServer(const QString &answer, QString &text)
{
    text.clear(); // an answer that raises leaves no text behind
    text = store::AuthFailedMessage(answer);
}

// A database error is logged with its own text and raised again under a fixed one, while an
// unusable value quietly becomes today. Callers have to be ready for the exception.
quint32 TDM::GetMinDateOfDocument()
{
    QVariant v;
    try {
        v = store::EarliestPaperDay(ASQLite3DBd);
    } catch (const std::exception &e) {
        warn(QStringLiteral("function DataModuleCarnet.TDM.GetMinDateOfDocument"), platform::errorMessage(e));
        throw platform::Exception(QStringLiteral("error in GetMinDateOfDocument"));
    }
    bool ok = false;
    const qlonglong day = v.toLongLong(&ok);
    // The range is tested before the cast to quint32, because the cast would wrap: 4294967296
    // would become day 0. Zero, negative days and values that are not numbers also end as today.
    if (!v.isValid() || !ok || day <= 0 || day > std::numeric_limits<quint32>::max())
        return today();
    return quint32(day);
}

// Raises nothing for a failed query, in contrast to GetMinDateOfDocument: the error is dropped
// without a log entry and the fallback is returned.
qint32 TDM::GetMaxLastDate()
{
    // The fallback is three days before today, so if today is day 45000 it is 44997. It is worked
    // out before the try because the catch branch returns it too.
    const qint32 fallback = qint32(today()) - 3;
    try {
        const QVariant v = store::LatestChangeDay(ASQLite3DBd);
        bool ok = false;
        const qlonglong day = v.toLongLong(&ok);
        if (!v.isValid() || !ok || day < std::numeric_limits<qint32>::min() || day > std::numeric_limits<qint32>::max())
            return fallback;
        return qint32(day);
    } catch (const std::exception &) {
        return fallback;
    }
}
