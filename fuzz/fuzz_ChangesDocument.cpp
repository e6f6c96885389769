// The changes document the server and the update package deliver (changes.xml), read strictly as
// the update package does and leniently as the synchronisation does.
#include "FuzzSupport.h"

#include "store/ChangesDocument.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        const TChangesDocument document = ParseChangesDocument(fuzz::bytes(data, size), size % 2 == 0);
        for (const TCertificateChange &change : document.changes)
            (void)change.id;
    } catch (const std::exception &) {
    }
    return 0;
}
