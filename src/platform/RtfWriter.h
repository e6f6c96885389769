#pragma once
// Writing rich text as a Windows rich edit saves it: "{\rtf1\ansi\ansicpg1251\deff0\deflang1049"
// with a font table, "\viewkind4\uc1\pard", each paragraph ended by "\par" and a line end, text
// outside ASCII as \'hh in code page 1251, or as \uN? when the code page lacks the character.
// What these functions write, RtfReader reads back to the same text and formatting.
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace platform {

// The RTF of a plain text in one font (family and size in points). Line breaks ("\r\n", "\n" or
// "\r") end paragraphs, tabs become \tab; "\", "{" and "}" are escaped.
QByteArray plainTextToRtf(const QString &text, const QString &fontFamily, qreal pointSize);

// The RTF of a document: one paragraph per block with its alignment, each fragment's bold,
// italic, underline, size and font family (the document's default font where a fragment sets
// none), QChar::LineSeparator as \line.
QByteArray documentToRtf(const QTextDocument &document);

} // namespace platform
