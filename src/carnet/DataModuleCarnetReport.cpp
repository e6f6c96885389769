// The data module's green cover: filling the cover's face from the current carnet and its preview.
#include "carnet/DataModuleCarnet.h"

#include "carnet/CommonCarnet.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/ReportPreview.h"
#include "globals/DayNumbers.h"
#include "platform/ProgramFolder.h"
#include "platform/ReportEngine.h"
#include "platform/WideBytes.h"

#include <QDate>

using platform::dataPath;

namespace {

// The current carnet, offered to templates as one row under "frxDBDatasetС" (Cyrillic ES).
class CarnetRowDataSet : public platform::ReportDataSet
{
public:
    int rowCount() override { return DM && DM->ASQC.isActive() && DM->ASQC.row() >= 0 ? 1 : 0; }
    QVariant value(int, const QString &field) override { return DM ? DM->ASQC.value(field) : QVariant(); }
};

// The goods of the current carnet, every row, under "frxDBDatasetG".
class GoodsDataSet : public platform::ReportDataSet
{
public:
    int rowCount() override { return DM && DM->ASQG.isActive() ? DM->ASQG.recordCount() : 0; }
    QVariant value(int row, const QString &field) override
    {
        if (!DM || !DM->ASQG.isActive())
            return {};
        return DM->ASQG.model()->record(row).value(field);
    }
};

const QString kCarnetDataSet = QStringLiteral("frxDBDatasetС");
const QString kGoodsDataSet = QStringLiteral("frxDBDatasetG");

void attachDataSets(platform::Report &report)
{
    static CarnetRowDataSet carnet;
    static GoodsDataSet goods;
    report.setDataSet(kCarnetDataSet, &carnet);
    report.setDataSet(kGoodsDataSet, &goods);
}

void setText(platform::Report &report, const char *name, const QString &text)
{
    report.object(QLatin1String(name)).text = text;
}

// Year, month and day of a day-number column into three objects; a missing date leaves them empty.
void setDate(platform::Report &report, const QVariant &dayNumber, const char *year, const char *month, const char *day)
{
    const QDate date = DayNumberValueToDate(dayNumber);
    setText(report, year, date.isValid() ? date.toString(QStringLiteral("yyyy")) : QString());
    setText(report, month, date.isValid() ? date.toString(QStringLiteral("MM")) : QString());
    setText(report, day, date.isValid() ? date.toString(QStringLiteral("dd")) : QString());
}

// The RTF of a blob column into a rich-text object (an empty one for NULL).
void setRich(platform::Report &report, const char *name, const QVariant &blob)
{
    platform::ReportObject &object = report.object(QLatin1String(name));
    if (object.kind != platform::ReportObject::Rich)
        throw platform::EReportError(QStringLiteral("Объект %1 шаблона не является форматированным текстом").arg(QLatin1String(name)));
    object.rtf = blob.isNull() ? QByteArray() : blob.toByteArray();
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
        platform::Report &report = frxReportCarnet;
        attachDataSets(report);
        setText(report, "d1", ASQC.value(QStringLiteral("rFullNum")).toString().mid(2, 30));
        setText(report, "d2", platform::fromWideBytes(ASQC.value(QStringLiteral("xoqName")).toByteArray()));
        setDate(report, ASQC.value(QStringLiteral("GEndDate")), "d3", "d4", "d5");
        setDate(report, ASQC.value(QStringLiteral("IStartDate")), "d7", "d8", "d9");
        setText(report, "d6", ASQC.value(QStringLiteral("xoqCity")).toString());
        setRich(report, "Rich1", ASQC.value(QStringLiteral("rcMasterHolder")));
        setRich(report, "Rich2", ASQC.value(QStringLiteral("rcMasterAddress")));
        setRich(report, "Rich3", ASQC.value(QStringLiteral("rcRepresentativeName")));
        setRich(report, "Rich4", ASQC.value(QStringLiteral("rcUse")));
        if (onForm) {
            const platform::ReportPage *face = report.findPage(QStringLiteral("Page1"));
            if (!face)
                throw platform::EReportError(QStringLiteral("В шаблоне отчёта нет страницы Page1"));
            for (platform::ReportObject *object : face->allObjects()) {
                if (!object->name.startsWith(QLatin1Char('d')) && !object->name.startsWith(QLatin1String("Rich")))
                    object->visible = false;
            }
        }
    });
}

void TDM::ReportGreen()
{
    platform::ReportPositions positions;
    // The preview is a copy of the cover whatever the print view printed last: the template's
    // functions read the blank flag and the document kind from the run state.
    const bool onForm = Session().PrintOnForm;
    const quint8 docType = Session().PrintDocType;
    Session().PrintOnForm = false;
    Session().PrintDocType = 0;
    GuardedWithHelpLine(QStringLiteral("DataModuleCarnet.TDM.ReportGreen"), [&] {
        platform::Report &report = frxReportCarnet;
        report.positions = nullptr;
        report.loadFromFile(dataPath(QStringLiteral("GreenFull.fr3")));
        report.printerName = Session().PrinterName.isEmpty() ? QStringLiteral("Default") : Session().PrinterName;
        attachDataSets(report);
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
    Session().PrintOnForm = onForm;
    Session().PrintDocType = docType;
}
