#include "carnet/CarnetServices.h"

#include "carnet/Dictionaries.h"
#include "carnet/EditBuffer.h"
#include "carnet/GuardedHandler.h"
#include "carnet/Session.h"
#include "carnet/Workstation.h"
#include "platform/SqlConnection.h"
#include "store/CarnetList.h"

void CloseServices(const TCarnetServices &services)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CloseALL(isClose: boolean)"), [&services] {
        services.list.close();
        services.database.close();
        services.editBuffer = TEditBuffer();
        services.dictionaries.Close();
        services.workstation.Close();
    });
}

void PostServices(const TCarnetServices &services)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save()"), [&services] {
        services.workstation.Post();
        services.dictionaries.Post();
    });
}

void SaveServices(const TCarnetServices &services)
{
    // Each file is written on its own, so one that fails does not keep the others from disk; a
    // file this start did not load is never written over.
    Guarded(QStringLiteral("DataModuleCarnet.TDM.SaveAll()"), [&services] {
        if (Session().NeedTerminate)
            return;
        PostServices(services);
        services.dictionaries.SaveFiles();
        services.workstation.SaveFile();
    });
}
