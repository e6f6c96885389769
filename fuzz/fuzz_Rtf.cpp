// The RTF reader, to plain text and to a text document.
#include "FuzzSupport.h"

#include "platform/RtfReader.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    const QByteArray rtf = fuzz::bytes(data, size);
    platform::rtfToPlainText(rtf);
    QTextDocument document;
    platform::rtfToDocument(rtf, document);
    return 0;
}
