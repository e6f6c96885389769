#pragma once
// The carnet editor's project imports without widgets: the project document the project system
// sends (data/serv.xml), the goods table of a Word project and the two sheets of an Excel
// project. The editor (EditFormImportOskam.cpp, EditFormImportOffice.cpp) applies what these
// read to its controls, step by step, so a failure leaves the steps before it applied.
#include "editing/GoodsRows.h"

#include <QDate>
#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A decimal number as the project sources write it: "." or "," as the decimal separator, whatever
// the locale; no group separators. False for anything else (also an empty text).
bool ImportStrToFloat(const QString &text, double *value);
// A whole number (optional sign, digits only); false for anything else or out of range.
bool ImportStrToInt(const QString &text, qint32 *value);

// The goods sort key of a number: the whole number before its first "-", or the whole text
// without one. Raises platform::EConvertError "'x' is not a valid integer value".
qint32 ImportGoodsKey(const QString &number);

// ---- the project document

class TProjectDocument
{
public:
    // Parses the document and finds its first "row" element (the document element's name is not
    // checked). Raises platform::Exception for a text that is no XML or has no row.
    explicit TProjectDocument(const QByteArray &xml);

    // An attribute of the row; nothing when absent.
    std::optional<QString> Attribute(const QString &name) const;
    // "language" as a whole number, 1033 when absent or not a whole number.
    int Language() const;
    // A date attribute written as a day number (a number in either notation, its fraction the
    // time); nothing when absent. Raises platform::EConvertError when it is no day number.
    std::optional<QDate> DayNumberDate(const QString &name) const;
    // "insuranceCertificateDate": day, month and year over the separators point and space
    // (05.03.2024); nothing when absent. Raises platform::EConvertError for a text that gives
    // no valid date.
    std::optional<QDate> InsuranceDate() const;
    // The commodity elements of uGoodsList as goods rows of carnet idC, in order. Raises
    // platform::EConvertError for an itemOrder whose number part is no whole number.
    QList<TGoodsRow> Goods(qint32 idC) const;

private:
    QDomDocument document_;
    QDomElement row_;
};

// ---- Word project

// A Word cell's text as a goods description: line ends made uniform, the control characters
// other than line ends dropped, tabs as blanks (plain text; the editor makes it RTF).
QString WordDescriptionText(const QString &cell);
// The goods rows of a Word project's goods table (rows of cell texts, the first two rows the
// table's head; a missing cell reads as empty) for carnet idC. Raises platform::EConvertError
// when a row's number gives no sort key.
QList<TGoodsRow> WordGoodsRows(const QList<QStringList> &table, qint32 idC);
// The third table of a Word project file (.docx, .rtf, or a legacy .doc through the office
// converter) as rows of cell texts. Raises platform::Exception with a message for the user when
// the file has fewer than three tables or cannot be read. A .docx calls progress with the count
// of table rows read so far as it goes.
QList<QStringList> WordProjectTable(const QString &path, const std::function<void(int rows)> &progress = {});

// ---- Excel project

// What the Excel project's two sheets give; the texts of the cover are plain text.
struct TExcelProject
{
    QString countInput = QStringLiteral("1");
    QString countTransit = QStringLiteral("0");
    QString countOutput = QStringLiteral("1");
    int language = 1033;
    QString currency = QStringLiteral("USD");
    QString holder, address, representative, usage;
    QList<TGoodsRow> goods;
};
// Reads an .xlsx (or a legacy .xls through the office converter): sheet "Обложка" cells A1 to A9,
// sheet "Список" rows from 1 until column A is empty. Raises platform::Exception.
TExcelProject ReadExcelProject(const QString &path, qint32 idC);

// ---- the worker

