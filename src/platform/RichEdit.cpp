#include "platform/RichEdit.h"

#include "platform/DocumentFont.h"
#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace platform {

QString richTextFamily()
{
    return QStringLiteral("Arial");
}

RichEdit::RichEdit(QWidget *parent) : QTextEdit(parent)
{
    // Shown in the family it prints in.
    useDocumentFontForArial();
    applyTextFont();
}

void RichEdit::applyTextFont()
{
    // The widget's font may be set in pixels (the main window's is); the document needs points,
    // or the text would be stored in no size at all.
    QFont font(richTextFamily());
    font.setPointSizeF(kRichTextPointSize);
    document()->setDefaultFont(font);
}

void RichEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // A font inherited from the form would replace the document's default font.
    if (event->type() == QEvent::FontChange)
        applyTextFont();
}

void RichEdit::loadFrom(const QByteArray &data)
{
    // rtfToDocument takes non-RTF data as code page 1251 plain text.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    rtfToDocument(data, *document());
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat family;
    family.setFontFamilies(QStringList{richTextFamily()});
    all.mergeCharFormat(family);
    document()->setUndoRedoEnabled(undo);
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
