#include "carnet/ReportPreview.h"

#include "platform/Dialogs.h"
#include "platform/ReportEngine.h"

#include <QAction>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>

#include <QRect>
#include <QSize>

#include <algorithm>
#include <memory>

QSize PreviewWindowSize(const QSizeF &paperMillimetres, const QRect &available, double logicalDpi)
{
    // Room for the preview's tool bar, the frame around the page and a scroll bar.
    constexpr int kBarsHeight = 90, kMarginsWidth = 60;
    const int width = qRound(paperMillimetres.width() / 25.4 * logicalDpi) + kMarginsWidth;
    const int height = qRound(paperMillimetres.height() / 25.4 * logicalDpi) + kBarsHeight;
    return QSize(std::min(width, available.width()), std::min(height, available.height()));
}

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
    // Open large enough to read a whole page, the page fitted into the window.
    const QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QSizeF paper(210, 297);
        if (!report.preparedPages().isEmpty())
            paper = QSizeF(report.preparedPages().first().paperWidth, report.preparedPages().first().paperHeight);
        dialog->resize(PreviewWindowSize(paper, screen->availableGeometry(), screen->logicalDotsPerInch()));
    }
    if (auto *view = dialog->findChild<QPrintPreviewWidget *>())
        view->setZoomMode(QPrintPreviewWidget::FitInView);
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
