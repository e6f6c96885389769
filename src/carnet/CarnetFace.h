#pragma once
// The face of a carnet's printed forms, filled the same way for the green cover and for the
// vouchers: the carnet's number, the chamber, the end of validity, the holder, its address, the
// representative and the intended use. The cover's face also carries the day and the place of
// issue, and on the pre-printed blank it shows only these values.
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {
class Report;
class ReportObject;
}

// The value of one column of the carnet's row (a Ccod column name).
using CarnetColumnValue = std::function<QVariant(const QString &column)>;

enum class CarnetFaceKind {
    Cover,   // GreenFull.fr3: d1..d9, Rich1..Rich4
    Voucher, // AnotherFull.fr3: d1..d5, Rich1..Rich4
};

// Fills the face objects of the loaded template. onForm (the cover only): every other object of
// the face is hidden. Raises EReportError when the template lacks one of the objects.
void FillCarnetFace(platform::Report &report, const CarnetColumnValue &carnet, CarnetFaceKind kind, bool onForm);

// Loads a blob column's RTF into a rich-text object (an empty text for NULL). Raises EReportError
// when the object is no rich-text object.
void LoadRichObject(const QVariant &blob, platform::ReportObject &richObject);
