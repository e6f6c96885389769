#pragma once
// The report functions the carnet templates call (registered with the report as named handlers),
// the template positions of the continuation page's objects, the carnet status texts and the
// loading of an RTF blob into a rich-text object.
//
// Templates name these handlers at their events; each handler takes its arguments from the event:
//   report onStart            "SetStartValues", "SetStartValuesAnother"
//   PageHeader1 onBeforePrint "SetCarnetHeader" (cover), "SetCarnetHeaderAnother" (vouchers)
//                             (Vd = GetShowPage(page number)), then NumberContinuationSheet
//   PageFooter1 onBeforePrint "SetCarnetFooter", "SetCarnetFooterAnother" (Vd as above)
//   MasterData1 onBeforePrint "SetPageDisplacement"      (Vd as above, the band's name)
//   a band after the goods    "SetDataEnd"
//   DataMemo2..4 onBeforePrint "CurrentData"             (the object's name and its filled text)
//   a footer object           "FinishedOperation"        (the page number)
//
// Every function works on the print context of the print it serves (carnet/PrintContext.h): the
// print view's or the cover preview's.
#include "carnet/PrintContext.h"
#include "platform/ReportEngine.h"

#include <QString>
#include <QVariant>

#include <memory>

// Template positions of a page's objects.
class TReportParams : public platform::ReportPositions
{
public:
    void SavePositions(const platform::ReportPage &page) { savePositions(page); }
    void RestorePositions() const { restorePositions(); }
    void ShiftLeft(double scale, double millimetres) const { shiftLeft(scale, millimetres); }
};

// The registry key of the printer offsets (under the current user).
inline const QString kPrinterOffsetsKey = QStringLiteral("\\SOFTWARE\\Brosquel\\Pelmaro");

// ---- the report functions
QString GetTextStatus(int nStatus);
int GetShowPage(int page);
QString ExtendedToStringNull(double value); // never raises
QString Recode(const QByteArray &utf8Text);
void SetStartValues(platform::Report &report, TPrintContext &context);
void SetStartValuesAnother(platform::Report &report, TPrintContext &context);
void SetCarnetHeader(platform::Report &report, TPrintContext &context, int vd);
void SetCarnetFooter(platform::Report &report, const TPrintContext &context, int vd); // never raises
void SetCarnetHeaderAnother(platform::Report &report, TPrintContext &context, int vd);
void SetCarnetFooterAnother(platform::Report &report, const TPrintContext &context, int vd); // never raises
void SetDataEnd(TPrintContext &context, int vd);
void CurrentData(TPrintContext &context, const QString &dataName, const QString &dataText); // never raises
void SetPageDisplacement(const TPrintContext &context, int vd, const QString &frxCompName); // never raises
void FinishedOperation(platform::Report &report, const TPrintContext &context, int page);
// Puts the continuation sheet's number (1 for the first) into "BHDMemo1" of the face of a
// continuation sheet; run with the page headers of the cover and the vouchers.
void NumberContinuationSheet(platform::Report &report, int page);

// The stored offset value (millimetres); 0 with the event 0x40000404 when the key cannot be opened.
// A value missing from an existing key raises.
int ReadPrinterOffset(const QString &valueName);


// The offset of a continuation sheet's face (back false) or back relative to the back page of that
// document kind, horizontal ("g" values) or vertical ("v" values). Called while that report is
// being prepared, each offset is read from the registry once per preparation (the page headers and
// every goods row ask for them); otherwise it is read afresh.
int ContinuationOffset(int kind, bool back, bool horizontal, const platform::Report *preparing = nullptr);

// Shows or hides the group prefix+"Line"/"Memo"/"Shape" 1, 2, ... of a band (up to the first gap).
void ShowGroup(platform::ReportBand &container, const QString &prefix);
void HideGroup(platform::ReportBand &container, const QString &prefix);

// Loads a blob column's RTF into a rich-text object (an empty text for NULL).
void FieldToRichView(const QVariant &field, platform::ReportObject &richObject);

// Calls one of the 14 report functions by name (compared in upper case) with its arguments in
// order; returns the result of the four functions that have one, otherwise an invalid value (also
// for an unknown name, which does nothing).
QVariant CallReportFunction(platform::Report &report, TPrintContext &context, const QString &name,
                           const QVariantList &args);

// Registers every handler above with the report (replacing earlier registrations); they work on
// that context, which they keep alive.
void RegisterReportFunctions(platform::Report &report, std::shared_ptr<TPrintContext> context);
