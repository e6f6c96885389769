#pragma once
// A spreadsheet workbook in the Office Open XML format (.xlsx), read only: the sheets by name and
// the text of their cells (shared strings, inline strings, numbers as stored). Each part is read
// once as it unpacks (OfficePackage.h), within the bounds of one import; nothing of the workbook
// is evaluated (a formula cell gives its stored result).
#include "platform/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class OfficeBudget;
class OfficePackage;

// The file is no usable .xlsx package (missing, damaged, a legacy binary .xls, bad XML).
PELMARO_EXCEPTION(EXlsxError, Exception);

class XlsxWorkbook
{
public:
    // Reads every sheet of the package. A legacy binary workbook (.xls) is refused with its own
    // message; a book without shared strings has none.
    void load(const QString &path);
    // The same from the package's bytes; name only names the book in messages.
    void loadFromBytes(const QByteArray &bytes, const QString &name);

    QStringList sheetNames() const;
    bool hasSheet(const QString &name) const { return sheets_.contains(name); }
    // The cell's text (row and column from 1, as the sheet shows them); empty for a cell with no
    // value. Raises EXlsxError when the sheet does not exist.
    QString cellText(const QString &sheet, int row, int column) const;

private:
    using Cells = QHash<QPair<int, int>, QString>;
    void read(const QString &path, const std::function<OfficePackage()> &open);
    void readPackage(const OfficePackage &package, const QString &path);
    static Cells sheet(const OfficePackage &package, OfficeBudget &budget, const QString &path, const QString &partName,
                       const QStringList &shared);
    QStringList order_;
    QHash<QString, Cells> sheets_;
};

} // namespace platform
