/*
 * Fills the named objects of a loaded report template from one carnet row, which it reads column
 * by column through the caller's function. FillCarnetFace sets the texts d1 to d5 for both kinds,
 * adds d6 to d9 for the cover, then loads the four RTF blobs through LoadRichObject. Hiding comes
 * last and touches only visibility. An exception part way leaves the objects already filled as
 * they are.
 */
#include "carnet/CarnetFace.h"

#include "globals/DayNumbers.h"
#include "platform/ReportEngine.h"
#include "platform/WideBytes.h"

#include <QDate>

namespace {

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

} // namespace

void LoadRichObject(const QVariant &blob, platform::ReportObject &richObject)
{
    // The kind is checked before rtf is written, so an object of another kind raises the error and
    // stays unchanged.
    if (richObject.kind != platform::ReportObject::Rich)
        throw platform::EReportError(
            QStringLiteral("Объект %1 шаблона не является форматированным текстом").arg(richObject.name));
    richObject.rtf = blob.isNull() ? QByteArray() : blob.toByteArray();
}

void FillCarnetFace(platform::Report &report, const CarnetColumnValue &carnet, CarnetFaceKind kind, bool onForm)
{
    auto column = [&carnet](const char *name) { return carnet(QLatin1String(name)); };
    // Drops the first two characters and keeps at most 30 of the rest: "RU/123/24/0007" prints as
    // "/123/24/0007".
    setText(report, "d1", column("rFullNum").toString().mid(2, 30));
    setText(report, "d2", platform::fromWideBytes(column("xoqName").toByteArray()));
    setDate(report, column("GEndDate"), "d3", "d4", "d5");
    if (kind == CarnetFaceKind::Cover) {
        setDate(report, column("IStartDate"), "d7", "d8", "d9");
        setText(report, "d6", column("xoqCity").toString());
    }
    const char *const rich[4][2] = {{"Rich1", "rcMasterHolder"},
                                    {"Rich2", "rcMasterAddress"},
                                    {"Rich3", "rcRepresentativeName"},
                                    {"Rich4", "rcUse"}};
    for (const auto &r : rich)
        LoadRichObject(column(r[1]), report.object(QLatin1String(r[0])));
    if (kind == CarnetFaceKind::Cover && onForm) {
        const platform::ReportPage *face = report.findPage(QStringLiteral("Page1"));
        if (!face)
            throw platform::EReportError(QStringLiteral("В шаблоне отчёта нет страницы Page1"));
        for (platform::ReportObject *object : face->allObjects()) {
            // The choice goes by name prefix and case: a template object whose name starts with
            // neither "d" nor "Rich" disappears on the blank.
            if (!object->name.startsWith(QLatin1Char('d')) && !object->name.startsWith(QLatin1String("Rich")))
                object->visible = false;
        }
    }
}
