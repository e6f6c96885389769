/*
 * Turns carnet records and their goods into one XML document. UploadPacketHead writes the head as
 * text, the TUploadPacket constructor parses it into a tree of elements, addCarnet hangs one row
 * with its goods under the root, and text() writes the whole tree out again. BuildUploadPacket and
 * BuildExportPacket drive these steps over a query; they differ in the root's version attribute,
 * the message of a failed goods row and the last replacement in the text. The first carnet that
 * fails ends the build with an exception, so no partial packet is returned.
 */
#include "globals/UploadPacket.h"

#include "globals/OstvelWin.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "globals/qvMyComputer.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"

#include <QDir>
#include <QLocale>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

namespace {

constexpr int kRichSize = 9;
constexpr qint64 kReturned = 9; // csReturned
constexpr qint64 kProject = 6;  // csProject

// The control characters a text loses; tab, line feed and carriage return stay.
const QString &controlChars()
{
    // Built on the first call and shared afterwards. XML 1.0 has no way to hold these characters,
    // not even as references, so a text that kept one could not be read back.
    static const QString set = [] {
        QString s;
        for (ushort c = 0; c < 0x20; ++c)
            if (c != '\t' && c != '\n' && c != '\r')
                s += QChar(c);
        return s;
    }();
    return set;
}

QString cleaned(const QString &text)
{
    return DeleteCharsW(controlChars(), text);
}

// Escapes a value for an attribute in double quotes, where ">" and the apostrophe may stand as
// they are. Working in one pass keeps the "&" of an inserted reference from being escaped again:
// A&B becomes A&amp;B.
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
    // A NULL column gives an empty text here; callers that must tell NULL from empty have to test
    // the value first, as addCarnet does for Money.
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QByteArray)
        return platform::fromCp1251(value.toByteArray());
    return value.toString();
}

// Differs from eightBit only in how it decodes a blob, so the choice between the two is made per
// column in addCarnet.
QString utf8(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

qint64 integer(const QVariant &value)
{
    // NULL counts as 0, while a text that is no number, the empty one included, raises.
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
    // The range is checked before the cast below: -1 as quint32 would become 4294967295 and pass
    // for a day far ahead. A NULL date comes here as day 0 and is let through.
    if (day < 0 || day > std::numeric_limits<qint32>::max())
        throw platform::ERangeError(QStringLiteral("%1 is not a valid day").arg(day));
    return DayNumberToDate(quint32(day)).toString(QStringLiteral("dd.MM.yyyy"));
}

QString richText(const QString &text)
{
    // The mark is looked for anywhere in the text, not just at its start, so a text that already
    // is RTF is not wrapped a second time. An empty text has no mark and is converted like any
    // plain one.
    if (text.contains(QLatin1String("{\\rtf")))
        return text;
    // The RTF a rich-text control writes for the text in Arial.
    return platform::fromCp1251(platform::plainTextToRtf(text, QStringLiteral("Arial"), kRichSize));
}

QString numberText(double value)
{
    // The decimal mark follows the system's locale, so 1234.5 comes out as "1234,5" where the
    // comma is used. Group separators are switched off because they would split the digits of
    // larger numbers.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QVariant column(const QSqlRecord &record, const char *name)
{
    // A missing column raises instead of giving an invalid value, which the callers' isNull()
    // tests would take for NULL. QSqlRecord ignores case in field names.
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0)
        throw platform::Exception(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
    return record.value(index);
}

void writeElement(QXmlStreamWriter &writer, const TUploadPacket::Element &element)
{
    // The choice has to be made before the attributes are written, since they belong to the tag
    // opened here. An empty element closes itself; calling writeEndElement for it as well would
    // close its parent.
    if (element.children.isEmpty())
        writer.writeEmptyElement(element.name);
    else
        writer.writeStartElement(element.name);
    for (const auto &attribute : element.attributes)
        writer.writeAttribute(attribute.first, attribute.second);
    for (const TUploadPacket::Element &child : element.children)
        writeElement(writer, child);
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
    // Keeps at least one character, so that a root folder of a lone separator does not become
    // empty.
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
    // The order of this table is the order of the attributes. It holds pointers into arm, which
    // outlives it, so no string is copied.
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

TUploadPacket::TUploadPacket(const QString &head)
{
    QXmlStreamReader reader(head.toUtf8());
    // The path from the root to the element being read. The pointers reach into the children
    // lists, and they stay valid because a list only grows while its owner is the last open
    // element, when its earlier children have already been taken off the path.
    QList<Element *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            standalone_ = reader.isStandaloneDocument();
            break;
        case QXmlStreamReader::StartElement: {
            Element element;
            element.name = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            if (open.isEmpty()) {
                root_ = element;
                open.append(&root_);
            } else {
                open.last()->children.append(element);
                open.append(&open.last()->children.last());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // The reader reports an end for a self-closing tag such as arm too, so each element
            // put on the path is taken off again.
            open.removeLast();
            break;
        default:
            break;
        }
    }
    // A malformed or empty head ends the loop above by itself; only this test tells it from a head
    // read to its end.
    if (reader.hasError())
        throw platform::Exception(QStringLiteral("%1 (строка %2, позиция %3)")
                                      .arg(reader.errorString())
                                      .arg(reader.lineNumber())
                                      .arg(reader.columnNumber()));
}

// Collects everything in a local row and attaches it to the root as the last step, so a carnet
// that raises halfway leaves the tree and the row count as they were. The attributes appear in the
// order of the calls below.
void TUploadPacket::addCarnet(const QSqlRecord &carnet, const platform::SqlConnection &connection)
{
    Element row;
    row.name = QStringLiteral("row");
    auto add = [&row](const char *name, const QString &value) {
        row.attributes.append({QLatin1String(name), value});
    };
    try {
        add("xoqNumber", cleaned(eightBit(column(carnet, "xoqn"))));
        add("armNumber", QString::number(integer(column(carnet, "NumLocale"))));
        add("ingoingCountriesCount", QString::number(integer(column(carnet, "CountCountryInput"))));
        add("transitCountriesCount", QString::number(integer(column(carnet, "CountCountryTransit"))));
        add("language", QString::number(integer(column(carnet, "Language"))));
        const QVariant money = column(carnet, "Money");
        // Without this test a NULL currency would be sent as an empty attribute, since eightBit
        // turns NULL into an empty text.
        if (money.isNull())
            throw platform::Exception(QStringLiteral("Money is NULL"));
        add("currency", cleaned(eightBit(money)));
    } catch (const std::exception &) {
        // The cause is dropped here: whichever column above failed, the caller sees just this
        // message.
        throw platform::Exception(QStringLiteral("error 01"));
    }
    add("holder", richText(eightBit(column(carnet, "rcMasterHolder"))));
    add("address", richText(eightBit(column(carnet, "rcMasterAddress"))));
    add("representative", richText(eightBit(column(carnet, "rcRepresentativeName"))));
    add("usage", richText(eightBit(column(carnet, "rcUse"))));
    add("expiration", dateText(column(carnet, "GEndDate")));
    add("issued", dateText(column(carnet, "IStartDate")));
    const QVariant status = column(carnet, "STATUS");
    // A NULL status leaves the attribute out instead of sending 0.
    if (!status.isNull())
        add("status", QString::number(integer(status)));
    add("expert", cleaned(utf8(column(carnet, "UserNameStart"))));
    add("returnExpert", cleaned(utf8(column(carnet, "UserNameReturn"))));
    add("guid", eightBit(column(carnet, "guid")));
    add("carnetNo", cleaned(eightBit(column(carnet, "rFullNum"))));
    add("sumText", cleaned(eightBit(column(carnet, "SumMoneyText"))));
    // FieldToWide needs the field itself and not just its value, so column() cannot be used and
    // its check for a missing field is repeated.
    const int xoqName = carnet.indexOf(QStringLiteral("xoqName"));
    if (xoqName < 0)
        throw platform::Exception(QStringLiteral("Field 'xoqName' not found"));
    add("xoqInfo", cleaned(FieldToWide(carnet.field(xoqName))));
    add("city", cleaned(utf8(column(carnet, "xoqCity"))));
    add("outgoingCountriesCount", QString::number(integer(column(carnet, "CountCountryOutput"))));
    const QString belayNumber = utf8(column(carnet, "belay_number"));
    // The number decides for both attributes; belay_date is not even read when there is none.
    if (!belayNumber.isEmpty()) {
        add("insuranceCertificateDate", dateText(column(carnet, "belay_date")));
        add("insuranceCertificate", belayNumber);
    }
    add("created", dateText(column(carnet, "created")));
    const qint64 modified = integer(column(carnet, "modified"));
    // 0, which also stands for NULL, means there is no date, so neither attribute is written. A
    // returned carnet gets the same day twice, as "modified" and as "returned". A NULL status
    // counts as 0 here and so is not kReturned.
    if (modified >= 1) {
        add("modified", dateText(modified));
        if (integer(status) == kReturned)
            add("returned", dateText(modified));
    }

    Element goods;
    goods.name = QStringLiteral("uGoodsList");
    platform::Params params;
    params.add(QStringLiteral("idC")).setAsInteger(integer(column(carnet, "id")));
    QSqlQuery query = connection.exec(QStringLiteral("select * from Gcod where idC = :idC"), params);
    // Declared outside the loop, so it keeps its text from one goods row to the next. It changes
    // only after a conversion has succeeded: when the weight fails, it still holds the count, or
    // the description if the count was NULL.
    QString lastText; // the text last converted, named when a goods row fails
    while (query.next()) {
        const QSqlRecord item = query.record();
        Element commodity;
        commodity.name = QStringLiteral("commodity");
        auto put = [&commodity, &lastText](const char *name, const QString &value) {
            lastText = value;
            commodity.attributes.append({QLatin1String(name), value});
        };
        try {
            put("itemOrder", cleaned(eightBit(column(item, "f1Num"))));
            put("description", richText(cleaned(eightBit(column(item, "rcf2Goods")))));
            const QVariant count = column(item, "f3Count");
            if (!count.isNull())
                put("itemCount", QString::number(integer(count)));
            // Weight and cost are handled alike: NULL leaves the attribute out, and a value that
            // is no number raises.
            for (const auto &[attribute, name] : {std::pair{"weight", "f4Weight"}, std::pair{"cost", "f5Value"}}) {
                const QVariant value = column(item, name);
                if (value.isNull())
                    continue;
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok)
                    throw platform::EConvertError(
                        QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
                put(attribute, numberText(number));
            }
            QString country = cleaned(utf8(column(item, "f6Country")));
            // Covers NULL, the empty text and a single character: "D" is sent as "RU", "DE" stays.
            if (country.size() < 2)
                country = QStringLiteral("RU");
            put("country", country);
        } catch (const std::exception &e) {
            // Rethrowing as is keeps the type and message of the original exception.
            if (!noteGoodsText_)
                throw;
            throw platform::Exception(platform::errorMessage(e)
                                      + QStringLiteral(" Вероятно не смогли затолкать строку в xml: ") + lastText);
        }
        goods.children.append(commodity);
    }
    // Added even without goods, so each row has a uGoodsList element, empty in that case.
    row.children.append(goods);
    root_.children.append(row);
    ++rows_;
}

QByteArray TUploadPacket::text(bool asWritten) const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument(QStringLiteral("1.0"), standalone_);
    writeElement(writer, root_);
    writer.writeEndDocument();
    if (asWritten)
        return out;
    // The writer escapes every "&", so a value that already holds the reference "&#xA;" leaves it
    // as "&amp;#xA;". This turns it back into a reference to a line feed.
    return StrTranSpeedAnsi(out, "&amp;#xA;", "&#xA;");
}

QString UploadDaySql(qint32 day)
{
    // In SQL a comparison with NULL is not true, so a carnet without a status is left out along
    // with the projects (STATUS 6).
    QString sql = QStringLiteral("select * from Ccod where (STATUS <> %1)").arg(kProject);
    if (day != 0)
        sql += QStringLiteral(" and (LastDate = :day)");
    return sql + QStringLiteral(" order by LastDate desc");
}

QByteArray BuildUploadPacket(const platform::SqlConnection &connection, qint32 day, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(const QString &)> &carnetFailed, const QDate &today)
{
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm));
    platform::Params params;
    // Bound under the same condition that puts :day into UploadDaySql, so placeholder and
    // parameter go together.
    if (day != 0)
        params.add(QStringLiteral("day")).setAsInteger(day);
    QSqlQuery carnets = connection.exec(UploadDaySql(day), params);
    while (carnets.next()) {
        try {
            // Runs the goods query on the same connection while the carnets query is still being
            // read.
            packet.addCarnet(carnets.record(), connection);
        } catch (const std::exception &e) {
            if (carnetFailed)
                carnetFailed(platform::errorMessage(e));
            throw;
        }
    }
    // The head alone would be a valid document, so the row count is what tells a day without
    // carnets.
    return packet.rowCount() == 0 ? QByteArray() : packet.text();
}

QString ExportPacketSql()
{
    return QStringLiteral("select * from Ccod where (status <> %1) order by IStartDate desc").arg(kProject);
}

QByteArray BuildExportPacket(const platform::SqlConnection &connection, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(int, int)> &beforeRow, const QDate &today)
{
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm, QStringLiteral("Version")));
    packet.setNoteGoodsText(true);
    int total = 0;
    if (beforeRow) {
        // Uses the same condition as ExportPacketSql, so that the total matches the rows to come;
        // a change to one must be made in both. The count is skipped when nobody listens to the
        // progress.
        QSqlQuery count = connection.exec(
            QStringLiteral("select count(*) from Ccod where (status <> %1)").arg(kProject), platform::Params());
        if (count.next())
            total = count.value(0).toInt();
    }
    QSqlQuery carnets = connection.exec(ExportPacketSql(), platform::Params());
    int done = 0;
    while (carnets.next()) {
        // Called before the work on the row, so three carnets give (0, 3), (1, 3) and (2, 3); done
        // does not reach total here, and a caller must finish its progress display itself.
        if (beforeRow)
            beforeRow(done, total);
        packet.addCarnet(carnets.record(), connection);
        ++done;
    }
    return packet.rowCount() == 0 ? QByteArray() : packet.text(true);
}
