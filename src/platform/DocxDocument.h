#pragma once
// Word documents in the Office Open XML format (.docx), as far as the system needs them.
//
// DocxDocument reads a document's top-level tables as cell texts, in one streaming pass over
// word/document.xml: nothing of the document is kept but those texts, and what an outside document
// may unpack and build is bounded (OfficePackage.h).
//
// DocxTemplate fills one of our own templates: cells of the template are set in its (small) DOM,
// while the rows added to a table are written at once to a temporary file as XML shaped like the
// table's last row, so the written document never exists as a tree in memory.
//
// Tables, rows and columns count from 1 as Word does.
#include "platform/Exception.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryFile;

namespace platform {

class OfficeBudget;

// The file is no usable .docx package (missing, damaged, a legacy binary .doc, bad XML, past its
// bounds) or a table, row or cell does not exist.
PELMARO_EXCEPTION(EDocxError, Exception);

class DocxDocument
{
public:
    // Reads the package. A legacy binary Word file (.doc) is refused with its own message.
    void load(const QString &path);
    // The same from the package's bytes; path only names the file in messages.
    void loadFromBytes(const QByteArray &bytes, const QString &path = QString());
    // Called while loading after each table row read, with the count of rows read so far.
    void setProgress(std::function<void(int rows)> progress) { progress_ = std::move(progress); }

    // The top-level tables of the document body.
    int tableCount() const { return int(tables_.size()); }
    int rowCount(int table) const;
    int columnCount(int table, int row) const;
    QString cellText(int table, int row, int column) const;
    // One table as rows of cell texts.
    QList<QStringList> table(int table) const;

    // True when the bytes begin with the signature of a legacy binary Office file.
    static bool isLegacyBinary(const QByteArray &head);

private:
    QList<QList<QStringList>> tables_;
    std::function<void(int)> progress_;
};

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
