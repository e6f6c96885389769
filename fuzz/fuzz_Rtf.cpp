// The RTF reader, to plain text, to a text document and to the tables of a project.
#include "FuzzSupport.h"

#include "platform/BuildBudget.h"
#include "platform/RtfReader.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    const QByteArray rtf = fuzz::bytes(data, size);
    platform::rtfToPlainText(rtf);
    QTextDocument document;
    platform::rtfToDocument(rtf, document);
    try {
        platform::rtfTables(rtf);
    } catch (const platform::EBuildLimit &) {
    }
    return 0;
}
