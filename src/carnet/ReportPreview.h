#pragma once
// The report engine's preview window: a print preview of a prepared report, run modally through
// the dialog provider (so tests script it). Without the report's allowPrintInPreview the window
// offers no print button.
namespace platform {
class Report;
}
class QPrintPreviewDialog;
class QRect;
class QSize;
class QSizeF;

// The window size that shows a whole page of that paper (millimetres) at its natural size on a
// screen of that resolution, the preview's bars and margins included; no larger than the screen's
// available area.
QSize PreviewWindowSize(const QSizeF &paperMillimetres, const QRect &available, double logicalDpi);

// Builds the preview of the report's prepared pages (not shown); the caller owns it.
QPrintPreviewDialog *CreateReportPreview(platform::Report &report);
// Shows the preview of the report's prepared pages and returns the dialog's result.
int ShowReportPreview(platform::Report &report);
