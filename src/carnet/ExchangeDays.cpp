// The two date bounds of the carnets that decide which days are exchanged.
#include "carnet/ExchangeDays.h"

#include "carnet/CommonCarnet.h"
#include "globals/DayNumbers.h"
#include "globals/EventIds.h"
#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "store/CarnetQueries.h"

#include <QDate>

#include <limits>

namespace {

void warn(const QString &function, const QString &message)
{
    WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError, {function, message});
}

quint32 today()
{
    return DateToDayNumber(QDate::currentDate());
}

} // namespace

quint32 GetMinDateOfDocument(platform::SqlConnection &database)
{
    QVariant v;
    try {
        v = store::EarliestPaperDay(database);
    } catch (const std::exception &e) {
        // The statement's own message goes to the event log; the caller receives the fixed text
        // thrown below.
        warn(QStringLiteral("function DataModuleCarnet.TDM.GetMinDateOfDocument"), platform::errorMessage(e));
        throw platform::Exception(QStringLiteral("error in GetMinDateOfDocument"));
    }
    bool ok = false;
    const qlonglong day = v.toLongLong(&ok);
    // Anything that is not a positive number counts as no document. The upper bound keeps the cast
    // below from wrapping: 4294967296 would become 0.
    if (!v.isValid() || !ok || day <= 0 || day > std::numeric_limits<quint32>::max())
        return today();
    return quint32(day);
}

qint32 GetMaxLastDate(platform::SqlConnection &database)
{
    // Worked out before the query so that both the range test and the catch can return it; on day
    // 45000 it is 44997.
    const qint32 fallback = qint32(today()) - 3;
    try {
        const QVariant v = store::LatestChangeDay(database);
        bool ok = false;
        const qlonglong day = v.toLongLong(&ok);
        // Zero and negative days pass here, unlike in GetMinDateOfDocument: the result is signed,
        // and only its range is tested.
        if (!v.isValid() || !ok || day < std::numeric_limits<qint32>::min() || day > std::numeric_limits<qint32>::max())
            return fallback;
        return qint32(day);
    } catch (const std::exception &) {
        return fallback;
    }
}
