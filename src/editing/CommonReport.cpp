/*
 * Lays out the header and footer bands of a printed carnet report page by page and keeps the
 * column sums that run from one page to the next. GetShowPage turns a page number into one of
 * three forms, and the header and footer functions place, show and hide the template's named
 * objects for that form. SetStartValues has to run first: it clears the totals and measures the
 * scale that turns layout millimetres into report units. CurrentData then adds goods rows up in
 * the shared TPrintContext, a footer prints the sums, and the next header copies them as brought
 * forward. Reports reach these functions as events through RegisterReportFunctions or by name
 * through CallReportFunction.
 */
#include "editing/CommonReport.h"

#include "carnet/CarnetFace.h"
#include "carnet/CommonCarnet.h"
#include "carnet/ReportDataSets.h"
#include "globals/EventIds.h"
#include "globals/RegistryAccess.h"
#include "platform/Exception.h"
#include "platform/NumberText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

using platform::EReportError;
using platform::Report;
using platform::ReportBand;
using platform::ReportObject;

QString errorText(const std::exception &e)
{
    return platform::errorMessage(e);
}

// Searches Page2 only. A missing page and a missing band raise the same error, so callers get a
// valid reference and need no null check.
ReportBand &bandOf(Report &report, const char *name)
{
    const platform::ReportPage *page = report.findPage(QStringLiteral("Page2"));
    ReportBand *band = page ? page->findBand(QLatin1String(name)) : nullptr;
    if (!band)
        throw EReportError(QStringLiteral("В шаблоне отчёта нет полосы %1").arg(QLatin1String(name)));
    return *band;
}

// For objects the layout cannot do without: a missing one raises an error naming band and object.
// Objects a template may lack are looked up with findObject instead.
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

// The position list of whoever prepares the report: the print view's, or the one the cover
// preview hands to the report.
const platform::ReportPositions &positions(const TPrintContext &context, const Report *report)
{
    // The context's own list wins over the report's; the report may be null, and then only the
    // context can supply one.
    if (context.SavedPositions)
        return *context.SavedPositions;
    if (report && report->positions)
        return *report->positions;
    throw EReportError(QStringLiteral("Позиции объектов отчёта не сохранены"));
}

// Members of a group are named prefix, kind, number, as in BHLine1 or BHMemo12. The kind must
// follow the prefix directly, so "BH" does not reach BHDMemo1, and callers list "BHD" as a group
// of its own.
void setGroup(ReportBand &container, const QString &prefix, bool visible)
{
    for (const char *kind : {"Line", "Memo", "Shape"}) {
        for (int i = 1;; ++i) {
            ReportObject *object = container.findObject(prefix + QLatin1String(kind) + QString::number(i));
            // Numbers run from 1 without gaps: the first missing one ends the search for that
            // kind, so an object numbered after a gap would keep its old visibility.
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

// A column of the carnet the report prints (its carnet dataset's row).
QVariant carnetValue(Report &report, const char *field)
{
    // The carnet is the dataset's first row; a missing or empty dataset raises an error rather
    // than printing blanks.
    platform::ReportDataSet *carnet = report.dataSet(kReportCarnetDataSet);
    if (!carnet || carnet->rowCount() < 1)
        throw EReportError(QStringLiteral("Нет данных карнета для отчёта"));
    return carnet->value(0, QLatin1String(field));
}

// Texts of a goods row's memos: the template's [Dataset."Field"] references filled in.
QString filledText(Report &report, const ReportObject &object, const ReportBand *band, int row)
{
    // Captures the dataset name and the field name. The dataset part admits no dot, quote or
    // bracket, so a match cannot run from one reference into the next.
    static const QRegularExpression field(QStringLiteral(R"re(\[([^\[\]".]+)\."([^"\]]+)"\])re"));
    QString out;
    qsizetype last = 0;
    auto it = field.globalMatch(object.text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += object.text.mid(last, m.capturedStart() - last);
        if (platform::ReportDataSet *ds = report.dataSet(m.captured(1))) {
            // The current row counts only for the dataset the band itself is bound to. References
            // to other datasets, or calls without a band or row, read row 0.
            const int r = (band && band->dataSet == m.captured(1) && row >= 0) ? row : 0;
            if (r < ds->rowCount())
                out += ds->text(r, m.captured(2));
        }
        // Moves past the reference even when its dataset is unknown or the row lies beyond the
        // end, so an unresolved reference vanishes from the text instead of being printed raw.
        last = m.capturedEnd();
    }
    out += object.text.mid(last);
    return out;
}

// Footer sums and the note that the list goes on: both only where another sheet follows the page
// with goods or the closing band, whatever band moved there (the end of the data may already be
// marked when the band after the goods is the one that did not fit).
void showFooterSums(const Report &report, ReportBand &footer, const TPrintContext &context)
{
    const bool followed = report.pageGoesOn() || !context.DataEnded;
    for (int i = 0; i < 3; ++i)
        in(footer, QStringLiteral("DFMemo%1").arg(i + 1)).text =
            followed ? ExtendedToStringNull(context.RunningTotals[i]) : QString();
    // Looked up with findObject because a template may lack this note, whereas the three sums
    // above must exist.
    if (ReportObject *note = footer.findObject(QStringLiteral("DFMemo4")))
        note->visible = followed;
}

// Every page header copies the running totals as the sums brought forward.
void showCarriedTotals(ReportBand &header, TPrintContext &context)
{
    // Before any goods row the running totals are zero, and ExtendedToStringNull turns zero into
    // an empty text, so the first header shows no sums.
    for (int i = 0; i < 3; ++i) {
        context.CarriedTotals[i] = context.RunningTotals[i];
        in(header, QStringLiteral("DHMemo%1").arg(i + 1)).text = ExtendedToStringNull(context.CarriedTotals[i]);
    }
}

void placeCarriedTotals(ReportBand &header, double y, double scale)
{
    in(header, "DWMemo1").top = y;
    in(header, "DWMemo2").top = y;
    // The sums brought forward stand 11 mm below the DWMemo pair: with y at 26 mm they start at 37
    // mm.
    const double top = in(header, "DWMemo1").top + 11 * scale;
    for (const char *name : {"DHMemo1", "DHMemo2", "DHMemo3"})
        in(header, name).top = top;
}

// The engine height is the room for the goods in millimetres plus both bands, so header and footer
// heights must be final before the call. With a scale of 4, 169 mm gives 676 units plus the two
// bands.
void setEngineHeight(Report &report, double millimetres, double scale, const ReportBand &header,
                     const ReportBand &footer)
{
    // Not checked for null: the callers have already fetched their bands through bandOf, which
    // raises when Page2 is missing.
    platform::ReportPage *page = report.findPage(QStringLiteral("Page2"));
    page->engineHeight = millimetres * scale + header.height + footer.height;
}

} // namespace

QString GetTextStatus(int nStatus)
{
    // Only the low byte holds the status; higher bits are masked off and do not affect the text.
    switch (nStatus & 0xFF) {
    case csProject: return QStringLiteral("проект");
    case csIssued: return QStringLiteral("выдан");
    case csOverdue: return QStringLiteral("просрочен");
    case csReturned: return QStringLiteral("возвращен");
    case csSpoiled: return QStringLiteral("испорчен");
    default: return QStringLiteral("неизвестен");
    }
}

// Page 2 gives form 1, any other even page form 3, and odd pages form 2. So pages 2, 3, 4, 5, 6
// give 1, 2, 3, 2, 3.
int GetShowPage(int page)
{
    if (page == 2)
        return 1;
    return page % 2 == 0 ? 3 : 2;
}

QString ExtendedToStringNull(double value)
{
    try {
        // Zero prints as nothing, so columns without a sum stay blank. A failed conversion also
        // yields an empty text, but is logged.
        if (value == 0)
            return {};
        // The same figure the editor and the register show, whatever the desktop's locale.
        return platform::decimalText(value, 12);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.ExtendedToStringNull"), errorText(e));
        return {};
    }
}

QString Recode(const QByteArray &utf8Text)
{
    return QString::fromUtf8(utf8Text);
}

// Must run before any header or footer function: it resets the totals and the end-of-data mark
// left in the context and sets ReportScale, by which the layout multiplies its millimetres.
void SetStartValues(Report &report, TPrintContext &context)
{
    context.DataEnded = false;
    for (int i = 0; i < 3; ++i)
        context.CarriedTotals[i] = context.RunningTotals[i] = 0;
    // Skips the first two characters of the number and takes at most the next 17; a text of two
    // characters or fewer gives an empty memo.
    report.object(QStringLiteral("BHDMemo2")).text = carnetValue(report, "rFullNum").toString().mid(2, 17);
    const QString money = carnetValue(report, "Money").toString();
    report.object(QStringLiteral("DWMemo1")).text = money;
    report.object(QStringLiteral("DataMemo11")).text = money;
    // The column may arrive as raw bytes or as text; bytes are decoded as UTF-8, anything else is
    // taken as the variant's own string.
    const QVariant sum = carnetValue(report, "SumMoneyText");
    report.object(QStringLiteral("DataMemo9")).text =
        sum.typeId() == QMetaType::QByteArray ? Recode(sum.toByteArray()) : sum.toString();
    // The line cLine13 serves as a ruler taken to be 202 mm long: a height of 808 units gives 4
    // units per millimetre.
    context.ReportScale = report.object(QStringLiteral("cLine13")).height / 202.0;
    // The captions of the total in words are printed on the blank already; the voucher template
    // has none.
    for (const char *caption : {"DataMemo7", "DataMemo10"})
        if (ReportObject *o = report.findObject(QLatin1String(caption)))
            o->visible = !context.PrintOnForm;
}

void SetStartValuesAnother(Report &report, TPrintContext &context)
{
    SetStartValues(report, context);
}

namespace {

// Reads the position at the moment of the call. Layout chained through it must therefore go from
// top to bottom, or an object is hung under a position that is about to change.
double bottomOf(ReportBand &band, const char *name)
{
    const ReportObject &o = in(band, name);
    return o.top + o.height;
}

void setTops(ReportBand &band, std::initializer_list<const char *> names, double top)
{
    for (const char *name : names)
        in(band, name).top = top;
}

// Both ends are included and each number in the range must exist, since a missing object raises an
// error.
void setTopsNumbered(ReportBand &band, const char *prefix, int from, int to, double top)
{
    for (int i = from; i <= to; ++i)
        in(band, QLatin1String(prefix) + QString::number(i)).top = top;
}

// The column heads of the cover's page header below a first line at Y.
void placeHeaderBlock(ReportBand &ph, double y)
{
    // The order of the steps carries the layout: each bottomOf below relies on an object placed
    // earlier. Heights are read, not set, here, so a caller that wants another height for XHMemo1
    // must set it before the call.
    setTopsNumbered(ph, "XHLine", 1, 9, y);
    setTopsNumbered(ph, "XHMemo", 1, 5, y);
    setTops(ph, {"XHMemo15", "XHMemo6"}, y);
    setTops(ph, {"XHMemo7", "XHMemo13"}, bottomOf(ph, "XHMemo6"));
    in(ph, "XHMemo14").top = bottomOf(ph, "XHMemo7");
    in(ph, "XHMemo12").top = bottomOf(ph, "XHMemo5");
    in(ph, "DWMemo1").top = bottomOf(ph, "XHMemo12");
    in(ph, "XHMemo11").top = bottomOf(ph, "XHMemo4");
    in(ph, "DWMemo2").top = bottomOf(ph, "XHMemo11");
    in(ph, "XHMemo10").top = bottomOf(ph, "XHMemo3");
    in(ph, "XHMemo9").top = bottomOf(ph, "XHMemo2");
    in(ph, "XHMemo8").top = bottomOf(ph, "XHMemo1");
    // The next row of heads hangs under the first column's stack, XHMemo1 and then XHMemo8, so a
    // taller XHMemo1 pushes the whole row down.
    setTopsNumbered(ph, "XHMemo", 16, 22, bottomOf(ph, "XHMemo8"));
    in(ph, "XHLine10").top = bottomOf(ph, "XHMemo8");
    // KHLine1 is placed even on forms that hide its group, because XHLine13 takes its start from
    // it.
    setTops(ph, {"XHLine11", "KHLine1"}, bottomOf(ph, "XHMemo16"));
    in(ph, "XHLine13").top = bottomOf(ph, "KHLine1");
    in(ph, "BHMemo8").top = bottomOf(ph, "XHMemo16");
    // The sums brought forward share the row of BHMemo8, directly under the heads.
    setTops(ph, {"DHMemo1", "DHMemo2", "DHMemo3"}, in(ph, "BHMemo8").top);
    in(ph, "BHMemo9").top = bottomOf(ph, "XHMemo16");
    in(ph, "BHLine5").top = bottomOf(ph, "BHMemo9");
    setTops(ph, {"BHMemo6", "BHMemo7", "BHLine1", "BHLine2", "BHLine3"}, y);
    in(ph, "BHLine4").top = y + in(ph, "BHLine1").height;
    // Puts the right end of BHLine3 on XHLine2: with XHLine2 at 200 and a width of 40, the memo
    // and the lines aligned to it start at 160.
    in(ph, "BHMemo6").left = in(ph, "XHLine2").left - in(ph, "BHLine3").width;
    in(ph, "BHMemo7").left = in(ph, "BHMemo6").left + in(ph, "BHMemo6").width;
    for (const char *name : {"BHLine1", "BHLine3", "BHLine4"})
        in(ph, name).left = in(ph, "BHMemo6").left;
    in(ph, "BHLine2").left = in(ph, "BHMemo7").left;
}

// Gives the vertical column lines one common height h. XHLine3 must already have its final height,
// because the last line is computed from it.
void setHeaderLineHeights(ReportBand &ph, double h)
{
    in(ph, "XHLine2").height = h;
    for (int i = 4; i <= 9; ++i)
        in(ph, QStringLiteral("XHLine%1").arg(i)).height = h;
    // XHLine13 starts lower than the others, under the heads and KHLine1, so the heights of
    // XHLine3 and KHLine1 come off. With h at 211 mm and XHLine3 at 28 mm, 183 mm less KHLine1
    // remains.
    in(ph, "XHLine13").height = h - in(ph, "XHLine3").height - in(ph, "KHLine1").height;
}

double heights(ReportBand &band, std::initializer_list<const char *> names)
{
    double sum = 0;
    for (const char *name : names)
        sum += in(band, name).height;
    return sum;
}

void placeFooterBlock(ReportBand &pf, double y)
{
    setTops(pf, {"XFLine1", "XFLine3"}, y);
    setTopsNumbered(pf, "XFLine", 5, 9, y);
    setTops(pf, {"XFLine4", "XFMemo1", "XFMemo2", "DFMemo1", "DFMemo2", "DFMemo3"}, y);
    // The note that the list goes on stands in the totals row, left of "Итого".
    if (ReportObject *note = pf.findObject(QStringLiteral("DFMemo4")))
        note->top = y;
    // The height of XFLine3 is the depth of the totals row: a row starting at 8 with a height of
    // 24 puts the closing line at 32.
    in(pf, "XFLine2").top = bottomOf(pf, "XFLine3");
    setTops(pf, {"XFLine10", "XFLine11", "YFMemo3"}, in(pf, "XFLine2").top);
}

// The stamp memos below their first one at top.
void placeStampMemos(ReportBand &pf, double top)
{
    // Memos 4 and 5 share a row, 6 comes below them, 7 and 8 share the next row, and 9 closes the
    // stack. Each row depends on the one before it.
    in(pf, "XFMemo4").top = top;
    in(pf, "XFMemo5").top = in(pf, "XFMemo4").top;
    in(pf, "XFMemo6").top = bottomOf(pf, "XFMemo4");
    in(pf, "XFMemo7").top = bottomOf(pf, "XFMemo6");
    in(pf, "XFMemo8").top = in(pf, "XFMemo7").top;
    in(pf, "XFMemo9").top = bottomOf(pf, "XFMemo7");
}

// Hides every object of the band whose name begins with none of the prefixes.
void hideAllBut(ReportBand &band, std::initializer_list<const char *> prefixes)
{
    // Only hides and never shows, so objects that a group call or the footer note logic has hidden
    // stay hidden. It therefore has to run after those steps.
    for (const auto &o : band.objects) {
        bool keep = false;
        for (const char *prefix : prefixes)
            keep = keep || o->name.startsWith(QLatin1String(prefix));
        if (!keep)
            o->visible = false;
    }
}

} // namespace

// vd is a form from GetShowPage. Other values leave the layout alone but still refresh the sums
// brought forward. Errors are not caught here, unlike in the footer functions.
void SetCarnetHeader(Report &report, TPrintContext &context, int vd)
{
    ReportBand &ph = bandOf(report, "PageHeader1");
    ReportBand &pf = bandOf(report, "PageFooter1");
    const double mm = context.ReportScale;
    switch (vd) {
    case 1:
        show(ph, {"AH", "KH"});
        hide(ph, {"BH", "BHD", "DH", "CH"});
        setTops(ph, {"AHMemo1", "AHMemo2"}, 0);
        placeHeaderBlock(ph, in(ph, "AHMemo1").height);
        // Form 1 takes its line height, and below its footer height, from model lines in the
        // template, while forms 2 and 3 set the line height in millimetres.
        setHeaderLineHeights(ph, in(ph, "aLine13").height);
        ph.height = heights(ph, {"XHMemo21", "XHMemo15", "AHMemo1"}) + 6 * mm;
        pf.height = in(pf, "apLine13").height + 6 * mm;
        setEngineHeight(report, 193, mm, ph, pf);
        break;
    case 2: {
        const platform::ReportPositions &saved = positions(context, &report);
        // Saved positions are restored before shifting because this runs for page after page;
        // otherwise the shifts would add up.
        saved.restorePositions();
        saved.shiftLeft(mm, 5);
        // dg is the horizontal and dv the vertical printer correction, both in millimetres. dg
        // moves the objects through shiftLeft, while dv is worked into each top and into the
        // header height.
        const int dg = ContinuationOffset(0, false, true, &report);
        const int dv = ContinuationOffset(0, false, false, &report);
        saved.shiftLeft(mm, dg);
        show(ph, {"BH", "BHD", "DH"});
        hide(ph, {"AH", "KH", "CH"});
        setTops(ph, {"BHMemo1", "BHMemo11", "BHMemo12"}, dv * mm);
        setTops(ph, {"BHMemo4", "BHMemo5"}, bottomOf(ph, "BHMemo1"));
        in(ph, "BHMemo2").top = bottomOf(ph, "BHMemo11");
        in(ph, "BHMemo10").top = bottomOf(ph, "BHMemo2");
        // Both heights must be set before the two calls below: placeHeaderBlock stacks the heads
        // under XHMemo1, and setHeaderLineHeights subtracts XHLine3.
        in(ph, "XHMemo1").height = 13 * mm;
        in(ph, "XHLine3").height = 28 * mm;
        setTops(ph, {"BHShape1", "BHDMemo1"}, bottomOf(ph, "BHMemo11"));
        setTops(ph, {"BHMemo3", "BHDMemo2"}, bottomOf(ph, "BHMemo12"));
        // The column heads start under the two stacked title memos, moved by the same vertical
        // correction as the titles.
        placeHeaderBlock(ph, heights(ph, {"BHMemo4", "BHMemo1"}) + dv * mm);
        setHeaderLineHeights(ph, 211 * mm);
        ph.height = heights(ph, {"BHMemo8", "BHMemo4", "BHMemo1", "XHMemo21", "XHMemo15"}) + dv * mm + 6 * mm;
        for (const char *name : {"DHMemo1", "DHMemo2", "DHMemo3", "DWMemo2", "DWMemo1"})
            in(ph, name).top += 2; // report units, not millimetres
        pf.height = in(pf, "bpLine13").height;
        setEngineHeight(report, 169, mm, ph, pf);
        break;
    }
    case 3: {
        const platform::ReportPositions &saved = positions(context, &report);
        saved.restorePositions();
        const int dg = ContinuationOffset(0, true, true, &report);
        const int dv = ContinuationOffset(0, true, false, &report);
        saved.shiftLeft(mm, dg);
        show(ph, {"CH", "DH", "AH"});
        hide(ph, {"BH", "KH", "BHD"});
        setTops(ph, {"AHMemo1", "AHMemo2"}, dv * mm);
        in(ph, "XHMemo1").height = 13 * mm;
        in(ph, "XHLine3").height = 28 * mm;
        placeHeaderBlock(ph, in(ph, "AHMemo1").height + dv * mm);
        // Hiding the BH group also hid these three, but form 3 needs them for the row of sums
        // brought forward, so they are switched back on afterwards.
        for (const char *name : {"BHMemo8", "BHMemo9", "BHLine5"})
            in(ph, name).visible = true;
        setHeaderLineHeights(ph, 226 * mm);
        ph.height = heights(ph, {"BHMemo8", "XHMemo21", "XHMemo15", "AHMemo1"}) + dv * mm + 2 * mm;
        pf.height = in(pf, "cpLine13").height - 4 * mm;
        setEngineHeight(report, 190, mm, ph, pf);
        break;
    }
    default:
        break;
    }
    // Runs for each header whatever its form, so the carried sums equal the running totals at the
    // moment the page starts.
    showCarriedTotals(ph, context);
    // On the pre-printed blank only the data of the header is printed.
    if (context.PrintOnForm)
        hideAllBut(ph, {"BHD", "DHM"});
}

void SetCarnetFooter(Report &report, const TPrintContext &context, int vd)
{
    // An error is logged and the page goes on with the steps done so far: a missing object leaves
    // the later ones where they were and the sums not refreshed.
    try {
        ReportBand &pf = bandOf(report, "PageFooter1");
        const double mm = context.ReportScale;
        switch (vd) {
        case 1:
            show(pf, {"AF", "YF"});
            hide(pf, {"BF", "CF"});
            placeFooterBlock(pf, 6 * mm);
            // These move relative to where they stand, while the rest get absolute tops, so
            // repeating this branch on the same objects would add another 6 mm. GetShowPage
            // selects it for page 2 alone.
            for (const char *name : {"YFShape1", "YFMemo1", "YFMemo2", "XFMemo4", "XFMemo5", "XFMemo6", "XFMemo7",
                                     "XFMemo8", "XFMemo9"})
                in(pf, name).top += 6 * mm;
            break;
        case 2: {
            show(pf, {"BF", "YF"});
            hide(pf, {"AF", "CF"});
            placeFooterBlock(pf, 2 * mm);
            in(pf, "BFMemo1").top = bottomOf(pf, "XFLine3");
            in(pf, "BFMemo2").top = in(pf, "BFMemo1").top;
            in(pf, "BFMemo3").top = bottomOf(pf, "BFMemo1");
            in(pf, "BFMemo4").top = in(pf, "BFMemo3").top;
            in(pf, "BFMemo5").top = bottomOf(pf, "BFMemo3");
            setTops(pf, {"BFMemo6", "YFShape1"}, in(pf, "BFMemo5").top);
            // The two memos meet at the middle of the shape: with a top of 40 and a height of 20
            // the middle is 50, so a first memo 6 high starts at 44 and the second at 50.
            const double middle = in(pf, "YFShape1").top + in(pf, "YFShape1").height / 2;
            in(pf, "YFMemo1").top = middle - in(pf, "YFMemo1").height;
            in(pf, "YFMemo2").top = bottomOf(pf, "YFMemo1");
            placeStampMemos(pf, bottomOf(pf, "YFShape1"));
            // The stamp is centred on the right edge of the first memo.
            const double right = in(pf, "BFMemo1").left + in(pf, "BFMemo1").width;
            for (const char *name : {"YFShape1", "YFMemo1", "YFMemo2"})
                in(pf, name).left = right - in(pf, name).width / 2;
            break;
        }
        case 3:
            show(pf, {"CF"});
            hide(pf, {"BF", "AF", "YF"});
            setTopsNumbered(pf, "CFLine", 1, 8, 0);
            // The totals row starts 2 mm above the lower end of CFLine1, so the CFLine tops must
            // be set first.
            placeFooterBlock(pf, bottomOf(pf, "CFLine1") - 2 * mm);
            placeStampMemos(pf, bottomOf(pf, "XFLine3"));
            break;
        default:
            break;
        }
        showFooterSums(report, pf, context);
        // Comes last so that the group calls cannot bring form objects back; the note DFMemo4
        // keeps the visibility showFooterSums gave it.
        if (context.PrintOnForm)
            hideAllBut(pf, {"DFM"});
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.SetCarnetFooter"), errorText(e));
    }
}

// Works like SetCarnetHeader but leaves the column heads where the template has them: only the
// DWMemo and DHMemo rows, the BHD memos and the band heights are set, in fixed millimetres.
void SetCarnetHeaderAnother(Report &report, TPrintContext &context, int vd)
{
    ReportBand &ph = bandOf(report, "PageHeader1");
    ReportBand &pf = bandOf(report, "PageFooter1");
    const double mm = context.ReportScale;
    const int kind = context.PrintDocType;
    switch (vd) {
    case 1:
        show(ph, {"AH", "KH"});
        hide(ph, {"BH", "BHD", "DH", "CH"});
        placeCarriedTotals(ph, 26 * mm, mm);
        ph.height = 35.5 * mm;
        pf.height = 51 * mm;
        setEngineHeight(report, 193, mm, ph, pf);
        break;
    case 2: {
        const platform::ReportPositions &saved = positions(context, &report);
        saved.restorePositions();
        saved.shiftLeft(mm, 5);
        const int dg = ContinuationOffset(kind, false, true, &report);
        const int dv = ContinuationOffset(kind, false, false, &report);
        saved.shiftLeft(mm, dg);
        show(ph, {"BH", "BHD", "DH"});
        hide(ph, {"AH", "CH", "KH"});
        // With a vertical correction of 2, DWMemo1 and DWMemo2 stand at 47 mm and the carried sums
        // at 58 mm, inside a header 65 mm high.
        placeCarriedTotals(ph, (45 + dv) * mm, mm);
        in(ph, "BHDMemo2").top = (15 + dv) * mm;
        in(ph, "BHDMemo1").top = (14 + dv) * mm;
        // The correction enlarges the header, and setEngineHeight adds the header height on top,
        // so the room for goods stays at 169 mm.
        ph.height = (63 + dv) * mm;
        pf.height = 48 * mm;
        setEngineHeight(report, 169, mm, ph, pf);
        break;
    }
    case 3: {
        const platform::ReportPositions &saved = positions(context, &report);
        saved.restorePositions();
        const int dg = ContinuationOffset(kind, true, true, &report);
        const int dv = ContinuationOffset(kind, true, false, &report);
        saved.shiftLeft(mm, dg);
        show(ph, {"CH", "DH", "AH"});
        hide(ph, {"KH", "BH", "BHD"});
        placeCarriedTotals(ph, (26 + dv) * mm, mm);
        ph.height = (44 + dv) * mm;
        pf.height = 47 * mm;
        setEngineHeight(report, 190, mm, ph, pf);
        break;
    }
    default:
        break;
    }
    showCarriedTotals(ph, context);
}

void SetCarnetFooterAnother(Report &report, const TPrintContext &context, int vd)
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
        // The three forms share one place for the sums, 25 mm from the top of the footer; other
        // values leave them where they are.
        if (vd >= 1 && vd <= 3) {
            for (const char *name : {"DFMemo1", "DFMemo2", "DFMemo3"})
                in(pf, name).top = 25 * context.ReportScale;
        }
        showFooterSums(report, pf, context);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.SetCarnetFooterAnother"), errorText(e));
    }
}

// The page form is accepted but ignored. Once set, the mark stays until SetStartValues clears it,
// and the footer sums then depend on pageGoesOn alone.
void SetDataEnd(TPrintContext &context, int)
{
    context.DataEnded = true;
}

// Has to be called once for each printed figure, since each call adds to the total. DataMemo2, 3
// and 4 feed totals 0, 1 and 2: "12,5" in DataMemo3 adds 12.5 to total 1.
void CurrentData(TPrintContext &context, const QString &dataName, const QString &dataText)
{
    try {
        QString text = dataText;
        text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // An empty figure counts as zero instead of raising a conversion error.
        if (text.isEmpty())
            text = QStringLiteral("0");
        // Printed figures carry a comma; a text from elsewhere may carry a point.
        const std::optional<double> parsed = platform::parseDecimal(text);
        // Parsing comes before the name is looked at, so a text that is no number is logged for
        // any memo. The error ends in the handler below and the totals stay unchanged.
        if (!parsed)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        const double value = *parsed;
        if (dataName == QLatin1String("DataMemo2"))
            context.RunningTotals[0] += value;
        else if (dataName == QLatin1String("DataMemo3"))
            context.RunningTotals[1] += value;
        else if (dataName == QLatin1String("DataMemo4"))
            context.RunningTotals[2] += value;
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.CurrentData"), errorText(e));
    }
}

namespace {

void pageDisplacement(const TPrintContext &context, const Report *report, int vd, const QString &frxCompName)
{
    try {
        // Only the goods band on forms 2 and 3 is displaced; other bands and form 1 return before
        // the saved positions are needed.
        if (frxCompName != QLatin1String("MasterData1") || (vd != 2 && vd != 3))
            return;
        const platform::ReportPositions &saved = positions(context, report);
        saved.restorePositions();
        const double mm = context.ReportScale;
        if (vd == 2) {
            // Adds the same fixed 5 mm as the form 2 header, then the printer correction for the
            // document kind.
            saved.shiftLeft(mm, 5);
            saved.shiftLeft(mm, ContinuationOffset(context.PrintDocType, false, true, report));
        } else {
            saved.shiftLeft(mm, ContinuationOffset(context.PrintDocType, true, true, report));
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonReport.SetPageDisplacement"), errorText(e));
    }
}

} // namespace

void SetPageDisplacement(const TPrintContext &context, int vd, const QString &frxCompName)
{
    // Without a report the positions must come from the context; if it has none, the error is
    // logged and nothing moves. The offsets are then read from the registry on each call.
    pageDisplacement(context, nullptr, vd, frxCompName);
}

// Pads an odd page count to an even one: with 5 prepared pages, page 5 hides both bands and adds a
// sixth page. An even count or an earlier page changes nothing.
void FinishedOperation(Report &report, const TPrintContext &context, int page)
{
    // The report's own page selection during preparation is always all pages.
    if (context.PreparedPageCount % 2 == 1 && page == context.PreparedPageCount) {
        // The padding page stays empty: a footer without its header would print fragments of
        // the form (a totals row with no columns, a signature block under no list).
        bandOf(report, "PageHeader1").visible = false;
        bandOf(report, "PageFooter1").visible = false;
        report.newPage();
    }
}

void NumberContinuationSheet(Report &report, int page)
{
    // Only odd pages carry the number; form 3 hides the BHD group, so the text left in the memo
    // does not show there.
    if (GetShowPage(page) != 2)
        return;
    // Pages 3 and 4 are the first continuation sheet, 5 and 6 the second, ...
    in(bandOf(report, "PageHeader1"), "BHDMemo1").text = QString::number((page - 1) / 2);
}

int ReadPrinterOffset(const QString &valueName)
{
    TqvRegistry registry(KEY_READ);
    // A key that cannot be opened is logged and counts as offset 0, so printing goes on
    // uncorrected. A missing value inside an opened key raises an error instead.
    if (registry.OpenKey(kPrinterOffsetsKey, false) != 0) {
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Registry, EventId::RegistryKeyUnavailable,
                   {kPrinterOffsetsKey});
        return 0;
    }
    return registry.ReadInteger(valueName);
}

namespace {

// The offsets read during one preparation of one report.
struct OffsetsOfPreparation
{
    // Serves only for comparison and is never dereferenced, so it may outlive the report it points
    // to.
    const Report *report = nullptr;
    // Tells apart two preparations of the same report object, so offsets changed between them are
    // read afresh.
    quint64 preparation = 0;
    QHash<QString, int> values;
};

int printerOffset(const QString &valueName, const Report *preparing)
{
    // Outside a preparation each call reads the registry, so a changed offset takes effect at
    // once.
    if (!preparing || !preparing->isPreparing())
        return ReadPrinterOffset(valueName);
    // One slot shared by all callers and not locked, so calls have to stay on one thread.
    // Switching to another report or preparation empties it.
    static OffsetsOfPreparation cache;
    if (cache.report != preparing || cache.preparation != preparing->preparationNumber()) {
        cache.report = preparing;
        cache.preparation = preparing->preparationNumber();
        cache.values.clear();
    }
    const auto it = cache.values.constFind(valueName);
    if (it != cache.values.constEnd())
        return *it;
    const int value = ReadPrinterOffset(valueName); // a missing value raises and is not kept
    cache.values.insert(valueName, value);
    return value;
}

} // namespace

// Gives the correction in millimetres as the difference of two stored offsets. For kind 0, front
// side, horizontal, it is gGreen3 minus gGreen2: 3 and 1 give 2. With back set, gGreen4 replaces
// gGreen3.
int ContinuationOffset(int kind, bool back, bool horizontal, const Report *preparing)
{
    static const char *const names[6][3] = {
        {"Green2", "Green3", "Green4"},         {"YellowIn2", "Yellow3", "Yellow4"},
        {"YellowOut2", "Yellow3", "Yellow4"},   {"WhiteIn2", "White3", "White4"},
        {"WhiteOut2", "White3", "White4"},      {"Blue2", "Blue3", "Blue4"},
    };
    // Must match the six rows of the table; an unknown kind gets no correction and reads nothing.
    if (kind < 0 || kind > 5)
        return 0;
    const QString axis = horizontal ? QStringLiteral("g") : QStringLiteral("v");
    const int sheet = printerOffset(axis + QLatin1String(names[kind][back ? 2 : 1]), preparing);
    const int backPage = printerOffset(axis + QLatin1String(names[kind][0]), preparing);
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
    LoadRichObject(field, richObject);
}

QVariant CallReportFunction(Report &report, TPrintContext &context, const QString &name, const QVariantList &args)
{
    // The position in this list is the case number in the switch below, so both must change
    // together.
    static const char *const names[] = {"GetTextStatus", "GetShowPage", "SetStartValues", "SetCarnetHeader",
                                        "SetCarnetFooter", "SetDataEnd", "CurrentData", "SetPageDisplacement",
                                        "SetStartValuesAnother", "SetCarnetHeaderAnother", "SetCarnetFooterAnother",
                                        "Recode", "ExtendedToStringNull", "FinishedOperation"};
    // Names match regardless of case. Both sides go through the same locale, so its special casing
    // rules cannot make equal names differ.
    const QLocale locale;
    const QString wanted = locale.toUpper(name);
    int index = -1;
    for (int i = 0; i < int(std::size(names)) && index < 0; ++i)
        if (locale.toUpper(QLatin1String(names[i])) == wanted)
            index = i;
    // A missing argument becomes an invalid QVariant, which converts to 0 or an empty text. A
    // header call without its argument thus gets form 0 and moves nothing.
    auto arg = [&args](int i) { return args.value(i); };
    switch (index) {
    case 0: return GetTextStatus(arg(0).toInt());
    case 1: return GetShowPage(arg(0).toInt());
    case 2: SetStartValues(report, context); break;
    case 3: SetCarnetHeader(report, context, arg(0).toInt()); break;
    case 4: SetCarnetFooter(report, context, arg(0).toInt()); break;
    case 5: SetDataEnd(context, arg(0).toInt()); break;
    case 6: CurrentData(context, arg(0).toString(), arg(1).toString()); break;
    case 7: SetPageDisplacement(context, arg(0).toInt(), arg(1).toString()); break;
    case 8: SetStartValuesAnother(report, context); break;
    case 9: SetCarnetHeaderAnother(report, context, arg(0).toInt()); break;
    case 10: SetCarnetFooterAnother(report, context, arg(0).toInt()); break;
    case 11: return Recode(arg(0).toByteArray());
    case 12: return ExtendedToStringNull(arg(0).toDouble());
    case 13: FinishedOperation(report, context, arg(0).toInt()); break;
    default: break;
    }
    // Functions without a result and unknown names alike return an invalid QVariant; an unknown
    // name is not reported.
    return {};
}

void RegisterReportFunctions(Report &report, std::shared_ptr<TPrintContext> context)
{
    using platform::ReportEvent;
    // Each handler keeps the context alive for as long as the report keeps the handler.
    auto on = [&report, &context](const char *name, void (*handler)(ReportEvent &, TPrintContext &)) {
        // The context pointer is captured by value, so all handlers of the report share one set of
        // totals and flags.
        report.registerHandler(QLatin1String(name), [context, handler](ReportEvent &e) { handler(e, *context); });
    };
    on("SetStartValues", [](ReportEvent &e, TPrintContext &c) { SetStartValues(e.report, c); });
    on("SetStartValuesAnother", [](ReportEvent &e, TPrintContext &c) { SetStartValuesAnother(e.report, c); });
    on("SetCarnetHeader", [](ReportEvent &e, TPrintContext &c) {
        // The event brings a page number, which becomes a form here, whereas CallReportFunction
        // passes on the form its caller gives.
        SetCarnetHeader(e.report, c, GetShowPage(e.pageNumber));
        NumberContinuationSheet(e.report, e.pageNumber);
    });
    on("SetCarnetFooter", [](ReportEvent &e, TPrintContext &c) { SetCarnetFooter(e.report, c, GetShowPage(e.pageNumber)); });
    on("SetCarnetHeaderAnother", [](ReportEvent &e, TPrintContext &c) {
        SetCarnetHeaderAnother(e.report, c, GetShowPage(e.pageNumber));
        NumberContinuationSheet(e.report, e.pageNumber);
    });
    on("SetCarnetFooterAnother",
       [](ReportEvent &e, TPrintContext &c) { SetCarnetFooterAnother(e.report, c, GetShowPage(e.pageNumber)); });
    on("SetDataEnd", [](ReportEvent &e, TPrintContext &c) { SetDataEnd(c, GetShowPage(e.pageNumber)); });
    on("CurrentData", [](ReportEvent &e, TPrintContext &c) {
        // The object holds the template text, so its references are filled from the current row
        // before the figure is added; an event without an object adds nothing.
        if (e.object)
            CurrentData(c, e.object->name, filledText(e.report, *e.object, e.band, e.row));
    });
    on("SetPageDisplacement", [](ReportEvent &e, TPrintContext &c) {
        // Passing the report lets its own position list serve when the context has none, and lets
        // the offsets be cached during preparation.
        pageDisplacement(c, &e.report, GetShowPage(e.pageNumber), e.band ? e.band->name : QString());
    });
    // Takes the plain page number, not a form, because it is compared with the prepared page
    // count.
    on("FinishedOperation", [](ReportEvent &e, TPrintContext &c) { FinishedOperation(e.report, c, e.pageNumber); });
}
