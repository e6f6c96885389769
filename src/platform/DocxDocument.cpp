/*
 * Turns the main part of a .docx package into nested lists of cell texts and answers lookups on
 * them. Both load functions refuse the legacy binary format first, then have readTables() open the
 * package and run a TableReader over the XML stream, with one budget shared by the package member
 * and the texts kept. tables_ is assigned only after the whole pass has succeeded, so a failed
 * load leaves the earlier tables in place. Package errors leave as EDocxError, so callers have one
 * type to catch.
 */
#include "platform/DocxDocument.h"

#include "platform/DocxWordMl.h"
#include "platform/OfficeXmlReader.h"

#include <QFile>

namespace platform {

namespace {

using namespace docx;

// ==================================================================== reading

// The top-level tables of word/document.xml in one pass. A cell's text is that of its w:t
// elements, w:br and w:cr as line ends, w:tab as a tab, and a line end between paragraphs;
// properties and elements of other namespaces give no text.
class TableReader
{
public:
    // Keeps references only: the reader, the budget and the progress function must outlive this
    // object.
    TableReader(OfficeXmlReader &reader, OfficeBudget &budget, const std::function<void(int)> &progress)
        : r_(reader), xml_(reader.xml()), budget_(budget), progress_(progress)
    {}

    // Finds tables by depth: document element 1, w:body 2, w:tbl 3, w:tr 4, w:tc 5. Whatever else
    // turns up at these levels is skipped whole, so a deeper level is reached only through the
    // right parent, and tables.last() and its last row exist when a row or cell needs them. A
    // table wrapped in another element of the body is not counted.
    QList<QList<QStringList>> read()
    {
        QList<QList<QStringList>> tables;
        while (r_.next()) {
            if (!xml_.isStartElement())
                continue;
            const int depth = r_.depth();
            const bool w = xml_.namespaceUri() == kW;
            const QStringView name = xml_.name();
            if (depth == 1)
                continue; // the document element, whatever its name
            if (depth == 2 && w && name == QLatin1String("body"))
                continue;
            if (depth == 3 && w && name == QLatin1String("tbl")) {
                tables.append(QList<QStringList>());
                budget_.keep(0, 1);
                continue;
            }
            if (depth == 4 && w && name == QLatin1String("tr")) {
                // Reports the rows finished before this one, and the call after the loop reports
                // the last. Three rows give 1, 2, 3; the count runs on across tables.
                if (progress_ && rows_ > 0)
                    progress_(rows_);
                ++rows_;
                tables.last().append(QStringList());
                budget_.keep(0, 1);
                continue;
            }
            if (depth == 5 && w && name == QLatin1String("tc")) {
                budget_.keep(0, 1);
                tables.last().last().append(cellText());
                continue;
            }
            // Takes table and row properties and foreign elements out of the stream in one step,
            // so their children never reach the depth tests.
            r_.skipElement();
        }
        if (progress_ && rows_ > 0)
            progress_(rows_);
        return tables;
    }

private:
    // From the cell's start tag to its end tag.
    QString cellText()
    {
        QString text;
        const int cell = r_.depth();
        int inText = 0; // depth of the w:t being read, 0 outside one
        // The depth has already dropped when an end tag is seen, so the cell's own end tag gives
        // cell - 1 and ends the loop, with the stream placed for read() to go on.
        while (r_.next() && r_.depth() >= cell) {
            if (xml_.isCharacters()) {
                if (inText) {
                    // The budget is charged before the text grows, so a document past its bounds
                    // is stopped before the characters are stored.
                    budget_.keep(xml_.text().size());
                    text += xml_.text();
                }
                continue;
            }
            if (xml_.isEndElement()) {
                // Only the end of the w:t itself takes the depth below inText.
                if (inText && r_.depth() < inText)
                    inText = 0;
                continue;
            }
            if (!xml_.isStartElement() || inText)
                continue;
            const QStringView name = xml_.name();
            // Names ending in "Pr" are property elements such as w:pPr, w:rPr and w:tcPr. Skipping
            // them keeps a w:tab that defines a tab stop inside w:pPr from being read as a tab
            // character.
            if (xml_.namespaceUri() != kW || name.endsWith(QLatin1String("Pr"))) {
                r_.skipElement();
            } else if (name == QLatin1String("t")) {
                inText = r_.depth();
            } else if (name == QLatin1String("br") || name == QLatin1String("cr") || name == QLatin1String("tab")) {
                budget_.keep(1);
                text += name == QLatin1String("tab") ? QLatin1Char('\t') : QLatin1Char('\n');
                r_.skipElement();
            } else if (name == QLatin1String("p") && !text.isEmpty()) {
                // A paragraph start adds the line end, and only once there is text: paragraphs
                // "A", "" and "B" give "A\n\nB", while empty paragraphs before the first text add
                // nothing. Paragraphs of a table nested in the cell come through here too, so its
                // text joins the outer cell's.
                budget_.keep(1);
                text += QLatin1Char('\n');
            }
        }
        return text;
    }

    OfficeXmlReader &r_;
    QXmlStreamReader &xml_;
    OfficeBudget &budget_;
    const std::function<void(int)> &progress_;
    int rows_ = 0;
};

QList<QList<QStringList>> readTables(const OfficePackage &package, const QString &path,
                                     const std::function<void(int)> &progress)
{
    const QString what = QStringLiteral("Документ \"%1\"").arg(nativePath(path));
    const qint64 index = package.find(kDocumentPart);
    if (index < 0)
        throw EDocxError(QStringLiteral("В файле \"%1\" нет основного документа word/document.xml").arg(nativePath(path)));
    OfficeBudget budget(what);
    const std::unique_ptr<OfficePackage::Member> member = package.open(index, budget);
    OfficeXmlReader reader(*member, kDocumentPart, what, budget);
    return TableReader(reader, budget, progress).read();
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
        throw EDocxError(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(nativePath(path), file.errorString()));
    // Tested before the package is opened, so that an old .doc gets its own message instead of one
    // about a damaged package. A file shorter than eight bytes does not match and goes on to the
    // package reader.
    if (isLegacyBinary(file.read(8)))
        throw legacyError(path);
    file.close();
    try {
        tables_ = readTables(OfficePackage(path), path, progress_);
    } catch (const EOfficePackageError &e) {
        throw EDocxError(e.message());
    }
}

void DocxDocument::loadFromBytes(const QByteArray &bytes, const QString &path)
{
    if (isLegacyBinary(bytes))
        throw legacyError(path);
    try {
        tables_ = readTables(OfficePackage(bytes, path), path, progress_);
    } catch (const EOfficePackageError &e) {
        throw EDocxError(e.message());
    }
}

QList<QStringList> DocxDocument::table(int table) const
{
    if (table < 1 || table > tables_.size())
        throw EDocxError(QStringLiteral("В документе нет таблицы %1").arg(table));
    return tables_.at(table - 1);
}

int DocxDocument::rowCount(int table) const
{
    if (table < 1 || table > tables_.size())
        throw EDocxError(QStringLiteral("В документе нет таблицы %1").arg(table));
    return int(tables_.at(table - 1).size());
}

// Counted per row, since rows of one table may hold different numbers of cells. rowCount() checks
// the table number before the list is indexed.
int DocxDocument::columnCount(int table, int row) const
{
    if (row < 1 || row > rowCount(table))
        throw EDocxError(QStringLiteral("В таблице %1 нет строки %2").arg(table).arg(row));
    return int(tables_.at(table - 1).at(row - 1).size());
}

// The checks chain through columnCount() and rowCount(), so at() is reached only with all three
// numbers in range.
QString DocxDocument::cellText(int table, int row, int column) const
{
    if (column < 1 || column > columnCount(table, row))
        throw EDocxError(QStringLiteral("В таблице %1 нет ячейки (%2, %3)").arg(table).arg(row).arg(column));
    return tables_.at(table - 1).at(row - 1).at(column - 1);
}

} // namespace platform
