// The update package after deciphering: its zip with version.xml, changes.xml and i.cod, each
// member unpacked within its bound, and the changes document parsed as the package applies it.
#include "FuzzSupport.h"

#include "store/ChangesDocument.h"
#include "carnet/UpdatePackage.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        const TUpdatePackageContent content = ReadUpdatePackageArchive(fuzz::bytes(data, size), QStringLiteral("fuzz.zip"));
        if (!content.changes.isEmpty())
            (void)ParseChangesDocument(content.changes, true);
    } catch (const std::exception &) {
    }
    return 0;
}
