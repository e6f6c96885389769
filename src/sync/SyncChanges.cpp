#include "sync/SyncChanges.h"

#include "carnet/ChangesDocument.h"
#include "carnet/DataModuleCarnet.h"
#include "platform/Exception.h"
#include "platform/SqlConnection.h"

void ApplyChangeDocument(const QByteArray &xml)
{
    if (!DM)
        throw platform::Exception(QStringLiteral("Модуль данных не создан"));
    platform::SqlConnection &db = DM->ASQLite3DBd;
    const TChangesDocument document = ParseChangesDocument(xml, false);

    // The clean day is checked before anything changes.
    bool cleanDue = false;
    if (document.hasClean) {
        CheckCleanDay(document.cleanDay);
        const QVariant first = db.scalar(QStringLiteral("select min(LastDate) as dw from Ccod"));
        cleanDue = first.isValid() && !first.isNull() && first.toLongLong() < document.cleanDay;
    }

    for (const TCertificateChange &change : document.changes) {
        if (!change.idValid)
            throw platform::Exception(change.error);
        // Read afresh: a change at or below it was applied before, also by an earlier run.
        if (ReadLastChange() >= change.id)
            continue;
        if (!change.error.isEmpty())
            throw platform::Exception(QStringLiteral("изменение %1: %2").arg(change.id).arg(change.error));
        const QString language = LanguageNameOf(change.language);
        if (language.isEmpty())
            throw platform::Exception(QStringLiteral("изменение %1: языка %2 нет в справочнике языков")
                                          .arg(change.id)
                                          .arg(change.language));
        // The change and the lastChange that records it commit together.
        platform::SqlTransaction transaction(db);
        ExecCertificateChange(db, change, language);
        PutLastChange(change.id);
        transaction.commit();
    }
    RefreshCarnetLists();

    if (!cleanDue)
        return;
    for (const qint64 day : CleanDays(db, document.cleanDay)) {
        platform::SqlTransaction transaction(db);
        CleanDay(db, day);
        transaction.commit();
    }
}
