#pragma once
// Prepared report pages (PreparedPage.h) painted onto any QPainter device: an image, a PDF writer,
// a printer.
#include "platform/PreparedPage.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QImage;
class QPagedPaintDevice;
class QPainter;

namespace platform {

// The height in millimetres a memo's text takes when painted wrapped in the memo's width.
double memoTextHeight(const ReportObject &memo, const QString &text);
// How many characters from the start of the text fit, wrapped in the memo's width, into that
// height (millimetres): the text is cut after a blank where it can be, inside a word only where
// the word alone is wider than the box. Leading blanks of the rest belong to the part that fits.
qsizetype memoTextFitting(const ReportObject &memo, const QString &text, double height);
// The memo's text as it is painted on a device of that resolution (dots per inch): a word wider
// than the box is broken inside itself onto lines of its own, so every character stays inside
// the box; other texts are painted as they are.
QString memoTextAsPainted(const PreparedItem &item, double dpi);

// Paints one page with the paper's top-left corner at the painter's origin; the device's logical
// resolution turns millimetres into device units.
void renderPage(QPainter &painter, const PreparedPage &page);
// The page as an image at that resolution (white paper).
QImage renderPageImage(const PreparedPage &page, int dpi = 150);
// Paints the pages (1-based numbers; empty: all) onto a paged device such as a QPrinter or a
// QPdfWriter, one device page each, each page's paper size set on the device. The device's
// margins are set to 0 (positions already hold them).
void renderPages(QPagedPaintDevice &device, const PreparedPages &pages, const QList<int> &pageNumbers = {});
// Writes the pages as a PDF file (through a temporary file renamed into place). Raises
// EReportError when the file cannot be written.
void writePdf(const PreparedPages &pages, const QString &path);
QByteArray pdfBytes(const PreparedPages &pages);

} // namespace platform
