#include "carnet/ReportPreview.h"

#include "platform/Dialogs.h"
#include "platform/ReportEngine.h"

#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>

QPrintPreviewDialog *CreateReportPreview(platform::Report &report)
{
    // The printer lives as long as the dialog: the dialog is its parent through a holder object.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!report.printerName.isEmpty() && report.printerName != QLatin1String("Default"))
        printer->setPrinterName(report.printerName);
    // Item positions already hold the page margins: paint from the paper's corner.
    printer->setFullPage(true);
    auto *dialog = new QPrintPreviewDialog(printer.get(), platform::dialogParent());
    QObject::connect(dialog, &QObject::destroyed, [printer] {});
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [&report](QPrinter *target) {
        target->setFullPage(true);
        platform::renderPages(*target, report.preparedPages());
    });
    if (!report.allowPrintInPreview) {
        // Qt gives the preview's actions no names: find the print action by its own text.
        const QString print = QPrintPreviewDialog::tr("Print");
        for (QAction *action : dialog->findChildren<QAction *>()) {
            if (action->text() == print) {
                action->setEnabled(false);
                action->setVisible(false);
            }
        }
    }
    return dialog;
}

int ShowReportPreview(platform::Report &report)
{
    std::unique_ptr<QPrintPreviewDialog> dialog(CreateReportPreview(report));
    return platform::dialogs().exec(dialog.get());
}
