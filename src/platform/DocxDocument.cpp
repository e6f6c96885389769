#include "platform/DocxDocument.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/ZipArchiveIo.h"
#include "platform/ZipMember.h"
#include "platform/XmlDepth.h"

#include <zip.h>

#include <memory>

namespace platform {

namespace {

using namespace zipio;

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QByteArray kDocumentPart = QByteArrayLiteral("word/document.xml");

// The document is parsed without namespace processing, so that it is written back exactly as it
// came (no namespace declarations added); elements of the main namespace are found by the prefix
// the root element binds to it.
QString wPrefix(const QDomDocument &doc)
{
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

QString localName(const QDomElement &e, const QString &prefix)
{
    const QString name = e.tagName();
    if (!name.startsWith(prefix) || name.indexOf(QLatin1Char(':'), prefix.size()) >= 0)
        return QString();
    return name.mid(prefix.size());
}

// The direct children of an element with a WordprocessingML name.
QList<QDomElement> children(const QDomElement &parent, const QString &local)
{
    const QString prefix = wPrefix(parent.ownerDocument());
    QList<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (localName(e, prefix) == local)
            found.append(e);
    return found;
}

QDomElement wElement(QDomDocument &doc, const QString &local)
{
    return doc.createElement(wPrefix(doc) + local);
}

// Leaves the cell one paragraph (its paragraph properties kept) without runs; returns the
// paragraph and the first run's character format.
QDomElement emptyCell(QDomDocument &doc, QDomElement tc, QDomElement *runFormat)
{
    QList<QDomElement> paragraphs = children(tc, QStringLiteral("p"));
    QDomElement p;
    if (paragraphs.isEmpty()) {
        p = wElement(doc, QStringLiteral("p"));
        tc.appendChild(p);
    } else {
        p = paragraphs.takeFirst();
        for (QDomElement &extra : paragraphs)
            tc.removeChild(extra);
    }
    if (runFormat) {
        const QList<QDomElement> runs = children(p, QStringLiteral("r"));
        if (!runs.isEmpty()) {
            const QList<QDomElement> formats = children(runs.first(), QStringLiteral("rPr"));
            if (!formats.isEmpty())
                *runFormat = formats.first().cloneNode(true).toElement();
        }
    }
    for (QDomNode n = p.firstChild(); !n.isNull();) {
        const QDomNode next = n.nextSibling();
        if (!(n.isElement() && localName(n.toElement(), wPrefix(doc)) == QStringLiteral("pPr")))
            p.removeChild(n);
        n = next;
    }
    return p;
}

void collectText(const QDomElement &e, QString &out)
{
    const QString prefix = wPrefix(e.ownerDocument());
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString name = localName(c, prefix);
        if (name.isEmpty()) {
            continue;
        } else if (name == QStringLiteral("t")) {
            out += c.text();
        } else if (name == QStringLiteral("br") || name == QStringLiteral("cr")) {
            out += QLatin1Char('\n');
        } else if (name == QStringLiteral("tab")) {
            out += QLatin1Char('\t');
        } else if (name == QStringLiteral("p")) {
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            collectText(c, out);
        } else {
            collectText(c, out);
        }
    }
}

} // namespace

bool DocxDocument::isLegacyBinary(const QByteArray &head)
{
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

void DocxDocument::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDocxError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    loadFromBytes(file.readAll(), path);
}

void DocxDocument::loadFromBytes(const QByteArray &bytes, const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    if (isLegacyBinary(bytes))
        throw EDocxError(QStringLiteral("Файл \"%1\" - документ Word старого формата (.doc). "
                                        "Нужен документ в формате .docx")
                             .arg(name));
    QList<QPair<QByteArray, QByteArray>> parts;
    try {
        const ZipReader zip(bytes, path);
        qint64 total = 0;
        for (qint64 i = 0; i < zip.count(); ++i) {
            const QByteArray data = zip.read(i, sizeLimit::kWordDocument);
            total += data.size();
            if (total > sizeLimit::kWordDocument)
                throw EZipError(sizeLimit::tooLargeText(QStringLiteral("Документ \"%1\"").arg(name), sizeLimit::kWordDocument));
            parts.append({zip.name(i).toUtf8(), data});
        }
    } catch (const EZipError &e) {
        throw EDocxError(QStringLiteral("Файл \"%1\" не является документом .docx или повреждён: %2").arg(name, e.message()));
    }

    QByteArray xml;
    bool found = false;
    for (const auto &part : std::as_const(parts))
        if (part.first == kDocumentPart) {
            xml = part.second;
            found = true;
        }
    if (!found)
        throw EDocxError(QStringLiteral("В файле \"%1\" нет основного документа word/document.xml").arg(name));
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!setXmlContent(doc, xml, &error, &line))
        throw EDocxError(QStringLiteral("Документ \"%1\" содержит ошибку XML (строка %2): %3").arg(name).arg(line).arg(error));
    path_ = path;
    parts_ = parts;
    document_ = doc;
}

QDomElement DocxDocument::table(int table) const
{
    const QDomElement body = children(document_.documentElement(), QStringLiteral("body")).value(0);
    const QList<QDomElement> tables = body.isNull() ? QList<QDomElement>() : children(body, QStringLiteral("tbl"));
    if (table < 1 || table > tables.size())
        throw EDocxError(QStringLiteral("В документе нет таблицы %1").arg(table));
    return tables.at(table - 1);
}

QDomElement DocxDocument::row(int table, int row) const
{
    const QList<QDomElement> rows = children(this->table(table), QStringLiteral("tr"));
    if (row < 1 || row > rows.size())
        throw EDocxError(QStringLiteral("В таблице %1 нет строки %2").arg(table).arg(row));
    return rows.at(row - 1);
}

QDomElement DocxDocument::cell(int table, int row, int column) const
{
    const QList<QDomElement> cells = children(this->row(table, row), QStringLiteral("tc"));
    if (column < 1 || column > cells.size())
        throw EDocxError(QStringLiteral("В таблице %1 нет ячейки (%2, %3)").arg(table).arg(row).arg(column));
    return cells.at(column - 1);
}

int DocxDocument::tableCount() const
{
    const QDomElement body = children(document_.documentElement(), QStringLiteral("body")).value(0);
    return body.isNull() ? 0 : int(children(body, QStringLiteral("tbl")).size());
}

int DocxDocument::rowCount(int table) const
{
    return int(children(this->table(table), QStringLiteral("tr")).size());
}

int DocxDocument::columnCount(int table, int row) const
{
    return int(children(this->row(table, row), QStringLiteral("tc")).size());
}

void DocxDocument::setCellText(int table, int row, int column, const QString &text)
{
    QDomDocument &doc = document_;
    QDomElement format;
    QDomElement p = emptyCell(doc, cell(table, row, column), &format);
    if (text.isEmpty())
        return;
    QDomElement r = wElement(doc, QStringLiteral("r"));
    if (!format.isNull())
        r.appendChild(format);
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(QChar::LineSeparator, QLatin1Char('\n'));
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            r.appendChild(wElement(doc, QStringLiteral("br")));
        if (lines.at(i).isEmpty())
            continue;
        QDomElement t = wElement(doc, QStringLiteral("t"));
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(doc.createTextNode(lines.at(i)));
        r.appendChild(t);
    }
    p.appendChild(r);
}

QString DocxDocument::cellText(int table, int row, int column) const
{
    QString text;
    collectText(cell(table, row, column), text);
    return text;
}

int DocxDocument::addRow(int table)
{
    QDomElement tbl = this->table(table);
    const QList<QDomElement> rows = children(tbl, QStringLiteral("tr"));
    if (rows.isEmpty())
        throw EDocxError(QStringLiteral("В таблице %1 нет строк").arg(table));
    QDomElement copy = rows.last().cloneNode(true).toElement();
    for (const QDomElement &tc : children(copy, QStringLiteral("tc")))
        emptyCell(document_, tc, nullptr);
    tbl.insertAfter(copy, rows.last());
    return int(rows.size()) + 1;
}

void DocxDocument::deleteRow(int table, int row)
{
    QDomElement tr = this->row(table, row);
    tr.parentNode().removeChild(tr);
}

QByteArray DocxDocument::documentXml() const
{
    return document_.toByteArray(-1);
}

QByteArray DocxDocument::saveToBytes() const
{
    if (parts_.isEmpty())
        throw EDocxError(QStringLiteral("Документ не загружен"));
    QList<QByteArray> contents; // must outlive zip_close
    contents.reserve(parts_.size());
    for (const auto &part : parts_)
        contents.append(part.first == kDocumentPart ? documentXml() : part.second);

    ErrorHolder err;
    Source target(zip_source_buffer_create(nullptr, 0, 0, &err.error));
    if (!target)
        throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(&err.error)));
    zip_source_keep(target.get());
    Archive za(zip_open_from_source(target.get(), ZIP_TRUNCATE, &err.error));
    if (!za) {
        zip_source_free(target.get());
        throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(&err.error)));
    }
    for (qsizetype i = 0; i < parts_.size(); ++i) {
        const QByteArray &data = contents.at(i);
        zip_source_t *content = zip_source_buffer(za.get(), data.constData(), zip_uint64_t(data.size()), 0);
        if (!content)
            throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(zip_get_error(za.get()))));
        const zip_int64_t index = zip_file_add(za.get(), parts_.at(i).first.constData(), content, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(content);
            throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(zip_get_error(za.get()))));
        }
        zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(za.get()) != 0)
        throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(zip_get_error(za.get()))));
    za.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target.get()) != 0)
        throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(zip_source_error(target.get()))));
    QByteArray archive(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_source_read(target.get(), archive.data(), st.size);
    zip_source_close(target.get());
    if (n < 0 || zip_uint64_t(n) != st.size)
        throw EDocxError(QStringLiteral("Документ не создаётся: %1").arg(zipText(zip_source_error(target.get()))));
    return archive;
}

void DocxDocument::save(const QString &path) const
{
    const QByteArray archive = saveToBytes();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size() || !out.commit())
        throw EDocxError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                             .arg(QDir::toNativeSeparators(path), out.errorString()));
}

} // namespace platform
