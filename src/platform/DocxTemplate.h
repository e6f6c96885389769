#pragma once
// A Word document (.docx) made from one of our own templates.
//
// DocxTemplate fills one of our own templates: cells of the template are set in its (small) DOM,
// while the rows added to a table are written at once to a temporary file as XML shaped like the
// table's last row, so the written document never exists as a tree in memory.
//
// Tables, rows and columns count from 1 as Word does.
#include "platform/DocxDocument.h" // EDocxError

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class DocxTemplate
{
public:
    DocxTemplate();
    ~DocxTemplate();

    // Reads the template package.
    void load(const QString &path);
    // Replaces the text of a cell of the template (line breaks become Word line breaks); the
    // character format of the cell's first run is kept.
    void setCellText(int table, int row, int column, const QString &text);
    void deleteRow(int table, int row);
    // Adds a row after the table's rows, shaped like the table's last row at the first row added
    // to it, with the texts in its cells from column 1 (fewer texts leave the other cells empty).
    void appendRow(int table, const QStringList &cells);
    int appendedRows(int table) const;

    // The document with its rows, written through a temporary file renamed into place.
    void save(const QString &path) const;

private:
    struct Shape;
    QDomElement table(int table) const;
    QDomElement row(int table, int row) const;

    QString path_;
    QString prefix_; // the prefix the document binds to WordprocessingML, with its colon
    QList<QPair<QByteArray, QByteArray>> parts_; // member name (UTF-8) and bytes, in package order
    QDomDocument document_;
    QMap<int, std::shared_ptr<Shape>> added_; // rows added per table
};

} // namespace platform
