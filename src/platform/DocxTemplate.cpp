/*
 * Fills the tables of a .docx template and writes the result as a new package. load() keeps the
 * package's parts in order and the main part as a DOM tree; setCellText() and deleteRow() edit
 * that tree directly. appendRow() leaves the tree alone and writes finished row XML to a temporary
 * file per table, so long tables do not grow in memory. save() joins tree and row files in a
 * temporary document part, builds the zip in memory and copies it to the target.
 */
#include "platform/DocxTemplate.h"

#include "platform/DocxWordMl.h"
#include "platform/OfficePackage.h"
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>

#include "platform/ZipArchiveIo.h"

#include <zip.h>

namespace platform {

namespace {

using namespace docx;
using namespace zipio;

// The text without the characters XML cannot hold (control characters other than the tab, lone
// surrogates, U+FFFE and U+FFFF).
QString xmlCharacters(QStringView text)
{
    // Surrogate pairs are copied together, so a character outside the basic plane survives while
    // half of one is dropped. Line ends are dropped as well, which is why callers split the text
    // with cellLines() first.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (!((u < 0x20 && u != '\t') || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)) {
            out += c;
        }
    }
    return out;
}

// The text as XML character data.
void appendXmlText(QString &out, QStringView text)
{
    // For XML built as a string; text that goes into a DOM node is escaped when the tree is
    // serialized and must not pass through here.
    out += xmlCharacters(text).toHtmlEscaped();
}

// The lines of a cell's text; each kind of line end counts as one.
QStringList cellLines(const QString &text)
{
    // "\r\n" is replaced before the single "\r", or it would count as two line ends: "a\r\nb\rc"
    // gives three lines. An empty text gives one empty line, not an empty list.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(QChar::LineSeparator, QLatin1Char('\n'));
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

// The document is parsed without namespace processing, so that it is written back exactly as it
// came (no namespace declarations added); elements of the main namespace are found by the prefix
// the root element binds to it.
QString wPrefix(const QDomDocument &doc)
{
    // xmlns:w bound to the main namespace gives "w:", and a default xmlns gives an empty prefix,
    // so that prefix + "tbl" is the tag name as written. Without either declaration "w:" is
    // assumed.
    const QDomNamedNodeMap attributes = doc.documentElement().attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        if (a.name().startsWith(QLatin1String("xmlns:")) && a.value() == kW)
            return a.name().mid(6) + QLatin1Char(':');
        if (a.name() == QLatin1String("xmlns") && a.value() == kW)
            return QString();
    }
    return QStringLiteral("w:");
}

// The direct children of an element with a WordprocessingML name.
QList<QDomElement> children(const QDomElement &parent, const QString &prefix, const QString &local)
{
    // Direct children only, so rows and cells of a table nested in a cell are not counted with the
    // outer table's.
    const QString tag = prefix + local;
    QList<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        found.append(e);
    return found;
}

// Leaves the cell one paragraph (its paragraph properties kept) without runs; returns the
// paragraph and the first run's character format.
QDomElement emptyCell(QDomDocument &doc, const QString &prefix, QDomElement tc, QDomElement *runFormat)
{
    // Edits the tree in place, since DOM handles share their nodes. A cell without a paragraph is
    // given one. runFormat stays untouched when the first run has no w:rPr, so callers test it for
    // null.
    QList<QDomElement> paragraphs = children(tc, prefix, QStringLiteral("p"));
    QDomElement p;
    if (paragraphs.isEmpty()) {
        p = doc.createElement(prefix + QStringLiteral("p"));
        tc.appendChild(p);
    } else {
        p = paragraphs.takeFirst();
        for (QDomElement &extra : paragraphs)
            tc.removeChild(extra);
    }
    const QDomElement run = p.firstChildElement(prefix + QStringLiteral("r"));
    const QDomElement format = run.firstChildElement(prefix + QStringLiteral("rPr"));
    // Cloned because the run holding the original is removed below, and the caller puts the format
    // into a new run.
    if (runFormat && !format.isNull())
        *runFormat = format.cloneNode(true).toElement();
    const QString properties = prefix + QStringLiteral("pPr");
    for (QDomNode n = p.firstChild(); !n.isNull();) {
        // Fetched before the removal, since a removed node no longer has a next sibling.
        const QDomNode next = n.nextSibling();
        if (!(n.isElement() && n.toElement().tagName() == properties))
            p.removeChild(n);
        n = next;
    }
    return p;
}

QString serialized(const QDomNode &node)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no line breaks or spaces between elements, so the XML stays as it was
    // and the marks can be found by exact text.
    node.save(stream, -1);
    stream.flush();
    return text;
}

// The cell mark is an element that stands where a cell's run goes, and the rows mark is a
// processing instruction that stands where a table's added rows go. Both are taken out again
// before anything reaches the finished document.
const QString kCellMark = QStringLiteral("pelmaro-cell");
const QString kRowsMark = QStringLiteral("pelmaro-rows");

} // namespace

// The rows added to one table: the XML of the table's last row cut at each cell's paragraph,
// with the character format of each cell's first run, and the file the rows go to.
struct DocxTemplate::Shape
{
    QStringList pieces;  // one more than the cells
    QStringList formats; // per cell, serialized w:rPr or empty
    std::unique_ptr<QTemporaryFile> file;
    int rows = 0;
};

DocxTemplate::DocxTemplate() = default;
DocxTemplate::~DocxTemplate() = default;

void DocxTemplate::load(const QString &path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EDocxError(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(nativePath(path), file.errorString()));
        if (DocxDocument::isLegacyBinary(file.read(8)))
            throw legacyError(path);
    }
    QList<QPair<QByteArray, QByteArray>> parts;
    QByteArray xml;
    try {
        const OfficePackage package(path);
        // One budget covers all parts, so it bounds the package's total and not just each part.
        OfficeBudget budget(QStringLiteral("Документ \"%1\"").arg(nativePath(path)));
        for (qint64 i = 0; i < package.count(); ++i) {
            const QByteArray data = package.read(i, budget);
            if (package.name(i) == kDocumentPart)
                xml = data;
            // The main part is listed too: its bytes are not written back, but its entry keeps its
            // place in the package, and save() puts the new XML there.
            parts.append({package.name(i).toUtf8(), data});
        }
    } catch (const EOfficePackageError &e) {
        throw EDocxError(QStringLiteral("Файл \"%1\" не является документом .docx или повреждён: %2")
                             .arg(nativePath(path), e.message()));
    }
    if (xml.isNull())
        throw EDocxError(QStringLiteral("В файле \"%1\" нет основного документа word/document.xml").arg(nativePath(path)));
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!setXmlContent(doc, xml, &error, &line))
        throw EDocxError(
            QStringLiteral("Документ \"%1\" содержит ошибку XML (строка %2): %3").arg(nativePath(path)).arg(line).arg(error));
    // Assigned only after everything that can fail, so a refused file leaves the loaded template
    // as it was. Clearing added_ drops the rows appended to the previous one.
    path_ = path;
    parts_ = parts;
    document_ = doc;
    prefix_ = wPrefix(document_);
    added_.clear();
}

// The element returned is a handle into document_, so changes made through it change the template
// although the method is const.
QDomElement DocxTemplate::table(int table) const
{
    const QDomElement body = document_.documentElement().firstChildElement(prefix_ + QStringLiteral("body"));
    const QList<QDomElement> tables = children(body, prefix_, QStringLiteral("tbl"));
    if (table < 1 || table > tables.size())
        throw EDocxError(QStringLiteral("В документе нет таблицы %1").arg(table));
    return tables.at(table - 1);
}

// Numbers follow the tree as it stands: after deleteRow(1, 2) the former row 3 is row 2. Rows
// added by appendRow() are not in the tree and cannot be reached here.
QDomElement DocxTemplate::row(int table, int row) const
{
    const QList<QDomElement> rows = children(this->table(table), prefix_, QStringLiteral("tr"));
    if (row < 1 || row > rows.size())
        throw EDocxError(QStringLiteral("В таблице %1 нет строки %2").arg(table).arg(row));
    return rows.at(row - 1);
}

void DocxTemplate::setCellText(int table, int row, int column, const QString &text)
{
    const QList<QDomElement> cells = children(this->row(table, row), prefix_, QStringLiteral("tc"));
    if (column < 1 || column > cells.size())
        throw EDocxError(QStringLiteral("В таблице %1 нет ячейки (%2, %3)").arg(table).arg(row).arg(column));
    QDomElement format;
    // The cell is cleared first, so an empty text simply leaves it blank with its paragraph
    // properties kept.
    QDomElement p = emptyCell(document_, prefix_, cells.at(column - 1), &format);
    if (text.isEmpty())
        return;
    QDomElement r = document_.createElement(prefix_ + QStringLiteral("r"));
    // The format goes in before any text, because w:rPr has to be the first child of its run.
    if (!format.isNull())
        r.appendChild(format);
    const QStringList lines = cellLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Breaks stand between lines, and empty lines get no w:t: "A\n\nB" becomes A, break,
        // break, B in a single run.
        if (i > 0)
            r.appendChild(document_.createElement(prefix_ + QStringLiteral("br")));
        if (lines.at(i).isEmpty())
            continue;
        QDomElement t = document_.createElement(prefix_ + QStringLiteral("t"));
        // Without this, Word drops spaces at the start and end of the text.
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(document_.createTextNode(xmlCharacters(lines.at(i))));
        r.appendChild(t);
    }
    p.appendChild(r);
}

void DocxTemplate::deleteRow(int table, int row)
{
    QDomElement tr = this->row(table, row);
    tr.parentNode().removeChild(tr);
}

// The first call for a table turns its last row into a pattern, and later calls only fill that in.
// The pattern is a copy, so the row it came from can be changed or deleted afterwards without
// affecting added rows. The table must still have a row at the first call.
void DocxTemplate::appendRow(int table, const QStringList &cells)
{
    std::shared_ptr<Shape> shape = added_.value(table);
    if (!shape) {
        const QList<QDomElement> rows = children(this->table(table), prefix_, QStringLiteral("tr"));
        if (rows.isEmpty())
            throw EDocxError(QStringLiteral("В таблице %1 нет строк").arg(table));
        auto made = std::make_shared<Shape>();
        QDomElement copy = rows.last().cloneNode(true).toElement();
        for (const QDomElement &tc : children(copy, prefix_, QStringLiteral("tc"))) {
            QDomElement format;
            // The mark lands after the paragraph properties, just where the cell's run belongs.
            emptyCell(document_, prefix_, tc, &format).appendChild(document_.createElement(kCellMark));
            made->formats.append(format.isNull() ? QString() : serialized(format));
        }
        // Two cells give three pieces: up to the first mark, between the marks, and the rest of
        // the row.
        made->pieces = serialized(copy).split(QStringLiteral("<%1/>").arg(kCellMark));
        made->file = std::make_unique<QTemporaryFile>(PrivateTempDir() + QStringLiteral("/docx-rows-XXXXXX"));
        // Checked before the shape is stored, so a failed first call leaves no half-made pattern
        // behind.
        if (made->pieces.size() != made->formats.size() + 1 || !made->file->open())
            throw EDocxError(QStringLiteral("Не удалось создать временный файл документа: %1").arg(made->file->errorString()));
        shape = made;
        added_.insert(table, shape);
    }
    const QString r = prefix_ + QStringLiteral("r");
    QString xml = shape->pieces.first();
    for (qsizetype c = 0; c < shape->formats.size(); ++c) {
        // value() gives an empty text past the end of the list, so missing cells stay blank; texts
        // beyond the pattern's cells are ignored.
        const QString text = cells.value(c);
        if (!text.isEmpty()) {
            // Builds the same run as setCellText(), but as a string: format first, then the lines
            // with breaks between them.
            xml += QLatin1Char('<') + r + QLatin1Char('>') + shape->formats.at(c);
            const QStringList lines = cellLines(text);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    xml += QLatin1Char('<') + prefix_ + QStringLiteral("br/>");
                if (lines.at(i).isEmpty())
                    continue;
                xml += QLatin1Char('<') + prefix_ + QStringLiteral("t xml:space=\"preserve\">");
                appendXmlText(xml, lines.at(i));
                xml += QStringLiteral("</") + prefix_ + QStringLiteral("t>");
            }
            xml += QStringLiteral("</") + r + QLatin1Char('>');
        }
        xml += shape->pieces.at(c + 1);
    }
    const QByteArray bytes = xml.toUtf8();
    if (shape->file->write(bytes) != bytes.size())
        throw EDocxError(QStringLiteral("Не удалось записать временный файл документа: %1").arg(shape->file->errorString()));
    ++shape->rows;
}

int DocxTemplate::appendedRows(int table) const
{
    const auto it = added_.constFind(table);
    return it == added_.cend() ? 0 : (*it)->rows;
}

// Can be called repeatedly, with more rows appended in between: the marks go into a clone of the
// tree, and each row file is put back to its end after copying.
void DocxTemplate::save(const QString &path) const
{
    if (parts_.isEmpty())
        throw EDocxError(QStringLiteral("Документ не загружен"));
    const auto fail = [](const QString &why) { return EDocxError(QStringLiteral("Документ не создаётся: %1").arg(why)); };

    // The template's XML with a mark where each table's added rows go, then the pieces and the
    // rows one after the other into the document part's file.
    QDomDocument doc = document_.cloneNode(true).toDocument();
    QList<int> marked;
    {
        const QDomElement body = doc.documentElement().firstChildElement(prefix_ + QStringLiteral("body"));
        const QList<QDomElement> tables = children(body, prefix_, QStringLiteral("tbl"));
        for (auto it = added_.cbegin(); it != added_.cend(); ++it) {
            if (it.key() < 1 || it.key() > tables.size())
                continue;
            QDomElement table = tables.at(it.key() - 1);
            table.appendChild(doc.createProcessingInstruction(kRowsMark, QString::number(it.key())));
            marked.append(it.key());
        }
    }
    // Rows come after a table's properties and its own rows: the mark is its last child, unless
    // something follows the rows (nothing in a table Word writes).
    QString xml = doc.toString(-1);
    QTemporaryFile documentFile(PrivateTempDir() + QStringLiteral("/docx-body-XXXXXX"));
    if (!documentFile.open())
        throw fail(documentFile.errorString());
    qsizetype from = 0;
    for (const int table : std::as_const(marked)) {
        const QString mark = QStringLiteral("<?%1 %2?>").arg(kRowsMark).arg(table);
        // The search only moves forward, so marked has to list the tables in document order.
        const qsizetype at = xml.indexOf(mark, from);
        if (at < 0)
            throw fail(QStringLiteral("таблица %1").arg(table));
        documentFile.write(QStringView(xml).mid(from, at - from).toUtf8());
        QTemporaryFile &rows = *added_.value(table)->file;
        // Writes still in the file's buffer are pushed out before reading from the start.
        if (!rows.flush() || !rows.seek(0))
            throw fail(rows.errorString());
        char chunk[65536];
        for (qint64 n; (n = rows.read(chunk, sizeof chunk)) > 0;)
            if (documentFile.write(chunk, n) != n)
                throw fail(documentFile.errorString());
        // Back to the end, or the next appendRow() would overwrite the rows already there.
        rows.seek(rows.size());
        from = at + mark.size();
    }
    documentFile.write(QStringView(xml).mid(from).toUtf8());
    xml.clear();
    // libzip opens this file by name, so the XML must have left Qt's buffer by then.
    if (!documentFile.flush())
        throw fail(documentFile.errorString());

    ErrorHolder err;
    Source target(zip_source_buffer_create(nullptr, 0, 0, &err.error));
    if (!target)
        throw fail(zipText(&err.error));
    // The archive takes over one reference and gives it up when closed; the extra one keeps the
    // buffer alive so the finished zip can be read from it.
    zip_source_keep(target.get());
    Archive za(zip_open_from_source(target.get(), ZIP_TRUNCATE, &err.error));
    if (!za) {
        // A failed open takes no reference, so the extra one is returned here.
        zip_source_free(target.get());
        throw fail(zipText(&err.error));
    }
    const QByteArray documentPath = QFile::encodeName(documentFile.fileName());
    for (const auto &[name, data] : parts_) {
        // Both kinds of source are read only when zip_close() runs. Until then documentFile must
        // exist and the bytes in parts_ must stay unchanged, as the buffers are not copied.
        zip_source_t *content =
            name == kDocumentPart.toUtf8()
                ? zip_source_file(za.get(), documentPath.constData(), 0, -1)
                : zip_source_buffer(za.get(), data.constData(), zip_uint64_t(data.size()), 0);
        if (!content)
            throw fail(zipText(zip_get_error(za.get())));
        const zip_int64_t index = zip_file_add(za.get(), name.constData(), content, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add() owns the source only when it succeeds.
            zip_source_free(content);
            throw fail(zipText(zip_get_error(za.get())));
        }
        zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(za.get()) != 0)
        throw fail(zipText(zip_get_error(za.get())));
    // A successful zip_close() has freed the archive, so the holder must let go of it; after a
    // failed one the holder still has it to clean up.
    za.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target.get()) != 0)
        throw fail(zipText(zip_source_error(target.get())));
    // QSaveFile writes beside the target and replaces it only in commit(), so a failure leaves an
    // existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw EDocxError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(path), out.errorString()));
    char chunk[65536];
    zip_int64_t n = 0;
    while ((n = zip_source_read(target.get(), chunk, sizeof chunk)) > 0)
        if (out.write(chunk, n) != n)
            break;
    zip_source_close(target.get());
    if (n < 0) {
        out.cancelWriting();
        throw fail(zipText(zip_source_error(target.get())));
    }
    if (!out.commit())
        throw EDocxError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(path), out.errorString()));
}

} // namespace platform
