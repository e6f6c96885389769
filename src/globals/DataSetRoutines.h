#pragma once
// Dataset routines: locating a record of a client dataset by one or several key fields, and the
// converters that move wide text and rich text between blob fields, query parameters, rich-text
// edits and strings. Wide text in a blob is its UTF-16LE code units (WideStringStream.h).
//
// "Field" arguments are either a client dataset's field or a field of a query's current row
// (QSqlField, read-only). Errors of the dataset (unknown field, wrong state) pass to the caller.
#include "platform/ClientDataSet.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class QSqlField;

namespace platform {
class Param;
class RichEdit;
} // namespace platform

// Locate options, combined as flags.
inline constexpr quint8 loCaseInsensitive = 1; // both sides upper-cased
inline constexpr quint8 loPartialKey = 2;      // the key begins the field's text
inline constexpr quint8 loAnywhere = 4;        // the key stands anywhere in the field's text

// Moves to the first record whose field matches the key and returns true; without a match the
// dataset stays on the record it was on. A null field never matches; an empty key matches an
// empty text. The prefix and substring tests ignore case also without loCaseInsensitive, the
// equality test only with it. Views are not notified while it searches.
bool LocateByKey(platform::ClientDataSet &dataSet, const QString &fieldName, const QString &key,
                 quint8 options);

// The same with several key fields, their names separated by ";", " " or "," and their values in
// a QVariantList (or QStringList) of as many elements, or the value itself for one field. A null
// key matches only a null field. String and Memo fields compare as code page 1251 texts, Blob,
// WideString and WideMemo fields as wide texts (a null field counting as empty, the options as in
// LocateByKey); SmallInt, Integer, Boolean, Float, Date, Time and DateTime fields compare values.
// Raises platform::Exception "invalid KeyFields" without a name, platform::ERangeError when there
// are fewer values than names, and "unsupported DataType for field " + name for any other type.
bool LocateByKeys(platform::ClientDataSet &dataSet, const QByteArray &keyFields, const QVariant &keyValues,
                  quint8 options);

// Loads the edit from the field's blob (RTF, or plain text in code page 1251).
void FieldToControl(const platform::Field &field, platform::RichEdit &edit);
void FieldToControl(const QSqlField &field, platform::RichEdit &edit);
// Puts the field's dataset into editing (unless it is already) and stores the edit's RTF.
void ControlToField(const platform::RichEdit &edit, const platform::Field &field);
// The edit's RTF without its last "\par" into the parameter as a blob, so the empty paragraph the
// edit adds on loading does not pile up with every save.
void RichEditToParam(const platform::RichEdit &edit, platform::Param &param);
// Loads the edit from the parameter's bytes.
void ParamToRichEdit(const platform::Param &param, platform::RichEdit &edit);

// The field's blob as wide text (a null blob gives an empty text; an odd byte count gains a zero
// high byte).
QString FieldToWide(const platform::Field &field);
QString FieldToWide(const QSqlField &field);
// The parameter becomes a blob of the text's code units (an empty text: an empty blob).
void WideToParam(const QString &text, platform::Param &param);
// The parameter becomes a blob of the field's bytes (a null field: an empty blob).
void FieldToParam(const platform::Field &field, platform::Param &param);
void FieldToParam(const QSqlField &field, platform::Param &param);
// The parameter's bytes read as wide text.
QString ParamToWide(const platform::Param &param);
