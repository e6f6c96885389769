// The green cover: filling the cover's face from a carnet and its preview.
#include "carnet/CoverReport.h"

#include "carnet/CarnetFace.h"
#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/ReportDataSets.h"
#include "carnet/ReportPreview.h"
#include "platform/ProgramFolder.h"
#include "platform/ReportEngine.h"
#include "store/Carnet.h"

using platform::dataPath;

namespace {

// Runs body; an error is written under place and shown in the help line.
template <typename Body>
void GuardedWithHelpLine(const QString &place, Body &&body)
{
    // No exception leaves this function, so the code after a guarded call runs whatever happened
    // in the body.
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

void SetDateFaceGreen(platform::Report &report, const store::Carnet &carnet, bool onForm)
{
    GuardedWithHelpLine(QStringLiteral("DataModuleCarnet.TDM.SetDateFaceGreen"), [&] {
        FillCarnetFace(report, [&carnet](const QString &column) { return carnet.value(column); },
                       CarnetFaceKind::Cover, onForm);
    });
}

void ReportGreen(platform::Report &report, store::CarnetRepository &carnets, qint64 carnetId)
{
    // Both stand outside the guarded body because the report keeps using them until they are taken
    // off it at the end.
    platform::ReportPositions positions;
    std::optional<CarnetReportData> data;
    GuardedWithHelpLine(QStringLiteral("DataModuleCarnet.TDM.ReportGreen"), [&] {
        report.positions = nullptr;
        report.loadFromFile(dataPath(QStringLiteral("GreenFull.fr3")));
        data = CarnetReportData::load(carnets, carnetId);
        if (!data)
            throw platform::Exception(QStringLiteral("Карнет не найден в базе данных"));
        data->attachTo(report);
        const platform::ReportPage *back = report.findPage(QStringLiteral("Page2"));
        if (!back)
            throw platform::EReportError(QStringLiteral("В шаблоне отчёта нет страницы Page2"));
        // The positions are taken from the freshly loaded template, before the face is filled and
        // the report prepared.
        positions.savePositions(*back);
        report.positions = &positions;
        // SetDateFaceGreen guards itself: an error while filling is written and shown there, and
        // the preview still opens.
        SetDateFaceGreen(report, data->carnet(), false);
        report.prepare();
        ShowReportPreview(report);
    });
    // Reached after an error too. The report outlives this call, so it must not keep a pointer to
    // the local positions or stay attached to the local data. When the carnet was not loaded, data
    // is empty and there is nothing to detach.
    report.positions = nullptr;
    if (data)
        data->detachFrom(report);
}
