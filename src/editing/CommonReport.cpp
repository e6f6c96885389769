#include "editing/CommonReport.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "globals/qvRegistry.h"
#include "platform/Exception.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

double ReportScale = 1.0;
double RunningTotals[3] = {0, 0, 0};
double CarriedTotals[3] = {0, 0, 0};
bool DataEnded = false;
TReportParams *SavedPositions = nullptr;
int PreparedPageCount = 0;
quint8 PageSelection = 0;

namespace {

using platform::EReportError;
using platform::Report;
using platform::ReportBand;
using platform::ReportObject;

QString errorText(const std::exception &e)
{
    return platform::errorMessage(e);
}

ReportBand &bandOf(Report &report, const char *name)
{
    const platform::ReportPage *page = report.findPage(QStringLiteral("Page2"));
    ReportBand *band = page ? page->findBand(QLatin1String(name)) : nullptr;
    if (!band)
        throw EReportError(QStringLiteral("В шаблоне отчёта нет полосы %1").arg(QLatin1String(name)));
    return *band;
}

ReportObject &in(ReportBand &band, const QString &name)
{
    ReportObject *object = band.findObject(name);
    if (!object)
        throw EReportError(QStringLiteral("В полосе %1 шаблона нет объекта %2").arg(band.name, name));
    return *object;
}

ReportObject &in(ReportBand &band, const char *name)
{
    return in(band, QLatin1String(name));
}

const TReportParams &positions(Report &report)
{
    if (SavedPositions)
        return *SavedPositions;
    if (report.positions)
        return static_cast<const TReportParams &>(*report.positions);
    throw EReportError(QStringLiteral("Позиции объектов отчёта не сохранены"));
}

void setGroup(ReportBand &container, const QString &prefix, bool visible)
{
    for (const char *kind : {"Line", "Memo", "Shape"}) {
        for (int i = 1;; ++i) {
            ReportObject *object = container.findObject(prefix + QLatin1String(kind) + QString::number(i));
            if (!object)
                break;
            object->visible = visible;
        }
    }
}

void show(ReportBand &band, std::initializer_list<const char *> groups)
{
    for (const char *g : groups)
        ShowGroup(band, QLatin1String(g));
}

void hide(ReportBand &band, std::initializer_list<const char *> groups)
{
    for (const char *g : groups)
        HideGroup(band, QLatin1String(g));
}

QString currentText(const char *field)
{
    if (!DM)
        throw EReportError(QStringLiteral("Нет модуля данных"));
    return DM->ASQC.value(QLatin1String(field)).toString();
}

// Texts of a goods row's memos: the template's [Dataset."Field"] references filled in.
QString filledText(Report &report, const ReportObject &object, const ReportBand *band, int row)
{
    static const QRegularExpression field(QStringLiteral(R"re(\[([^\[\]".]+)\."([^"\]]+)"\])re"));
    QString out;
    qsizetype last = 0;
    auto it = field.globalMatch(object.text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += object.text.mid(last, m.capturedStart() - last);
        if (platform::ReportDataSet *ds = report.dataSet(m.captured(1))) {
            const int r = (band && band->dataSet == m.captured(1) && row >= 0) ? row : 0;
            if (r < ds->rowCount())
                out += ds->text(r, m.captured(2));
        }
        last = m.capturedEnd();
    }
    out += object.text.mid(last);
    return out;
}

// Footer sums: the running totals, none after the end of the data.
void showFooterSums(ReportBand &footer)
{
    for (int i = 0; i < 3; ++i)
        in(footer, QStringLiteral("DFMemo%1").arg(i + 1)).text = DataEnded ? QString() : ExtendedToStringNull(RunningTotals[i]);
}

// Every page header copies the running totals as the sums brought forward.
void showCarriedTotals(ReportBand &header)
{
    for (int i = 0; i < 3; ++i) {
        CarriedTotals[i] = RunningTotals[i];
        in(header, QStringLiteral("DHMemo%1").arg(i + 1)).text = ExtendedToStringNull(CarriedTotals[i]);
    }
}

void placeCarriedTotals(ReportBand &header, double y)
{
    in(header, "DWMemo1").top = y;
    in(header, "DWMemo2").top = y;
    const double top = in(header, "DWMemo1").top + 11 * ReportScale;
    for (const char *name : {"DHMemo1", "DHMemo2", "DHMemo3"})
        in(header, name).top = top;
}

void setEngineHeight(Report &report, double millimetres, const ReportBand &header, const ReportBand &footer)
{
    platform::ReportPage *page = report.findPage(QStringLiteral("Page2"));
    page->engineHeight = millimetres * ReportScale + header.height + footer.height;
}

} // namespace

QString GetTextStatus(int nStatus)
{
    switch (nStatus & 0xFF) {
    case 6: return QStringLiteral("проект");
    case 7: return QStringLiteral("выдан");
    case 8: return QStringLiteral("просрочен");
    case 9: return QStringLiteral("возвращен");
    case 10: return QStringLiteral("испорчен");
    default: return QStringLiteral("неизвестен");
    }
}

int GetShowPage(int page)
{
    if (page == 2)
        return 1;
    return page % 2 == 0 ? 3 : 2;
}

QString ExtendedToStringNull(double value)
{
    try {
        if (value == 0)
            return {};
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(value, 'g', 12);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.ExtendedToStringNull"), errorText(e));
        return {};
    }
}

QString Recode(const QByteArray &utf8Text)
{
    return QString::fromUtf8(utf8Text);
}

void SetStartValues(Report &report)
{
    DataEnded = false;
    for (int i = 0; i < 3; ++i)
        CarriedTotals[i] = RunningTotals[i] = 0;
    report.object(QStringLiteral("BHDMemo2")).text = currentText("rFullNum").mid(2, 17);
    const QString money = currentText("Money");
    report.object(QStringLiteral("DWMemo1")).text = money;
    report.object(QStringLiteral("DataMemo11")).text = money;
    const QVariant sum = DM->ASQC.value(QStringLiteral("SumMoneyText"));
    report.object(QStringLiteral("DataMemo9")).text =
        sum.typeId() == QMetaType::QByteArray ? Recode(sum.toByteArray()) : sum.toString();
    ReportScale = report.object(QStringLiteral("cLine13")).height / 202.0;
}

void SetStartValuesAnother(Report &report)
{
    SetStartValues(report);
}

void SetCarnetHeaderAnother(Report &report, int vd)
{
    ReportBand &ph = bandOf(report, "PageHeader1");
    ReportBand &pf = bandOf(report, "PageFooter1");
    const double mm = ReportScale;
    const int kind = PrintDocType;
    switch (vd) {
    case 1:
        show(ph, {"AH", "KH"});
        hide(ph, {"BH", "BHD", "DH", "CH"});
        placeCarriedTotals(ph, 26 * mm);
        ph.height = 35.5 * mm;
        pf.height = 51 * mm;
        setEngineHeight(report, 193, ph, pf);
        break;
    case 2: {
        const TReportParams &saved = positions(report);
        saved.RestorePositions();
        saved.ShiftLeft(ReportScale, 5);
        const int dg = ContinuationOffset(kind, false, true);
        const int dv = ContinuationOffset(kind, false, false);
        saved.ShiftLeft(ReportScale, dg);
        show(ph, {"BH", "BHD", "DH"});
        hide(ph, {"AH", "CH", "KH"});
        placeCarriedTotals(ph, (45 + dv) * mm);
        in(ph, "BHDMemo2").top = (15 + dv) * mm;
        in(ph, "BHDMemo1").top = (14 + dv) * mm;
        ph.height = (63 + dv) * mm;
        pf.height = 48 * mm;
        setEngineHeight(report, 169, ph, pf);
        break;
    }
    case 3: {
        const TReportParams &saved = positions(report);
        saved.RestorePositions();
        const int dg = ContinuationOffset(kind, true, true);
        const int dv = ContinuationOffset(kind, true, false);
        saved.ShiftLeft(ReportScale, dg);
        show(ph, {"CH", "DH", "AH"});
        hide(ph, {"KH", "BH", "BHD"});
        placeCarriedTotals(ph, (26 + dv) * mm);
        ph.height = (44 + dv) * mm;
        pf.height = 47 * mm;
        setEngineHeight(report, 190, ph, pf);
        break;
    }
    default:
        break;
    }
    showCarriedTotals(ph);
}

void SetCarnetFooterAnother(Report &report, int vd)
{
    try {
        ReportBand &pf = bandOf(report, "PageFooter1");
        switch (vd) {
        case 1:
            show(pf, {"AF", "YF"});
            hide(pf, {"BF", "CF"});
            break;
        case 2:
            show(pf, {"BF", "YF"});
            hide(pf, {"AF", "CF"});
            break;
        case 3:
            show(pf, {"CF"});
            hide(pf, {"BF", "AF", "YF"});
            break;
        default:
            break;
        }
        if (vd >= 1 && vd <= 3) {
            for (const char *name : {"DFMemo1", "DFMemo2", "DFMemo3"})
                in(pf, name).top = 25 * ReportScale;
        }
        showFooterSums(pf);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.SetCarnetFooterAnother"), errorText(e));
    }
}

void SetDataEnd(int)
{
    DataEnded = true;
}

void CurrentData(const QString &dataName, const QString &dataText)
{
    try {
        QString text = dataText;
        text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (text.isEmpty())
            text = QStringLiteral("0");
        bool ok = false;
        double value = QLocale().toDouble(text, &ok);
        // Numbers from the database carry a point whatever the user's locale.
        if (!ok)
            value = QLocale::c().toDouble(text, &ok);
        if (!ok)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        if (dataName == QLatin1String("DataMemo2"))
            RunningTotals[0] += value;
        else if (dataName == QLatin1String("DataMemo3"))
            RunningTotals[1] += value;
        else if (dataName == QLatin1String("DataMemo4"))
            RunningTotals[2] += value;
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.CurrentData"), errorText(e));
    }
}

void SetPageDisplacement(int vd, const QString &frxCompName)
{
    try {
        if (frxCompName != QLatin1String("MasterData1") || (vd != 2 && vd != 3))
            return;
        if (!SavedPositions)
            throw EReportError(QStringLiteral("Позиции объектов отчёта не сохранены"));
        SavedPositions->RestorePositions();
        if (vd == 2) {
            SavedPositions->ShiftLeft(ReportScale, 5);
            SavedPositions->ShiftLeft(ReportScale, ContinuationOffset(PrintDocType, false, true));
        } else {
            SavedPositions->ShiftLeft(ReportScale, ContinuationOffset(PrintDocType, true, true));
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.SetPageDisplacement"), errorText(e));
    }
}

void FinishedOperation(Report &report, int page)
{
    // The report's own page selection during preparation is always all pages.
    if (PreparedPageCount % 2 == 1 && page == PreparedPageCount) {
        bandOf(report, "PageHeader1").visible = false;
        report.newPage();
    }
}

int ReadPrinterOffset(const QString &valueName)
{
    TqvRegistry registry(KEY_READ);
    if (registry.OpenKey(kPrinterOffsetsKey, false) != 0) {
        WriteEvent(EVENTLOG_AUDIT_FAILURE, 9, 0x40000404, {kPrinterOffsetsKey});
        return 0;
    }
    return registry.ReadInteger(valueName);
}

int ContinuationOffset(int kind, bool back, bool horizontal)
{
    static const char *const names[6][3] = {
        {"Green2", "Green3", "Green4"},         {"YellowIn2", "Yellow3", "Yellow4"},
        {"YellowOut2", "Yellow3", "Yellow4"},   {"WhiteIn2", "White3", "White4"},
        {"WhiteOut2", "White3", "White4"},      {"Blue2", "Blue3", "Blue4"},
    };
    if (kind < 0 || kind > 5)
        return 0;
    const QString axis = horizontal ? QStringLiteral("g") : QStringLiteral("v");
    const int sheet = ReadPrinterOffset(axis + QLatin1String(names[kind][back ? 2 : 1]));
    const int backPage = ReadPrinterOffset(axis + QLatin1String(names[kind][0]));
    return sheet - backPage;
}

void ShowGroup(ReportBand &container, const QString &prefix)
{
    setGroup(container, prefix, true);
}

void HideGroup(ReportBand &container, const QString &prefix)
{
    setGroup(container, prefix, false);
}

void FieldToRichView(const QVariant &field, ReportObject &richObject)
{
    if (richObject.kind != ReportObject::Rich)
        throw EReportError(QStringLiteral("Объект %1 шаблона не является форматированным текстом").arg(richObject.name));
    richObject.rtf = field.isNull() ? QByteArray() : field.toByteArray();
}

void RegisterReportFunctions(Report &report)
{
    report.registerHandler(QStringLiteral("SetStartValues"), [](platform::ReportEvent &e) { SetStartValues(e.report); });
    report.registerHandler(QStringLiteral("SetStartValuesAnother"),
                           [](platform::ReportEvent &e) { SetStartValuesAnother(e.report); });
    report.registerHandler(QStringLiteral("SetCarnetHeaderAnother"),
                           [](platform::ReportEvent &e) { SetCarnetHeaderAnother(e.report, GetShowPage(e.pageNumber)); });
    report.registerHandler(QStringLiteral("SetCarnetFooterAnother"),
                           [](platform::ReportEvent &e) { SetCarnetFooterAnother(e.report, GetShowPage(e.pageNumber)); });
    report.registerHandler(QStringLiteral("SetDataEnd"),
                           [](platform::ReportEvent &e) { SetDataEnd(GetShowPage(e.pageNumber)); });
    report.registerHandler(QStringLiteral("CurrentData"), [](platform::ReportEvent &e) {
        if (e.object)
            CurrentData(e.object->name, filledText(e.report, *e.object, e.band, e.row));
    });
    report.registerHandler(QStringLiteral("SetPageDisplacement"), [](platform::ReportEvent &e) {
        SetPageDisplacement(GetShowPage(e.pageNumber), e.band ? e.band->name : QString());
    });
    report.registerHandler(QStringLiteral("FinishedOperation"),
                           [](platform::ReportEvent &e) { FinishedOperation(e.report, e.pageNumber); });
}
