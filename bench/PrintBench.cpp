/*
 * Times the printing of one carnet's cover with a chosen number of goods and compares it with
 * drawing the same prepared pages straight into a PDF. The carnet and its goods are stored through
 * the fixture, the print form is opened on the list's current carnet, and its print dialog is
 * answered in code so that the output lands in a temporary folder. The pages the report prepared
 * for that print then serve as the bare baseline. Order matters: rows before the list is reloaded,
 * dialog answers before the calls that open the dialogs, and the pages taken before the preview
 * prepares the report again.
 */
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CoverReport.h"
#include "carnet/DataModuleCarnet.h"
#include "editing/FormPrint.h"
#include "globals/DayNumbers.h"
#include "platform/ReportEngine.h"
#include "platform/WideBytes.h"
#include "store/CarnetList.h"
#include "support/CarnetFixture.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>


namespace bench {

namespace {

// The prepared pages drawn into a PDF through a printer, as the print does.
double drawPages(const platform::PreparedPages &pages, const QString &path)
{
    // The clock starts before the printer exists, so its set-up counts in the bare time as well.
    const double start = now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setFullPage(true);
    platform::renderPages(printer, pages);
    return now() - start;
}

} // namespace

// Returns true when the ratio goal is met, the print reported success and its PDF has content; one
// failing is enough for false.
bool printBenchmark(int goods)
{
    CarnetFixture fx;
    fx.loadAll();
    for (const char *name : {"GreenFull.fr3", "AnotherFull.fr3"})
        copyFile(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/") + QLatin1String(name),
                 fx.dataFile(QLatin1String(name)));
    const Carnet carnet = makeCarnet(0, 1, DateToDayNumber(QDate::currentDate()), QString::fromLatin1(CarnetFixture::kXoqn));
    fx.insertCarnet({{QStringLiteral("id"), 1},
                     {QStringLiteral("GNumber"), 1},
                     {QStringLiteral("STATUS"), 7},
                     {QStringLiteral("rFullNum"), carnet.fullNumber},
                     {QStringLiteral("Money"), QStringLiteral("EUR")},
                     {QStringLiteral("SumMoneyText"), carnet.sumText},
                     {QStringLiteral("xoqName"), platform::toWideBytes(carnet.chamberName)},
                     {QStringLiteral("xoqCity"), carnet.city},
                     {QStringLiteral("GEndDate"), carnet.endDate},
                     {QStringLiteral("IStartDate"), carnet.startDate},
                     {QStringLiteral("rcMasterHolder"), carnet.holder},
                     {QStringLiteral("rcMasterAddress"), carnet.address},
                     {QStringLiteral("rcRepresentativeName"), carnet.representative},
                     {QStringLiteral("rcUse"), carnet.use}});
    // The goods are inserted under 1, the id given to the carnet above; zero goods leaves a cover
    // with no goods rows.
    for (int k = 0; k < goods; ++k) {
        const Goods g = makeGoods(0, k);
        fx.insertGoods(1, {{QStringLiteral("Intf1Num"), g.intOrder},
                           {QStringLiteral("f1Num"), g.order},
                           {QStringLiteral("rcf2Goods"), g.description},
                           {QStringLiteral("f3Count"), g.count},
                           {QStringLiteral("f4Weight"), g.weight},
                           {QStringLiteral("f5Value"), g.value},
                           {QStringLiteral("f6Country"), g.country}});
    }
    DM->carnetList.reload(std::nullopt); // opened by the start: read again, on its first carnet
    CurrentUser().name = QStringLiteral("Главный");

    // Built after the reload, because the carnet to print is taken from the list's current row.
    TfPrint view(DM->Services());
    view.PrintCarnet(DM->carnetList.currentId());
    view.show();
    for (QLineEdit *field : view.OffsetFields)
        field->setText(QStringLiteral("0"));
    view.SaveOptionsToRegistry();
    // Setting an index that is already current sends no change signal, so the handler is called
    // directly afterwards.
    view.cbDocType->setCurrentIndex(0);
    view.cbDocTypeChange();
    view.ButtonCopy->click();
    view.ButtonPrintAllPages->click();

    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("print.pdf"));
    // Must be in place before PrintReport opens its dialog. The path is captured by value, and a
    // dialog of another kind is refused instead of being treated as a print dialog.
    fx.dialogs.answerDialog([printed](QDialog *dialog) {
        auto *print = qobject_cast<QPrintDialog *>(dialog);
        if (!print)
            return int(QDialog::Rejected);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    });
    // Reset here and read right after the print, so the fixture's set-up, the preview and the bare
    // drawings stay out of the peak.
    resetPeakMemory();
    double start = now();
    const bool started = view.PrintReport(false, 0, QString());
    const double ours = now() - start;
    const double mb = peakMemoryMb();
    const platform::PreparedPages pages = DM->frxReportCarnet.preparedPages();

    // The preview of the same cover: prepared once more, its window refused at once.
    fx.dialogs.answerDialog([](QDialog *) { return int(QDialog::Rejected); });
    start = now();
    ReportGreen(DM->frxReportCarnet, DM->carnets, view.CarnetId());
    const double preview = now() - start;

    QList<double> bares;
    // Each run overwrites the same file. The median ignores one slow run: 0.40, 0.42 and 0.90 s
    // give 0.42.
    for (int i = 0; i < 3; ++i)
        bares << drawPages(pages, dir.filePath(QStringLiteral("bare.pdf")));
    const double bare = median(bares);
    // A missing file also has size 0, so this covers both no output and empty output.
    const bool sameFile = QFile(printed).size() > 0;
    // For example, 1.2 s against a bare 0.5 s is 2.40, within the goal of 3.0.
    const double ratio = bare > 0 ? ours / bare : 0;
    const bool ok = ratio <= 3.0;
    std::printf("%s\n", QStringLiteral("print cover of %1 goods (%2 pages): %3 s, bare drawing of the prepared pages %4 s, "
                                       "ratio %5 (goal <= 3.0: %6); preview %7 s; peak memory %8 MB (the bench process while it printed)")
                             .arg(goods)
                             .arg(pages.size())
                             .arg(ours, 0, 'f', 3)
                             .arg(bare, 0, 'f', 3)
                             .arg(ratio, 0, 'f', 2)
                             .arg(ok ? QStringLiteral("met") : QStringLiteral("NOT met"))
                             .arg(preview, 0, 'f', 3)
                             .arg(mb, 0, 'f', 1)
                             .toUtf8()
                             .constData());
    std::fflush(stdout);
    if (!started || !sameFile)
        note(QStringLiteral("THE PRINT FAILED"));
    return ok && started && sameFile;
}

} // namespace bench
