#pragma once
#include <QString>
#include <QVariant>

namespace platform {

// A row source offered to templates under a dataset name.
class ReportDataSet
{
public:
    virtual ~ReportDataSet() = default;
    virtual int rowCount() = 0;
    // The field's value in that row; an invalid QVariant for an unknown field.
    virtual QVariant value(int row, const QString &field) = 0;
    // The text of a value as a memo shows it: fractional numbers with the decimal comma the
    // views show, rich text (an RTF blob) as its plain text, everything else as its own text.
    virtual QString text(int row, const QString &field);
};

} // namespace platform
