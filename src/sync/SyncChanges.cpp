#include "sync/SyncChanges.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleChanges.h"
#include "globals/EventIds.h"
#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "store/CarnetQueries.h"
#include "store/CarnetRepository.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace {

const QString kPlace = QStringLiteral("TfSync.WSyncChange()");

} // namespace

TChangeApplier::TChangeApplier(const TCarnetServices &services, const QByteArray &xml, qint64 keepFromDay)
    : services_(services), document_(ParseChangesDocument(xml, false)), keepFromDay_(keepFromDay)
{
    platform::SqlConnection &db = services_.database;
    // The first change decides nothing about the cleaning: it is judged on the table as the server
    // found it, before any change.
    if (document_.hasClean) {
        cleanRefusal_ = CleanDayRefusal(document_.cleanDay);
        if (cleanRefusal_.isEmpty()) {
            const QVariant first = store::EarliestChangeDay(db);
            if (!first.isValid() || first.isNull() || first.toLongLong() >= document_.cleanDay)
                document_.hasClean = false;
        }
    }
    statements_ = std::make_unique<TChangeStatements>(db);
    lastChange_ = ReadLastChange(services_.options);
}

TChangeApplier::~TChangeApplier() = default;

void TChangeApplier::applyChange(const TCertificateChange &change)
{
    if (!change.idValid)
        throw platform::Exception(change.error);
    // A change at or below lastChange was applied before, also by an earlier run.
    if (lastChange_ >= change.id)
        return;
    if (!change.error.isEmpty())
        throw platform::Exception(QStringLiteral("изменение %1: %2").arg(change.id).arg(change.error));
    auto known = languages_.constFind(change.language);
    if (known == languages_.constEnd())
        known = languages_.insert(change.language, LanguageNameOf(services_.dictionaries, change.language));
    // A language this workstation's dictionary does not know yet (the newer Language.cod comes
    // with the updates, later in the run) must not stop every run for good.
    if (known->isEmpty())
        WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                   {kPlace, QStringLiteral("изменение %1: языка %2 нет в справочнике языков, название языка не записано")
                                .arg(change.id)
                                .arg(change.language)});
    // The change and the lastChange that records it commit together.
    platform::SqlTransaction transaction(services_.database);
    statements_->Exec(change, *known);
    statements_->PutLastChange(change.id);
    transaction.commit();
    lastChange_ = change.id;
}

void TChangeApplier::prepareCleaning()
{
    cleaningPrepared_ = true;
    // The changes are in: the register reads its list again.
    services_.carnets.announceListChanged();
    if (!cleanRefusal_.isEmpty()) {
        WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Transfer, EventId::ServerExchange, {kPlace, cleanRefusal_});
        return;
    }
    if (!document_.hasClean)
        return;
    cleanDays_ = CleanDays(services_.database, std::min(document_.cleanDay, keepFromDay_));
}

bool TChangeApplier::Step(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    auto more = [&] { return clock.elapsed() < budgetMs; };
    do {
        if (next_ < document_.changes.size()) {
            applyChange(document_.changes.at(next_));
            ++next_;
            continue;
        }
        if (!cleaningPrepared_) {
            prepareCleaning();
            continue;
        }
        if (nextDay_ >= cleanDays_.size())
            return true;
        platform::SqlConnection &db = services_.database;
        platform::SqlTransaction transaction(db);
        CleanDay(db, cleanDays_.at(nextDay_));
        transaction.commit();
        ++nextDay_;
    } while (more());
    return next_ >= document_.changes.size() && cleaningPrepared_ && nextDay_ >= cleanDays_.size();
}

void ApplyChangeDocument(const TCarnetServices &services, const QByteArray &xml, qint64 keepFromDay)
{
    TChangeApplier applier(services, xml, keepFromDay);
    while (!applier.Step(INT_MAX)) {
    }
}
