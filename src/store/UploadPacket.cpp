#include "store/UploadPacket.h"

#include "store/CarnetStatus.h"

#include "globals/OstvelWin.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "globals/qvMyComputer.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr int kRichSize = 9;

// The control characters a text loses; tab, line feed and carriage return stay.
bool isDropped(QChar c)
{
    return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r');
}

QString cleaned(const QString &text)
{
    // Most texts hold none: they are kept as they are, without a copy.
    if (std::none_of(text.cbegin(), text.cend(), isDropped))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isDropped(c))
            out += c;
    return out;
}

QString xmlAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else
            out += c;
    }
    return out;
}

// Text columns written by this system hold UTF-8 text; older rows may hold the bytes of the
// 8-bit code page as a blob.
QString eightBit(const QVariant &value)
{
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QByteArray)
        return platform::fromCp1251(value.toByteArray());
    return value.toString();
}

QString utf8(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

qint64 integer(const QVariant &value)
{
    if (value.isNull())
        return 0;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
    return n;
}

QString dateText(const QVariant &value)
{
    const qint64 day = integer(value);
    if (day < 0 || day > std::numeric_limits<qint32>::max())
        throw platform::ERangeError(QStringLiteral("%1 is not a valid day").arg(day));
    return DayNumberToDate(quint32(day)).toString(QStringLiteral("dd.MM.yyyy"));
}

QString richText(const QString &text)
{
    if (text.contains(QLatin1String("{\\rtf")))
        return text;
    // The RTF a rich-text control writes for the text in Arial.
    return platform::fromCp1251(platform::plainTextToRtf(text, QStringLiteral("Arial"), kRichSize));
}

QString numberText(const QLocale &locale, double value)
{
    return locale.toString(value, 'g', 15);
}

// The workstation's regional number format, without group separators.
QLocale numberLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

int columnIndex(const QSqlRecord &record, const char *name)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0)
        throw platform::Exception(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
    return index;
}

// The columns a row is made of, found once per query rather than for every carnet.
struct CarnetColumns
{
    explicit CarnetColumns(const QSqlRecord &r)
        : xoqn(columnIndex(r, "xoqn")), numLocale(columnIndex(r, "NumLocale")),
          countInput(columnIndex(r, "CountCountryInput")), countTransit(columnIndex(r, "CountCountryTransit")),
          language(columnIndex(r, "Language")), money(columnIndex(r, "Money")),
          holder(columnIndex(r, "rcMasterHolder")), address(columnIndex(r, "rcMasterAddress")),
          representative(columnIndex(r, "rcRepresentativeName")), use(columnIndex(r, "rcUse")),
          endDate(columnIndex(r, "GEndDate")), startDate(columnIndex(r, "IStartDate")), status(columnIndex(r, "STATUS")),
          userStart(columnIndex(r, "UserNameStart")), userReturn(columnIndex(r, "UserNameReturn")),
          guid(columnIndex(r, "guid")), fullNumber(columnIndex(r, "rFullNum")), sumText(columnIndex(r, "SumMoneyText")),
          xoqName(columnIndex(r, "xoqName")), city(columnIndex(r, "xoqCity")),
          countOutput(columnIndex(r, "CountCountryOutput")), belayDate(columnIndex(r, "belay_date")),
          belayNumber(columnIndex(r, "belay_number")), created(columnIndex(r, "created")),
          modified(columnIndex(r, "modified")), id(columnIndex(r, "id"))
    {
    }
    int xoqn, numLocale, countInput, countTransit, language, money, holder, address, representative, use, endDate,
        startDate, status, userStart, userReturn, guid, fullNumber, sumText, xoqName, city, countOutput, belayDate,
        belayNumber, created, modified, id;
};

struct GoodsColumns
{
    explicit GoodsColumns(const QSqlRecord &r)
        : order(columnIndex(r, "f1Num")), description(columnIndex(r, "rcf2Goods")), count(columnIndex(r, "f3Count")),
          weight(columnIndex(r, "f4Weight")), value(columnIndex(r, "f5Value")), country(columnIndex(r, "f6Country"))
    {
    }
    int order, description, count, weight, value, country;
};

// A query whose rows are read once, in order, and not kept (the driver keeps the rows it has
// read of any other query).
QSqlQuery forwardQuery(const platform::SqlConnection &connection, const QString &sql, const platform::Params &params)
{
    QSqlQuery query = connection.newQuery();
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw platform::EDatabaseError(query.lastError().text());
    params.bindTo(query);
    if (!query.exec())
        throw platform::EDatabaseError(query.lastError().text());
    return query;
}

// The head parsed: the root's name and attributes, and its child elements (the arm).
struct HeadElement
{
    QString name;
    QXmlStreamAttributes attributes;
    QList<HeadElement> children;
};

void writeHeadElement(QXmlStreamWriter &writer, const HeadElement &element)
{
    if (element.children.isEmpty())
        writer.writeEmptyElement(element.name);
    else
        writer.writeStartElement(element.name);
    for (const QXmlStreamAttribute &attribute : element.attributes)
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const HeadElement &child : element.children)
        writeHeadElement(writer, child);
    if (!element.children.isEmpty())
        writer.writeEndElement();
}

} // namespace

TArmInfo CurrentArmInfo(const QString &lastKnownChange)
{
    TArmInfo arm;
    arm.lastKnownChange = lastKnownChange.isEmpty() ? QStringLiteral("0") : lastKnownChange;
    arm.netVersion = QString::fromLatin1(GetNetVersion());
    QString folder = QDir::toNativeSeparators(platform::programFolder());
    while (folder.size() > 1 && folder.endsWith(QDir::separator()))
        folder.chop(1);
    arm.programPath = folder;
    arm.memory = QString::fromLatin1(GetMemorySize());
    arm.driveCapacity = GetDriveCapacity();
    arm.freeSpace = GetDriveFreeSpace();
    arm.cpu = GetCpuInfo();
    arm.defaultBrowser = GetDefaultBrowser();
    arm.osVersion = GetOsVersion();
    return arm;
}

QString ArmElementLine(const TArmInfo &arm)
{
    const QPair<const char *, const QString *> values[] = {
        {"lastKnownChange", &arm.lastKnownChange}, {"netVersion", &arm.netVersion},
        {"programPath", &arm.programPath},         {"memory", &arm.memory},
        {"driveCapacity", &arm.driveCapacity},     {"freeSpace", &arm.freeSpace},
        {"cpu", &arm.cpu},                         {"defaultBrowser", &arm.defaultBrowser},
        {"osVersion", &arm.osVersion}};
    QString line = QStringLiteral("<arm ");
    for (const auto &value : values)
        line += QLatin1Char(' ') + QLatin1String(value.first) + QStringLiteral("=\"") + xmlAttribute(*value.second)
                + QLatin1Char('"');
    return line + QStringLiteral("/>");
}

QString UploadPacketHead(const QString &programVersion, const QString &xoqn, qint32 numLocale, const QDate &today,
                         const TArmInfo &arm, const QString &versionAttribute)
{
    // Escaped like the arm values, so no value can add attributes or elements to the head.
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
        QStringLiteral("<dataPacket %1=\"1\"").arg(versionAttribute),
        QStringLiteral(" Name=\"Pelmaro\""),
        QStringLiteral(" ProgramFullVersion=\"%1\"").arg(xmlAttribute(programVersion)),
        QStringLiteral(" NumXOQ=\"%1\"").arg(xmlAttribute(xoqn)),
        QStringLiteral(" NumARM=\"%1\"").arg(numLocale),
        QStringLiteral(" DateOfCreate=\"%1\"").arg(today.toString(QStringLiteral("dd.MM.yyyy"))),
        QStringLiteral(">"),
        ArmElementLine(arm),
        QStringLiteral("</dataPacket>")};
    return lines.join(QStringLiteral("\r\n"));
}

// The XML writer writes into a text that is handed on to the device and emptied after each row.
struct TUploadPacket::Writer
{
    Writer(QIODevice &device, bool written) : out(device), asWritten(written) {}
    QIODevice &out;
    bool asWritten;
    QString text;
    QXmlStreamWriter xml{&text};
    std::optional<CarnetColumns> carnetColumns;
    std::optional<GoodsColumns> goodsColumns;
    std::optional<QSqlQuery> goods;
    QLocale numbers = numberLocale();
};

TUploadPacket::TUploadPacket(const QString &head, QIODevice &out, bool asWritten)
    : writer_(std::make_unique<Writer>(out, asWritten))
{
    QXmlStreamReader reader(head.toUtf8());
    HeadElement root;
    QList<HeadElement *> open;
    bool standalone = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            standalone = reader.isStandaloneDocument();
            break;
        case QXmlStreamReader::StartElement: {
            HeadElement element{reader.name().toString(), reader.attributes(), {}};
            if (open.isEmpty()) {
                root = element;
                open.append(&root);
            } else {
                open.last()->children.append(element);
                open.append(&open.last()->children.last());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw platform::Exception(QStringLiteral("%1 (строка %2, позиция %3)")
                                      .arg(reader.errorString())
                                      .arg(reader.lineNumber())
                                      .arg(reader.columnNumber()));
    // The declaration as the writer puts it for a document in UTF-8 (it leaves out the encoding
    // when it writes into a text).
    writer_->text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"%1\"?>")
                        .arg(standalone ? QLatin1String("yes") : QLatin1String("no"));
    QXmlStreamWriter &xml = writer_->xml;
    xml.writeStartElement(root.name);
    for (const QXmlStreamAttribute &attribute : root.attributes)
        xml.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const HeadElement &child : root.children)
        writeHeadElement(xml, child);
    flush();
}

TUploadPacket::~TUploadPacket() = default;

void TUploadPacket::flush()
{
    QByteArray bytes = writer_->text.toUtf8();
    writer_->text.clear();
    if (!writer_->asWritten && bytes.contains("&amp;#xA;"))
        bytes = StrTranSpeedAnsi(bytes, "&amp;#xA;", "&#xA;");
    if (writer_->out.write(bytes) != bytes.size())
        throw platform::Exception(QStringLiteral("Не удалось записать пакет: ") + writer_->out.errorString());
}

void TUploadPacket::addCarnet(const QSqlQuery &carnet, const platform::SqlConnection &connection)
{
    if (!writer_->carnetColumns) {
        try {
            writer_->carnetColumns.emplace(carnet.record());
        } catch (const std::exception &) {
            // As a missing column of the first attributes did.
            throw platform::Exception(QStringLiteral("error 01"));
        }
    }
    const CarnetColumns &c = *writer_->carnetColumns;
    QXmlStreamWriter &xml = writer_->xml;
    auto add = [&xml](const char *name, const QString &value) { xml.writeAttribute(QLatin1String(name), value); };
    auto value = [&carnet](int index) { return carnet.value(index); };
    xml.writeStartElement(QStringLiteral("row"));
    try {
        add("xoqNumber", cleaned(eightBit(value(c.xoqn))));
        add("armNumber", QString::number(integer(value(c.numLocale))));
        add("ingoingCountriesCount", QString::number(integer(value(c.countInput))));
        add("transitCountriesCount", QString::number(integer(value(c.countTransit))));
        add("language", QString::number(integer(value(c.language))));
        const QVariant money = value(c.money);
        if (money.isNull())
            throw platform::Exception(QStringLiteral("Money is NULL"));
        add("currency", cleaned(eightBit(money)));
    } catch (const std::exception &) {
        throw platform::Exception(QStringLiteral("error 01"));
    }
    add("holder", richText(eightBit(value(c.holder))));
    add("address", richText(eightBit(value(c.address))));
    add("representative", richText(eightBit(value(c.representative))));
    add("usage", richText(eightBit(value(c.use))));
    add("expiration", dateText(value(c.endDate)));
    add("issued", dateText(value(c.startDate)));
    const QVariant status = value(c.status);
    if (!status.isNull())
        add("status", QString::number(integer(status)));
    add("expert", cleaned(utf8(value(c.userStart))));
    add("returnExpert", cleaned(utf8(value(c.userReturn))));
    add("guid", eightBit(value(c.guid)));
    add("carnetNo", cleaned(eightBit(value(c.fullNumber))));
    add("sumText", cleaned(eightBit(value(c.sumText))));
    QSqlField xoqName;
    xoqName.setValue(value(c.xoqName));
    add("xoqInfo", cleaned(FieldToWide(xoqName)));
    add("city", cleaned(utf8(value(c.city))));
    add("outgoingCountriesCount", QString::number(integer(value(c.countOutput))));
    const QString belayNumber = utf8(value(c.belayNumber));
    if (!belayNumber.isEmpty()) {
        add("insuranceCertificateDate", dateText(value(c.belayDate)));
        add("insuranceCertificate", belayNumber);
    }
    add("created", dateText(value(c.created)));
    const qint64 modified = integer(value(c.modified));
    if (modified >= 1) {
        add("modified", dateText(modified));
        if (integer(status) == store::csReturned)
            add("returned", dateText(modified));
    }

    if (!writer_->goods) {
        writer_->goods.emplace(connection.newQuery());
        writer_->goods->setForwardOnly(true);
        if (!writer_->goods->prepare(QStringLiteral("select * from Gcod where idC = :idC")))
            throw platform::EDatabaseError(writer_->goods->lastError().text());
    }
    QSqlQuery &query = *writer_->goods;
    query.bindValue(QStringLiteral(":idC"), integer(value(c.id)));
    if (!query.exec())
        throw platform::EDatabaseError(query.lastError().text());
    bool any = false;
    QString lastText; // the text last converted, named when a goods row fails
    while (query.next()) {
        if (!any) {
            if (!writer_->goodsColumns)
                writer_->goodsColumns.emplace(query.record());
            xml.writeStartElement(QStringLiteral("uGoodsList"));
            any = true;
        }
        const GoodsColumns &g = *writer_->goodsColumns;
        xml.writeEmptyElement(QStringLiteral("commodity"));
        auto put = [&xml, &lastText](const char *name, const QString &text) {
            lastText = text;
            xml.writeAttribute(QLatin1String(name), text);
        };
        try {
            put("itemOrder", cleaned(eightBit(query.value(g.order))));
            put("description", richText(cleaned(eightBit(query.value(g.description)))));
            const QVariant count = query.value(g.count);
            if (!count.isNull())
                put("itemCount", QString::number(integer(count)));
            for (const auto &[attribute, index] : {std::pair{"weight", g.weight}, std::pair{"cost", g.value}}) {
                const QVariant number = query.value(index);
                if (number.isNull())
                    continue;
                bool ok = false;
                const double n = number.toDouble(&ok);
                if (!ok)
                    throw platform::EConvertError(
                        QStringLiteral("'%1' is not a valid floating point value").arg(number.toString()));
                put(attribute, numberText(writer_->numbers, n));
            }
            QString country = cleaned(utf8(query.value(g.country)));
            if (country.size() < 2)
                country = QStringLiteral("RU");
            put("country", country);
        } catch (const std::exception &e) {
            if (!noteGoodsText_)
                throw;
            throw platform::Exception(platform::errorMessage(e)
                                      + QStringLiteral(" Вероятно не смогли затолкать строку в xml: ") + lastText);
        }
    }
    if (any)
        xml.writeEndElement();
    else
        xml.writeEmptyElement(QStringLiteral("uGoodsList"));
    xml.writeEndElement();
    ++rows_;
    flush();
}

void TUploadPacket::finish()
{
    writer_->xml.writeEndDocument();
    flush();
}

QString UploadDaySql(qint32 day)
{
    QString sql = QStringLiteral("select * from Ccod where (STATUS <> %1)").arg(store::csProject);
    if (day != 0)
        sql += QStringLiteral(" and (LastDate = :day)");
    return sql + QStringLiteral(" order by LastDate desc");
}

int WriteUploadPacket(QIODevice &out, const platform::SqlConnection &connection, qint32 day,
                      const QString &programVersion, const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                      const std::function<void(const QString &)> &carnetFailed, const QDate &today)
{
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm), out);
    platform::Params params;
    if (day != 0)
        params.add(QStringLiteral("day")).setAsInteger(day);
    QSqlQuery carnets = forwardQuery(connection, UploadDaySql(day), params);
    while (carnets.next()) {
        try {
            packet.addCarnet(carnets, connection);
        } catch (const std::exception &e) {
            if (carnetFailed)
                carnetFailed(platform::errorMessage(e));
            throw;
        }
    }
    packet.finish();
    return packet.rowCount();
}

QByteArray BuildUploadPacket(const platform::SqlConnection &connection, qint32 day, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(const QString &)> &carnetFailed, const QDate &today)
{
    QByteArray text;
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    const int rows = WriteUploadPacket(out, connection, day, programVersion, xoqn, numLocale, arm, carnetFailed, today);
    return rows == 0 ? QByteArray() : text;
}

QString ExportPacketSql()
{
    return QStringLiteral("select * from Ccod where (status <> %1) order by IStartDate desc").arg(store::csProject);
}

QByteArray BuildExportPacket(const platform::SqlConnection &connection, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(int, int)> &beforeRow, const QDate &today)
{
    QByteArray text;
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm, QStringLiteral("Version")), out,
                         true);
    packet.setNoteGoodsText(true);
    int total = 0;
    if (beforeRow) {
        QSqlQuery count = connection.exec(
            QStringLiteral("select count(*) from Ccod where (status <> %1)").arg(store::csProject), platform::Params());
        if (count.next())
            total = count.value(0).toInt();
    }
    QSqlQuery carnets = forwardQuery(connection, ExportPacketSql(), platform::Params());
    int done = 0;
    while (carnets.next()) {
        if (beforeRow)
            beforeRow(done, total);
        packet.addCarnet(carnets, connection);
        ++done;
    }
    packet.finish();
    return packet.rowCount() == 0 ? QByteArray() : text;
}
