#include "platform/RichEdit.h"

#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QTextDocument>

namespace platform {

RichEdit::RichEdit(QWidget *parent) : QTextEdit(parent) {}

void RichEdit::loadFrom(const QByteArray &data)
{
    // rtfToDocument takes non-RTF data as code page 1251 plain text.
    rtfToDocument(data, *document());
}

QByteArray RichEdit::saveRtf() const
{
    return documentToRtf(*document());
}

QString RichEdit::plainText() const
{
    return toPlainText();
}

} // namespace platform
