// The version document of the update check (version.xml): the entries to download as the
// synchronisation builds them against installed versions.
#include "FuzzSupport.h"

#include "carnet/Session.h"
#include "sync/SyncUpdates.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    static TSession session; // the comparisons keep the archive versions in the run state
    TInstalledVersions installed;
    installed.country = 3;
    installed.currency = 2;
    installed.language = 1;
    installed.program = QStringLiteral("1.3.3.5");
    installed.restoratorOption = QStringLiteral("4");
    try {
        (void)BuildUpdateList(fuzz::bytes(data, size), installed);
    } catch (const std::exception &) {
    }
    return 0;
}
