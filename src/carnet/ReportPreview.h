#pragma once
// The report engine's preview window: a print preview of a prepared report, run modally through
// the dialog provider (so tests script it). Without the report's allowPrintInPreview the window
// offers no print button.
namespace platform {
class Report;
}
class QPrintPreviewDialog;

// Builds the preview of the report's prepared pages (not shown); the caller owns it.
QPrintPreviewDialog *CreateReportPreview(platform::Report &report);
// Shows the preview of the report's prepared pages and returns the dialog's result.
int ShowReportPreview(platform::Report &report);
