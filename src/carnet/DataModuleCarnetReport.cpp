// The data module's green cover: filling the cover's face from the current carnet and its preview.
#include "carnet/DataModuleCarnet.h"

#include "carnet/CarnetFace.h"
#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/ReportDataSets.h"
#include "carnet/ReportPreview.h"
#include "platform/ProgramFolder.h"
#include "platform/ReportEngine.h"

#include <memory>

using platform::dataPath;

namespace {

// The current carnet as one row and its goods, every row, under the templates' dataset names;
// kept until the next attachment (the report may prepare with them until then).
void attachDataSets(TDM &dm, platform::Report &report)
{
    static std::unique_ptr<SqlReportDataSet> carnet, goods;
    carnet = std::make_unique<SqlReportDataSet>(dm.ASQC, true);
    goods = std::make_unique<SqlReportDataSet>(dm.ASQG, false);
    report.setDataSet(kReportCarnetDataSet, carnet.get());
    report.setDataSet(kReportGoodsDataSet, goods.get());
}

// Runs body; an error is written under place and shown in the help line.
template <typename Body>
void GuardedWithHelpLine(const QString &place, Body &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        WriteErrorEvent(place, platform::errorMessage(e));
        SetHelpLine(platform::errorMessage(e));
    } catch (...) {
        WriteErrorEvent(place, QStringLiteral("unknown exception"));
        SetHelpLine(QStringLiteral("unknown exception"));
    }
}

} // namespace

void TDM::SetDateFaceGreen(bool onForm)
{
    GuardedWithHelpLine(QStringLiteral("DataModuleCarnet.TDM.SetDateFaceGreen"), [&] {
        attachDataSets(*this, frxReportCarnet);
        FillCarnetFace(frxReportCarnet, [this](const QString &column) { return ASQC.value(column); },
                       CarnetFaceKind::Cover, onForm);
    });
}

void TDM::ReportGreen()
{
    platform::ReportPositions positions;
    GuardedWithHelpLine(QStringLiteral("DataModuleCarnet.TDM.ReportGreen"), [&] {
        platform::Report &report = frxReportCarnet;
        report.positions = nullptr;
        report.loadFromFile(dataPath(QStringLiteral("GreenFull.fr3")));
        attachDataSets(*this, report);
        const platform::ReportPage *back = report.findPage(QStringLiteral("Page2"));
        if (!back)
            throw platform::EReportError(QStringLiteral("В шаблоне отчёта нет страницы Page2"));
        positions.savePositions(*back);
        report.positions = &positions;
        SetDateFaceGreen(false);
        report.prepare();
        ShowReportPreview(report);
    });
    frxReportCarnet.positions = nullptr;
}
