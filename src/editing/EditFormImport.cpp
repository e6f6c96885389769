// The project imports' reading rules (no widgets): the project document, the Word goods table and
// the Excel project.
#include "editing/EditFormImport.h"

#include "carnet/CommonCarnet.h"
#include "globals/StringTools.h"
#include "globals/DayNumbers.h"
#include "platform/BuildBudget.h"
#include "platform/FileLimits.h"
#include "platform/DocxDocument.h"
#include "platform/Exception.h"
#include "platform/OfficeConverter.h"
#include "platform/PrivateTemp.h"
#include "platform/RtfReader.h"
#include "platform/XlsxWorkbook.h"
#include "platform/NumberText.h"
#include "platform/XmlDepth.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Every imported description reaches TextToRich through goodsRich, so this one value applies alike
// to the XML, Word and Excel imports.
constexpr int kRichSize = 9;

// Treats allowed as a set and keeps the matching characters in their order. What stood between
// them vanishes, so "1 200" filtered for digits becomes "1200".
QString keepOnly(const QString &text, const QString &allowed)
{
    QString out;
    for (const QChar c : text)
        if (allowed.contains(c))
            out += c;
    return out;
}

// Only builds the error; the caller has to throw it.
platform::EConvertError notInteger(const QString &text)
{
    return platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// A size of zero or more returns at most that many leading bytes, fewer when the file is shorter.
// A negative size asks for the whole file, and a file above kProject is then refused with an
// exception.
QByteArray readHead(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Файл \"%1\" не открывается: %2").arg(path, file.errorString()));
    // Returns before the size check, so the format of a file can be tested whatever its length.
    if (size >= 0)
        return file.read(size);
    // Read whole only within the bound: the reader's tables are a few times the text.
    if (file.size() > platform::sizeLimit::kProject)
        throw platform::Exception(platform::sizeLimit::tooLargeText(QStringLiteral("Файл \"%1\"").arg(path),
                                                                    platform::sizeLimit::kProject));
    // The cap is repeated on the read itself, so the bound holds even if the file grew after its
    // size was taken.
    return file.read(platform::sizeLimit::kProject);
}

// The rich text of a goods description, charged to the import's ceiling: every row is a copy
// built from its cell, and one long text used by every row must not cost gigabytes.
QByteArray goodsRich(const QString &text, platform::BuildBudget &budget)
{
    // The size charged is that of the converted text, not of the plain cell text, because the
    // converted bytes are what the row keeps.
    QByteArray rich = TextToRich(text, kRichSize);
    budget.keepBytes(rich.size(), 4); // the row itself: its texts and numbers
    return rich;
}

// Each import takes one budget before its row loop and passes it to every row. A budget made
// inside the loop would start afresh each time and never see the sum.
platform::BuildBudget goodsBudget()
{
    return platform::BuildBudget(QStringLiteral("Список товаров"), platform::buildLimit::kOffice);
}

} // namespace

// On failure *value is left untouched, so callers test the result before reading it.
bool ImportStrToFloat(const QString &text, double *value)
{
    const std::optional<double> number = platform::parseDecimal(text);
    if (!number)
        return false;
    *value = *number;
    return true;
}

// Accepts surrounding spaces, one leading sign and digits, nothing else. *value is written only on
// success.
bool ImportStrToInt(const QString &text, qint32 *value)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isDigit() && !(i == 0 && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))))
            return false;
    // Still needed after the character test: a lone "-" and "3000000000" both pass the loop, but
    // the first has no digits and the second does not fit 32 bits.
    bool ok = false;
    const qint32 number = s.toInt(&ok, 10);
    if (!ok)
        return false;
    *value = number;
    return true;
}

// The key is the number before the first minus: "12-15" gives 12 and "7" gives 7. An empty first
// part, from "" or "-5", throws, and the callers here let that end the whole import.
qint32 ImportGoodsKey(const QString &number)
{
    const qsizetype minus = number.indexOf(QLatin1Char('-'));
    const QString part = minus < 0 ? number : number.left(minus);
    qint32 key = 0;
    if (!ImportStrToInt(part, &key))
        throw notInteger(part);
    return key;
}

// ==================================================================== project document

TProjectDocument::TProjectDocument(const QByteArray &xml)
{
    document_ = platform::parseXml(xml, QStringLiteral("Документ проекта не читается"));
    row_ = document_.documentElement().firstChildElement(QStringLiteral("row"));
    // Past this check row_ is a real element, which the other methods rely on without testing it
    // again.
    if (row_.isNull())
        throw platform::Exception(QStringLiteral("В документе проекта нет элемента row"));
}

// Keeps an absent attribute (nullopt) apart from one that is present but empty.
std::optional<QString> TProjectDocument::Attribute(const QString &name) const
{
    if (!row_.hasAttribute(name))
        return std::nullopt;
    return row_.attribute(name);
}

// An absent or unreadable language falls back to English instead of failing the import; any
// integer that can be read is returned as it stands.
int TProjectDocument::Language() const
{
    qint32 language = 0;
    const auto text = Attribute(QStringLiteral("language"));
    if (text && ImportStrToInt(*text, &language))
        return language;
    return clEnglish;
}

// An absent attribute means no date, while one that is present but not a number is an error.
std::optional<QDate> TProjectDocument::DayNumberDate(const QString &name) const
{
    const auto text = Attribute(name);
    if (!text)
        return std::nullopt;
    double day = 0;
    if (!ImportStrToFloat(*text, &day))
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(*text));
    return DayNumberToDate(DateToDayNumber(day));
}

std::optional<QDate> TProjectDocument::InsuranceDate() const
{
    const auto text = Attribute(QStringLiteral("insuranceCertificateDate"));
    if (!text)
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString word = WordNW(*text, QStringLiteral(". "), i + 1);
        qint32 number = 0;
        // Limits each part on its own; whether the three form a real date is decided below.
        if (!ImportStrToInt(word, &number) || number < 0 || number > 65535)
            throw notInteger(word);
        parts[i] = number;
    }
    // The words come as day, month, year and QDate wants the reverse: 5, 03, 2021 gives
    // QDate(2021, 3, 5). A 30 February gets through the range test and is stopped by isValid.
    const QDate date(parts[2], parts[1], parts[0]);
    if (!date.isValid() || parts[2] < 1)
        throw platform::EConvertError(QStringLiteral("Invalid argument to date encode: %1").arg(*text));
    return date;
}

QList<TGoodsRow> TProjectDocument::Goods(qint32 idC) const
{
    QList<TGoodsRow> rows;
    platform::BuildBudget budget = goodsBudget();
    // Without a uGoodsList this is a null element, which has no children, so the loop does not run
    // and the result is empty.
    const QDomElement list = row_.firstChildElement(QStringLiteral("uGoodsList"));
    for (QDomElement item = list.firstChildElement(QStringLiteral("commodity")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("commodity"))) {
        TGoodsRow row;
        row.idC = idC;
        const QString order = item.attribute(QStringLiteral("itemOrder"));
        row.f1Num = order.left(kGoodsNumberLength);
        // The key is taken from the full text, not from the shortened f1Num. A bad number throws,
        // whereas an unreadable count, weight or cost below becomes 0.
        row.Intf1Num = ImportGoodsKey(order);
        row.rcf2Goods = goodsRich(item.attribute(QStringLiteral("description")), budget);
        qint32 count = 0;
        row.f3Count = ImportStrToInt(item.attribute(QStringLiteral("itemCount")), &count) ? count : 0;
        double number = 0;
        row.f4Weight = ImportStrToFloat(item.attribute(QStringLiteral("weight")), &number) ? number : 0.0;
        row.f5Value = ImportStrToFloat(item.attribute(QStringLiteral("cost")), &number) ? number : 0.0;
        row.f6Country = item.attribute(QStringLiteral("country")).left(kGoodsCountryLength);
        rows.append(row);
    }
    return rows;
}

// ==================================================================== Word project

QString WordDescriptionText(const QString &cell)
{
    // The four replacements turn lone CR, lone LF and CR LF all into CR LF, and their order
    // matters. "a\r\nb" becomes "a\r\n\nb", "a\r\nb", "a\r\r\nb" and finally "a\r\nb". Two bare
    // LFs in a row collapse into one line end, while two CRs stay two.
    QString s = cell;
    s.replace(QLatin1Char('\r'), QLatin1String("\r\n"));
    s.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    s.replace(QLatin1String("\r\r"), QLatin1String("\r"));
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\t')
            out += QLatin1Char(' ');
        else if (u < 0x20 && u != '\r' && u != '\n')
            continue;
        else
            out += c;
    }
    return out;
}

QList<TGoodsRow> WordGoodsRows(const QList<QStringList> &table, qint32 idC)
{
    QList<TGoodsRow> rows;
    platform::BuildBudget budget = goodsBudget();
    // The first two table rows are skipped, so a table of two rows or fewer gives an empty list.
    // Cells are read with value(), which yields an empty string where a row is too short.
    for (qsizetype r = 2; r < table.size(); ++r) {
        const QStringList &cells = table[r];
        TGoodsRow row;
        row.idC = idC;
        QString number = keepOnly(cells.value(0), QStringLiteral("-0123456789"));
        // ImportGoodsKey throws on empty text, so a cell without digits or a minus gets number 0
        // and the row is still imported.
        if (number.isEmpty())
            number = QStringLiteral("0");
        row.Intf1Num = ImportGoodsKey(number);
        row.f1Num = number.left(kGoodsNumberLength);
        row.rcf2Goods = goodsRich(WordDescriptionText(cells.value(1)), budget);
        qint32 count = 0;
        // Text around the digits is dropped, so "10 шт." counts as 10. A sign is dropped too, and
        // a number too large for 32 bits becomes 0.
        row.f3Count = ImportStrToInt(keepOnly(cells.value(2), QStringLiteral("0123456789")), &count) ? count : 0;
        // Column 3 is the weight and column 4 the value; both keep point and comma, leaving the
        // decimal sign to ImportStrToFloat.
        for (int column : {3, 4}) {
            QString text = keepOnly(cells.value(column), QStringLiteral("0123456789.,"));
            if (text.isEmpty())
                text = QStringLiteral("0");
            double number = 0;
            const double value = ImportStrToFloat(text, &number) ? number : 0.0;
            (column == 3 ? row.f4Weight : row.f5Value) = value;
        }
        // Filtering comes before the cut, so spaces, digits and non-Latin letters do not use up
        // the permitted length: " de" gives "DE".
        QString country;
        for (const QChar c : cells.value(5).toUpper())
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                country += c;
        row.f6Country = country.left(kGoodsCountryLength);
        rows.append(row);
    }
    return rows;
}

// The format is told from the file's first bytes, not its extension: RTF is parsed directly, the
// legacy binary format is converted to docx first, and anything else is loaded as docx. The RTF
// branch returns without ever calling progress.
QList<QStringList> WordProjectTable(const QString &path, const std::function<void(int rows)> &progress)
{
    constexpr int kGoodsTable = 3;
    const QString tooFew = QStringLiteral("В документе \"%1\" меньше трёх таблиц").arg(path);
    const QByteArray head = readHead(path, 16);
    if (platform::looksLikeRtf(head)) {
        const QList<platform::RtfTable> tables = platform::rtfTables(readHead(path, -1));
        if (tables.size() < kGoodsTable)
            throw platform::Exception(tooFew);
        // The list counts from zero, hence the minus one; the docx reader below is given the table
        // number itself.
        return tables[kGoodsTable - 1];
    }
    platform::DocxDocument document;
    document.setProgress(progress);
    if (platform::DocxDocument::isLegacyBinary(head))
        document.loadFromBytes(platform::convertOfficeFile(path, QStringLiteral("docx")), path);
    else
        document.load(path);
    if (document.tableCount() < kGoodsTable)
        throw platform::Exception(tooFew);
    return document.table(kGoodsTable);
}

// ==================================================================== Excel project

TExcelProject ReadExcelProject(const QString &path, qint32 idC)
{
    platform::XlsxWorkbook book;
    if (platform::DocxDocument::isLegacyBinary(readHead(path, 8))) {
        // The directory and the converted file are deleted when work leaves this block, so the
        // workbook has to be loaded inside it.
        QTemporaryDir work(platform::PrivateTempDir() + QStringLiteral("/project-XXXXXX"));
        const QString converted = work.filePath(QStringLiteral("project.xlsx"));
        QFile file(converted);
        const QByteArray bytes = platform::convertOfficeFile(path, QStringLiteral("xlsx"));
        // Comparing the written length also catches a partial write, as on a full disk.
        if (!work.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw platform::Exception(QStringLiteral("Не удалось записать временный файл: %1").arg(file.errorString()));
        // Closing flushes QFile's buffer; otherwise load, which opens the file by its path, could
        // find it incomplete.
        file.close();
        book.load(converted);
    } else {
        book.load(path);
    }

    TExcelProject project;
    const QString cover = QStringLiteral("Обложка");
    const auto a = [&book, &cover](int row) { return book.cellText(cover, row, 1); };
    // An empty cell keeps the default already in the project. The holder, address, representative
    // and usage below are assigned directly, so there an empty cell gives an empty field.
    const auto orDefault = [](const QString &text, QString &field) {
        if (!text.isEmpty())
            field = text;
    };
    orDefault(a(7), project.countInput);
    orDefault(a(8), project.countTransit);
    orDefault(a(9), project.countOutput);
    // The comparison is exact: any other spelling, even "french", selects English.
    project.language = a(5) == QLatin1String("French") ? clFrench : clEnglish;
    if (a(6) == QLatin1String("FR"))
        project.currency = QStringLiteral("FR");
    project.holder = a(1);
    project.address = a(2);
    project.representative = a(3);
    project.usage = a(4);

    const QString list = QStringLiteral("Список");
    platform::BuildBudget budget = goodsBudget();
    // The list starts in the sheet's first row and ends at the first empty number cell; rows after
    // such a gap are not read.
    for (int r = 1;; ++r) {
        const QString number = book.cellText(list, r, 1);
        if (number.isEmpty())
            break;
        TGoodsRow row;
        row.idC = idC;
        row.f1Num = number.left(kGoodsNumberLength);
        // The cell is not filtered as in the Word import, so a number such as "12 a" throws here.
        row.Intf1Num = ImportGoodsKey(number);
        row.rcf2Goods = goodsRich(book.cellText(list, r, 2), budget);
        qint32 count = 0;
        // Also unfiltered: "10 шт." becomes 0 here, where the Word import reads 10.
        row.f3Count = ImportStrToInt(book.cellText(list, r, 3), &count) ? count : 0;
        double value = 0;
        row.f4Weight = ImportStrToFloat(book.cellText(list, r, 4), &value) ? value : 0.0;
        row.f5Value = ImportStrToFloat(book.cellText(list, r, 5), &value) ? value : 0.0;
        row.f6Country = book.cellText(list, r, 6).left(kGoodsCountryLength);
        project.goods.append(row);
    }
    return project;
}
