// The worker's command line: its fields, the logged form and an update entry in it.
#include "FuzzSupport.h"

#include "globals/FileHelpers.h"
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    const QString commandLine = QString::fromUtf8(fuzz::bytes(data, size));
    LoggableCommandLine(commandLine);
    TWorkerRun run;
    try {
        ReadWorkerFields(commandLine, run, [] { return QStringLiteral("secret"); });
    } catch (const platform::Exception &) {
    }
    const TUpdateEntry entry = ParseUpdateEntry(run.updateEntry.isEmpty() ? commandLine : run.updateEntry);
    IsPlainFileName(entry.fileName);
    return 0;
}
