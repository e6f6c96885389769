/*
 * Makes small Word and Excel files from plain lists of texts. writeDocx and writeXlsx put the XML
 * parts together as strings and pass them, as pairs of name and bytes, to writeZipPackage, which
 * alone touches the disk. The parts of a package find each other through member names,
 * relationship ids and content types, so a change to one of these has to be made in all places
 * that name it. Everything is inline, so several tests can include the header.
 */
#pragma once
// Word and Excel files made by the tests: zip packages written with libzip, the least
// each format needs.
#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <QPair>
#include <QString>
#include <QStringList>

#include <zip.h>

// Cases that run the real office suite are left to their own CTest entries, labelled "office"
// (tests/CMakeLists.txt), which set PELMARO_OFFICE; an inner loop skips them with ctest -LE office.
inline bool officeEntry()
{
    // Only the presence of the variable counts, so PELMARO_OFFICE=0 or an empty value also turns
    // these cases on.
    return qEnvironmentVariableIsSet("PELMARO_OFFICE");
}

// Writes a zip archive with the members (name, bytes) in order; false on failure.
inline bool writeZipPackage(const QString &path, const QList<QPair<QString, QByteArray>> &members)
{
    int error = 0;
    // ZIP_CREATE makes a missing file, and ZIP_TRUNCATE drops the contents of an existing one, so
    // no members of an older archive remain.
    zip_t *za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const auto &[name, bytes] : members) {
        // libzip does not copy the buffer, and the last argument 0 tells it not to free it either.
        // The bytes must therefore stay alive until zip_close reads them, which holds because they
        // belong to the caller's list.
        zip_source_t *source = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // Without the overwrite flag a name that occurs twice makes the add fail, and the function
        // returns false.
        if (!source || zip_file_add(za, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when the add succeeds, so after a failure it has
            // to be freed here. When creating the source failed, the pointer is null, which
            // zip_source_free accepts.
            zip_source_free(source);
            zip_discard(za);
            return false;
        }
    }
    // The archive is written only now, so errors such as a full disk or a missing folder show up
    // in this result.
    return zip_close(za) == 0;
}

// Replaces the ampersand, both angle brackets and the double quote, but not the apostrophe. The
// result therefore suits element text and attributes in double quotes, the only kind used below.
inline QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A .docx whose body holds the tables (each a list of rows of cell texts; "\n" in a cell makes
// paragraphs), each after a paragraph.
inline bool writeDocx(const QString &path, const QList<QList<QStringList>> &tables)
{
    QString body;
    for (const auto &table : tables) {
        body += QStringLiteral("<w:p><w:r><w:t>Таблица</w:t></w:r></w:p><w:tbl>");
        for (const QStringList &row : table) {
            body += QStringLiteral("<w:tr>");
            for (const QString &cell : row) {
                body += QStringLiteral("<w:tc>");
                // Splitting an empty text gives one empty part, so an empty cell still gets the
                // paragraph that Word expects in every cell. A text of two lines gives two
                // paragraphs. The space attribute keeps blanks at either end of the text.
                for (const QString &paragraph : cell.split(QLatin1Char('\n')))
                    body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>")
                                .arg(xmlEscaped(paragraph));
                body += QStringLiteral("</w:tc>");
            }
            body += QStringLiteral("</w:tr>");
        }
        body += QStringLiteral("</w:tbl>");
    }
    // The body is put in with a single arg call, which does not look for markers in what it
    // inserts, so a cell text holding %1 stays as it is. The empty paragraph after it keeps a
    // table from being the last block of the body.
    const QByteArray document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                       "<w:body>%1<w:p/></w:body></w:document>")
            .arg(body)
            .toUtf8();
    // The package is read from the outside in: _rels/.rels names word/document.xml as the main
    // part, and the content types tell what kind of part that is.
    return writeZipPackage(
        path,
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
          "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
         {"_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>"},
         {"word/document.xml", document}});
}

// A cell of a sheet: reference ("A1") and text; a text that is a number is written as a number,
// the others as shared strings.
using SheetCells = QList<QPair<QString, QString>>;

// An .xlsx with the sheets (name, cells) in order.
inline bool writeXlsx(const QString &path, const QList<QPair<QString, SheetCells>> &sheets)
{
    // The strings of all sheets in the order they are met. A cell refers to its text by the
    // position in this one list, so the list runs on from sheet to sheet.
    QStringList shared;
    QList<QPair<QString, QByteArray>> members;
    QString workbook, rels, types;
    for (int i = 0; i < sheets.size(); ++i) {
        // The number, counted from 1, ties a sheet together: the first has sheetId 1, the
        // relationship rId1 and the member sheet1.xml. The workbook, its relationships and the
        // content types all have to use the same one.
        const QString n = QString::number(i + 1);
        // Both values go in with one call, so a sheet name that contains %2 is not filled in by
        // mistake.
        workbook += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>").arg(xmlEscaped(sheets[i].first), n);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                    .arg(n);
        types += QStringLiteral("<Override PartName=\"/xl/worksheets/sheet%1.xml\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                     .arg(n);
        QString data;
        for (const auto &[reference, text] : sheets[i].second) {
            bool number = false;
            text.toDouble(&number);
            if (number) {
                data += QStringLiteral("<row><c r=\"%1\"><v>%2</v></c></row>").arg(reference, text);
            } else {
                // Equal texts are not merged. The cells Name, 5 and Name add two strings, so the
                // text cells get the indexes 0 and 1 and the number adds none.
                shared << text;
                data += QStringLiteral("<row><c r=\"%1\" t=\"s\"><v>%2</v></c></row>").arg(reference).arg(shared.size() - 1);
            }
        }
        members.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(n),
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<sheetData>%1</sheetData></worksheet>")
                            .arg(data)
                            .toUtf8()});
    }
    // Built only after the loop, when the strings of every sheet are known. The order must stay
    // that of the list, since the indexes are already written into the sheets.
    QString sst;
    for (const QString &s : shared)
        sst += QStringLiteral("<si><t xml:space=\"preserve\">%1</t></si>").arg(xmlEscaped(s));
    // The sheets were appended and the common parts are now put in front one by one, so the last
    // one prepended, the content types, becomes the first member of the archive.
    members.prepend({QStringLiteral("xl/sharedStrings.xml"),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">%1</sst>")
                         .arg(sst)
                         .toUtf8()});
    // The letter in the id keeps it apart from the numbered ids of the sheets. No part refers to
    // it by id; the reader finds the strings by the relationship's type.
    rels += QStringLiteral("<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    members.prepend({QStringLiteral("xl/_rels/workbook.xml.rels"),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1"
                                    "</Relationships>")
                         .arg(rels)
                         .toUtf8()});
    // The order of the sheet elements is the order of the tabs, and each leads through its r:id to
    // the relationships part above.
    members.prepend({QStringLiteral("xl/workbook.xml"),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
                                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                    "<sheets>%1</sheets></workbook>")
                         .arg(workbook)
                         .toUtf8()});
    members.prepend({QStringLiteral("_rels/.rels"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                     "Target=\"xl/workbook.xml\"/></Relationships>"});
    // Comes after the loop because it needs an entry for every sheet. An Override names the type
    // of one part, and parts without one fall back on the Default for their extension.
    members.prepend({QStringLiteral("[Content_Types].xml"),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                    "<Default Extension=\"rels\" ContentType=\"application/"
                                    "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                                    "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet."
                                    "main+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>%1</Types>")
                         .arg(types)
                         .toUtf8()});
    return writeZipPackage(path, members);
}
