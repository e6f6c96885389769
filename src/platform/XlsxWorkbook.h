#pragma once
// A spreadsheet workbook in the Office Open XML format (.xlsx), read only: the sheets by name and
// the text of their cells (shared strings, inline strings, numbers as stored). Read with libzip and
// Qt's XML reader; nothing of the workbook is evaluated (a formula cell gives its stored result).
#include "platform/Exception.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

// The file is no usable .xlsx package (missing, damaged, a legacy binary .xls, bad XML).
PELMARO_EXCEPTION(EXlsxError, Exception);

class XlsxWorkbook
{
public:
    // Reads every sheet of the package. A legacy binary workbook (.xls) is refused with its own
    // message.
    void load(const QString &path);

    QStringList sheetNames() const;
    bool hasSheet(const QString &name) const { return sheets_.contains(name); }
    // The cell's text (row and column from 1, as the sheet shows them); empty for a cell with no
    // value. Raises EXlsxError when the sheet does not exist.
    QString cellText(const QString &sheet, int row, int column) const;

private:
    using Cells = QHash<QPair<int, int>, QString>;
    QStringList order_;
    QHash<QString, Cells> sheets_;
};

} // namespace platform
