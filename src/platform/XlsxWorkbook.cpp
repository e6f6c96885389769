/*
 * Loads a whole workbook into memory, then answers lookups from hashes. Both load functions turn
 * away the old binary format and go through read(), which opens the package and leaves the object
 * empty on failure. readPackage() follows the chain from relationship ids to part names, from
 * sheets to those ids, and then reads the shared strings, which must be complete before sheet()
 * resolves the cells that point into them. One budget is passed through all these steps, so the
 * limits apply to the book and not to each part.
 */
#include "platform/XlsxWorkbook.h"

#include "platform/DocxDocument.h"
#include "platform/OfficeXmlReader.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace platform {

namespace {

// Cells beyond these bounds are not read (a sheet's dimension is at most 1048576 x 16384).
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// One part of the book read as it unpacks; an optional part that is missing gives no reader.
class Part
{
public:
    // A missing required part raises an error naming it; a missing optional one leaves both
    // pointers null.
    Part(const OfficePackage &package, OfficeBudget &budget, const QString &path, const QString &name, bool required)
    {
        const qint64 index = package.find(name);
        if (index < 0) {
            if (required)
                throw EXlsxError(QStringLiteral("Книга \"%1\" не читается: нет части %2").arg(nativePath(path), name));
            return;
        }
        member_ = package.open(index, budget);
        reader_ = std::make_unique<OfficeXmlReader>(*member_, name, QStringLiteral("Книга \"%1\"").arg(nativePath(path)),
                                                    budget);
    }
    // Test this before using an optional part: reader() and xml() dereference the pointer
    // unchecked.
    explicit operator bool() const { return bool(reader_); }
    OfficeXmlReader &reader() { return *reader_; }
    QXmlStreamReader &xml() { return reader_->xml(); }

private:
    // The reader works on the member it was given by reference, so it is declared second and thus
    // destroyed first.
    std::unique_ptr<OfficePackage::Member> member_;
    std::unique_ptr<OfficeXmlReader> reader_;
};

// "B12" -> row 12, column 2; false for anything else.
bool cellReference(QStringView reference, int *row, int *column)
{
    qsizetype i = 0;
    int c = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 128) {
        // Letters are digits in base 26 running from 1 to 26: "AA" gives 1, then 1 * 26 + 1 = 27,
        // and "XFD" gives 24, 630, 16384. Checking the bound at each letter also keeps a long run
        // of letters from overflowing the int.
        c = c * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        if (c > kMaxColumn)
            return false;
        ++i;
    }
    bool ok = false;
    // The rest must be a number as a whole, so "B" and "B1C" both fail here. The outputs are
    // written only on success.
    const int r = reference.mid(i).toInt(&ok);
    if (c == 0 || !ok || r < 1 || r > kMaxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

// The text of the <t> elements inside the current element (phonetic runs left out), up to its
// end; every piece kept is charged to the budget.
QString runText(Part &part, OfficeBudget &budget)
{
    QString text;
    OfficeXmlReader &reader = part.reader();
    QXmlStreamReader &xml = part.xml();
    // The depth has already dropped when an end tag is reported, so the loop below ends on the end
    // tag of the element it started in, with that tag consumed.
    const int end = reader.depth();
    // Depth of the open <t>, or 0 outside one. With <t> at depth 4, its end tag is reported at
    // depth 3, and 4 > 3 closes it.
    int inText = 0;
    while (reader.next() && reader.depth() >= end) {
        if (xml.isCharacters() && inText) {
            budget.keep(xml.text().size());
            text += xml.text();
        } else if (xml.isEndElement() && inText > reader.depth()) {
            inText = 0;
        } else if (xml.isStartElement() && !inText) {
            // A phonetic run holds <t> elements of its own; skipping it whole keeps them out of
            // the text.
            if (xml.name() == QLatin1String("rPh"))
                reader.skipElement();
            else if (xml.name() == QLatin1String("t"))
                inText = reader.depth();
        }
    }
    return text;
}

// The text of the current element (a <v>), charged to the budget.
QString valueText(Part &part, OfficeBudget &budget)
{
    QString text;
    OfficeXmlReader &reader = part.reader();
    // Same depth rule as in runText(). The text is appended because the stream reader may deliver
    // it in several pieces.
    const int end = reader.depth();
    while (reader.next() && reader.depth() >= end)
        if (part.xml().isCharacters()) {
            budget.keep(part.xml().text().size());
            text += part.xml().text();
        }
    return text;
}

QString resolveTarget(const QString &target)
{
    // Targets are relative to xl/ unless they start at the package's root.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and cleanPath() folds "../" so
    // that the name can match one in the package.
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

} // namespace

void XlsxWorkbook::load(const QString &path)
{
    // Cleared before the file is opened, so that a failure here does not leave the previous book's
    // sheets behind.
    order_.clear();
    sheets_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EXlsxError(QStringLiteral("Книга \"%1\" не открывается: %2").arg(nativePath(path), file.errorString()));
    // The first bytes are enough to tell the format; the package is then opened anew from the
    // path.
    if (DocxDocument::isLegacyBinary(file.read(8)))
        throw EXlsxError(QStringLiteral("Книга \"%1\" записана в старом формате Excel (.xls)").arg(nativePath(path)));
    file.close();
    read(path, [&path] { return OfficePackage(path); });
}

void XlsxWorkbook::loadFromBytes(const QByteArray &bytes, const QString &name)
{
    if (DocxDocument::isLegacyBinary(bytes))
        throw EXlsxError(QStringLiteral("Книга \"%1\" записана в старом формате Excel (.xls)").arg(nativePath(name)));
    read(name, [&bytes, &name] { return OfficePackage(bytes, name); });
}

// The package is opened through a callback so that errors from opening it are caught here too.
// Package errors are raised again as EXlsxError with the same message, others pass on unchanged,
// and in either case sheets already stored are dropped.
void XlsxWorkbook::read(const QString &path, const std::function<OfficePackage()> &open)
{
    order_.clear();
    sheets_.clear();
    try {
        readPackage(open(), path);
    } catch (const EOfficePackageError &e) {
        order_.clear();
        sheets_.clear();
        throw EXlsxError(e.message());
    } catch (...) {
        order_.clear();
        sheets_.clear();
        throw;
    }
}

void XlsxWorkbook::readPackage(const OfficePackage &package, const QString &path)
{
    // Everything the book unpacks and keeps counts against one budget.
    OfficeBudget budget(QStringLiteral("Книга \"%1\"").arg(nativePath(path)));

    // Relationship ids of the workbook -> part names.
    QHash<QString, QString> targets;
    {
        Part part(package, budget, path, QStringLiteral("xl/_rels/workbook.xml.rels"), true);
        while (part.reader().next()) {
            if (part.xml().isStartElement() && part.xml().name() == QLatin1String("Relationship")) {
                const QString id = part.xml().attributes().value(QLatin1String("Id")).toString();
                const QString target = resolveTarget(part.xml().attributes().value(QLatin1String("Target")).toString());
                budget.keep(id.size() + target.size(), 1);
                targets.insert(id, target);
            }
        }
    }
    // Sheet names with their parts, in workbook order. The ids are looked up as the sheets are
    // read, so the relationships have to be complete by now.
    QList<QPair<QString, QString>> sheetParts;
    {
        Part part(package, budget, path, QStringLiteral("xl/workbook.xml"), true);
        while (part.reader().next()) {
            if (!part.xml().isStartElement() || part.xml().name() != QLatin1String("sheet"))
                continue;
            QString id;
            // The relationship id is matched by its local name, because the document chooses the
            // namespace prefix; "sheetId" is a different local name and does not match.
            for (const QXmlStreamAttribute &a : part.xml().attributes())
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            const QString name = part.xml().attributes().value(QLatin1String("name")).toString();
            budget.keep(name.size(), 1);
            // An id without a relationship gives an empty part name, and the loop over the sheets
            // below leaves that sheet out.
            sheetParts.append({name, targets.value(id)});
        }
    }
    // The shared strings are optional: a book without them has none.
    QStringList shared;
    if (Part part{package, budget, path, QStringLiteral("xl/sharedStrings.xml"), false}) {
        while (part.reader().next()) {
            // Each <si> adds one string, even an empty one: cells refer to the table by position,
            // and a skipped entry would shift those after it.
            if (part.xml().isStartElement() && part.xml().name() == QLatin1String("si")) {
                budget.keep(0, 1);
                shared.append(runText(part, budget));
            }
        }
    }
    // A part named by several sheets is read once.
    QHash<QString, Cells> read;
    for (const auto &[name, partName] : std::as_const(sheetParts)) {
        if (partName.isEmpty())
            continue;
        if (!read.contains(partName))
            read.insert(partName, sheet(package, budget, path, partName, shared));
        order_.append(name);
        // QHash is implicitly shared, so sheets that name the same part share one set of cells
        // until one is changed.
        sheets_.insert(name, read.value(partName));
    }
}

// Walks the sheet's <c> elements and stores their text under {row, column}. Rows and columns
// without cells take no space.
XlsxWorkbook::Cells XlsxWorkbook::sheet(const OfficePackage &package, OfficeBudget &budget, const QString &path,
                                        const QString &partName, const QStringList &shared)
{
    Cells cells;
    Part part(package, budget, path, partName, true);
    OfficeXmlReader &reader = part.reader();
    QXmlStreamReader &xml = part.xml();
    while (reader.next()) {
        if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
            continue;
        int row = 0;
        int column = 0;
        // The attributes are taken now because the loop below moves the reader off the start tag.
        const bool placed = cellReference(xml.attributes().value(QLatin1String("r")), &row, &column);
        const QString type = xml.attributes().value(QLatin1String("t")).toString();
        QString value;
        bool inlineText = false;
        const int cell = reader.depth();
        while (reader.next() && reader.depth() >= cell) {
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("v")) {
                value = valueText(part, budget);
            } else if (xml.name() == QLatin1String("is")) {
                value = runText(part, budget);
                inlineText = true;
            }
        }
        // Decided only after the cell's content has been consumed, so the outer loop goes on at
        // the next cell.
        if (!placed)
            continue;
        // With type "s" the value is an index from 0: "3" takes the fourth shared string. An index
        // that is no number or lies outside the table gives an empty text, while inline text is
        // kept as it stands.
        if (type == QLatin1String("s") && !inlineText) {
            bool ok = false;
            const int index = value.toInt(&ok);
            value = ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
            // The cell shares the table's string, but whoever reads the cell builds from it: every
            // reference counts the string's length, so one long string used by every row is refused.
            budget.keep(value.size());
        } else if (type == QLatin1String("b")) {
            // Only "1" is TRUE; any other content, an empty one included, reads as FALSE.
            value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        }
        budget.keep(0, 2); // the cell and its place in the hash
        // If a reference occurs twice, the later cell replaces the earlier one.
        cells.insert({row, column}, value);
    }
    return cells;
}

QStringList XlsxWorkbook::sheetNames() const
{
    return order_;
}

QString XlsxWorkbook::cellText(const QString &sheet, int row, int column) const
{
    const auto it = sheets_.constFind(sheet);
    if (it == sheets_.cend())
        throw EXlsxError(QStringLiteral("В книге нет листа \"%1\"").arg(sheet));
    // A position not in the hash gives an empty string, so a missing cell and an empty one look
    // the same to the caller.
    return it->value({row, column});
}

} // namespace platform
