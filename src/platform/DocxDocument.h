#pragma once
// A Word document in the Office Open XML format (.docx): the zip package is read whole with
// libzip, its main part word/document.xml is edited as a DOM, and the package is written again
// with every other part unchanged. Only what the system's exports need: the text of table cells,
// appending rows and deleting rows, with tables, rows and columns counted from 1 as Word does.
#include "platform/Exception.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

// The file is no usable .docx package (missing, damaged, a legacy binary .doc, bad XML) or a
// table, row or cell does not exist.
PELMARO_EXCEPTION(EDocxError, Exception);

class DocxDocument
{
public:
    // Reads the package. A legacy binary Word file (.doc) is refused with its own message.
    void load(const QString &path);
    // The same from the package's bytes; path only names the file in messages.
    void loadFromBytes(const QByteArray &bytes, const QString &path = QString());

    // The top-level tables of the document body.
    int tableCount() const;
    int rowCount(int table) const;
    int columnCount(int table, int row) const;
    // Replaces the cell's text (line breaks become Word line breaks); the character format of the
    // cell's first run is kept.
    void setCellText(int table, int row, int column, const QString &text);
    QString cellText(int table, int row, int column) const;
    // Appends a row shaped like the table's last row, with empty cells; returns its number.
    int addRow(int table);
    void deleteRow(int table, int row);

    // The package with the edited document, written through a temporary file renamed into place.
    void save(const QString &path) const;
    QByteArray saveToBytes() const;
    // The current word/document.xml.
    QByteArray documentXml() const;

    // True when the bytes begin with the signature of a legacy binary Office file.
    static bool isLegacyBinary(const QByteArray &head);

private:
    QDomElement table(int table) const;
    QDomElement row(int table, int row) const;
    QDomElement cell(int table, int row, int column) const;

    QString path_;
    QList<QPair<QByteArray, QByteArray>> parts_; // member name (UTF-8) and bytes, in package order
    QDomDocument document_;
};

} // namespace platform
