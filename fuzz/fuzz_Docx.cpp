// The Word document reader: a .docx package to the texts of its tables.
#include "FuzzSupport.h"

#include "platform/DocxDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        platform::DocxDocument document;
        document.loadFromBytes(fuzz::bytes(data, size), QStringLiteral("fuzz.docx"));
        for (int t = 1; t <= document.tableCount(); ++t)
            document.table(t);
    } catch (const platform::EDocxError &) {
    }
    return 0;
}
