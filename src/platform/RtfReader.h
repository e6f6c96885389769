#pragma once
// Reading the rich text kept in the database and the dictionary files (RTF as a Windows rich edit
// writes it) into plain text and into a QTextDocument.
//
// The reader takes the subset the system meets: groups, control words and symbols, \'hh in code
// page 1251 (or 1252 when the header says \ansicpg1252), \uN with its fallback, paragraphs, line
// breaks, tabs, bold, italic, underline, font size and font family. Destinations it does not show
// (\* groups, font/colour/style tables, document info, pictures, objects, field instructions,
// headers and footers) are skipped; a field's result is kept. Any input is safe: truncated or
// unbalanced text, huge numbers, binary garbage; groups nested deeper than kMaxRtfDepth are skipped.
// What is built from one text stays within buildLimit::kRichText (BuildBudget.h): rtfTables, the
// import's reader, refuses a text past it; the readers for display keep what was read up to it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace platform {

// Groups nested deeper than this are skipped with their content.
inline constexpr int kMaxRtfDepth = 256;

// True when the data starts with "{\rtf", after optional whitespace.
bool looksLikeRtf(const QByteArray &data);

// The visible text of the rich text. Paragraphs and line breaks are separated by "\n", tabs are
// "\t"; the paragraph mark that ends the last paragraph adds no line break ("a\par b\par}" and
// "a\par b}" both give "a\nb", "a\par\par}" gives "a\n"). Data that does not look like RTF is
// plain text in code page 1251 and comes back as it stands.
QString rtfToPlainText(const QByteArray &data);

// A table of the rich text: its rows in order, each the texts of its cells (the paragraphs of a
// cell separated by "\n").
using RtfTable = QList<QStringList>;

// The tables of the rich text in order (\trowd, \intbl, \cell, \row). Text outside rows between
// two rows separates two tables; a nested table's text stays in its outer cell. Empty for data
// that does not look like RTF. Raises EBuildLimit when the tables go past what may be built.
QList<RtfTable> rtfTables(const QByteArray &data);

// Replaces the document's content with the formatted rich text: one block per paragraph (the
// same paragraphs as rtfToPlainText), a \line as QChar::LineSeparator, character formats with
// bold, italic, underline, point size and font family, block alignment. Plain text (see above)
// goes in unformatted, its line breaks ("\r\n", "\n" or "\r") becoming paragraphs.
void rtfToDocument(const QByteArray &data, QTextDocument &document);

} // namespace platform
