/*
 * Runs both the editing test and edit() under Guarded, so a failure in either is handled there.
 */
#include "carnet/CheckEdit.h"

#include "carnet/GuardedHandler.h"
#include "platform/ClientDataSet.h"

void CheckEdit(platform::ClientDataSet &ds)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CheckEdit(DS: TClientDataSet)"), [&ds] {
        if (!ds.isEditing())
            ds.edit();
    });
}
