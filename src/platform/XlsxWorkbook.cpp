#include "platform/XlsxWorkbook.h"

#include "platform/DocxDocument.h"
#include "platform/FileLimits.h"
#include "platform/ZipMember.h"
#include "platform/XmlDepth.h"

#include <QDir>
#include <QFile>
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

// A part of the book; an optional part that is missing reads as empty.
QByteArray member(const ZipReader &zip, const QString &path, const QString &name, bool required)
{
    try {
        const qint64 index = zip.find(name);
        if (index >= 0) {
            QByteArray bytes = zip.read(index, sizeLimit::kWordDocument);
            XmlAttributeScan scan;
            scan.feed(bytes);
            if (scan.tooManyAt() != 0)
                throw EZipError(QStringLiteral("%1: %2").arg(name, xmlAttributeError(scan)));
            return bytes;
        }
        if (!required)
            return QByteArray();
        throw EZipError(QStringLiteral("нет части %1").arg(name));
    } catch (const EZipError &e) {
        throw EXlsxError(QStringLiteral("Книга \"%1\" не читается: %2").arg(nativePath(path), e.message()));
    }
}

void checkXml(const QXmlStreamReader &reader, const QString &path, const QString &part)
{
    if (reader.hasError())
        throw EXlsxError(QStringLiteral("Книга \"%1\": ошибка в %2: %3").arg(nativePath(path), part, reader.errorString()));
}

// "B12" -> row 12, column 2; false for anything else.
bool cellReference(QStringView reference, int *row, int *column)
{
    qsizetype i = 0;
    int c = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 128) {
        c = c * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        if (c > kMaxColumn)
            return false;
        ++i;
    }
    bool ok = false;
    const int r = reference.mid(i).toInt(&ok);
    if (c == 0 || !ok || r < 1 || r > kMaxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

// The text of the <t> elements inside the current element (phonetic runs left out), up to its end.
QString runText(QXmlStreamReader &reader)
{
    QString text;
    const QString end = reader.name().toString();
    int phonetic = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (reader.name() == QLatin1String("t") && phonetic == 0)
                text += reader.readElementText();
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.name() == QLatin1String("rPh"))
                --phonetic;
            else if (reader.name() == end)
                break;
        }
    }
    return text;
}

QString resolveTarget(const QString &target)
{
    // Targets are relative to xl/ unless they start at the package's root.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

} // namespace

void XlsxWorkbook::load(const QString &path)
{
    order_.clear();
    sheets_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EXlsxError(QStringLiteral("Книга \"%1\" не открывается: %2").arg(nativePath(path), file.errorString()));
    if (DocxDocument::isLegacyBinary(file.read(8)))
        throw EXlsxError(QStringLiteral("Книга \"%1\" записана в старом формате Excel (.xls)").arg(nativePath(path)));
    file.close();
    // The archive is read once for all its parts.
    const std::unique_ptr<ZipReader> zip = [&path] {
        try {
            return std::make_unique<ZipReader>(path, 2 * sizeLimit::kWordDocument);
        } catch (const EZipError &e) {
            throw EXlsxError(QStringLiteral("Книга \"%1\" не читается: %2").arg(nativePath(path), e.message()));
        }
    }();

    // Relationship ids of the workbook -> part names.
    QHash<QString, QString> targets;
    {
        QXmlStreamReader reader(member(*zip, path, QStringLiteral("xl/_rels/workbook.xml.rels"), true));
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Relationship"))
                targets.insert(reader.attributes().value(QLatin1String("Id")).toString(),
                               resolveTarget(reader.attributes().value(QLatin1String("Target")).toString()));
        }
        checkXml(reader, path, QStringLiteral("xl/_rels/workbook.xml.rels"));
    }
    QList<QPair<QString, QString>> sheetParts;
    {
        QXmlStreamReader reader(member(*zip, path, QStringLiteral("xl/workbook.xml"), true));
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("sheet"))
                continue;
            QString id;
            for (const QXmlStreamAttribute &a : reader.attributes())
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            sheetParts.append({reader.attributes().value(QLatin1String("name")).toString(), targets.value(id)});
        }
        checkXml(reader, path, QStringLiteral("xl/workbook.xml"));
    }
    QStringList shared;
    {
        QXmlStreamReader reader(member(*zip, path, QStringLiteral("xl/sharedStrings.xml"), false));
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("si"))
                shared.append(runText(reader));
        }
        checkXml(reader, path, QStringLiteral("xl/sharedStrings.xml"));
    }
    for (const auto &[name, part] : std::as_const(sheetParts)) {
        if (part.isEmpty())
            continue;
        Cells cells;
        QXmlStreamReader reader(member(*zip, path, part, true));
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("c"))
                continue;
            int row = 0;
            int column = 0;
            const bool placed = cellReference(reader.attributes().value(QLatin1String("r")), &row, &column);
            const QString type = reader.attributes().value(QLatin1String("t")).toString();
            QString value;
            bool inlineText = false;
            while (!reader.atEnd()) {
                const auto token = reader.readNext();
                if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("c"))
                    break;
                if (token != QXmlStreamReader::StartElement)
                    continue;
                if (reader.name() == QLatin1String("v")) {
                    value = reader.readElementText();
                } else if (reader.name() == QLatin1String("is")) {
                    value = runText(reader);
                    inlineText = true;
                }
            }
            if (!placed)
                continue;
            if (type == QLatin1String("s") && !inlineText) {
                bool ok = false;
                const int index = value.toInt(&ok);
                value = ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
            } else if (type == QLatin1String("b")) {
                value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            }
            cells.insert({row, column}, value);
        }
        checkXml(reader, path, part);
        order_.append(name);
        sheets_.insert(name, cells);
    }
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
    return it->value({row, column});
}

} // namespace platform
