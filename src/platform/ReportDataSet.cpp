/*
 * Turns a field's value into display text by its runtime type: doubles and floats through
 * decimalText, RTF byte arrays through rtfToPlainText, the rest through QVariant's own conversion.
 */
#include "platform/ReportDataSet.h"

#include "platform/NumberText.h"
#include "platform/RtfReader.h"

namespace platform {

QString ReportDataSet::text(int row, const QString &field)
{
    const QVariant v = value(row, field);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return decimalText(v.toDouble());
    case QMetaType::QByteArray:
        if (looksLikeRtf(v.toByteArray()))
            return rtfToPlainText(v.toByteArray());
        return v.toString();
    default:
        return v.toString();
    }
}

} // namespace platform
