/*
 * Turns carnets from the database into one XML packet. UploadPacketHead builds a small complete
 * document; the TUploadPacket constructor parses it and writes it anew, leaving the root open.
 * addCarnet then appends one row with its goods per call, and finish closes the root, so the calls
 * must come in that order. The bytes gather in the Writer's TPacketXml, and flush hands them to
 * the device between rows, not inside one. WriteUploadPacket drives this for one day or for all
 * days, BuildUploadPacket collects its output in memory, and BuildExportPacket runs its own loop
 * with progress calls.
 */
#include "store/UploadPacket.h"

#include "store/CarnetStatus.h"
#include "store/PacketColumns.h"
#include "store/PacketSource.h"
#include "store/PacketXml.h"

#include "globals/StringTools.h"
#include "globals/WorkstationInfo.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"

#include <QBuffer>
#include <QDir>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <optional>

namespace {

using packetcolumns::Form;

// The TUploadPacket constructor decodes the value again when it parses the head, and TPacketXml
// then escapes it afresh. "A&B" is "A&amp;B" in the head, "A&B" in the parsed attribute and
// "A&amp;B" in the packet. A ">" may stand in an attribute value as it is.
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

// The columns a row is made of, found once per statement rather than for every carnet; a missing
// one raises "Field '<name>' not found".
int requiredColumn(sqlite3_stmt *statement, const char *name)
{
    const int index = TPacketSource::columnIndex(statement, name);
    if (index < 0)
        throw platform::Exception(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
    return index;
}

// Column indexes for the carnet statement, good for any statement with the same columns in the
// same order. The initialisers run in the order of the declaration below, so the first column
// missing in that order is the one that raises.
struct CarnetColumns
{
    explicit CarnetColumns(sqlite3_stmt *r)
        : xoqn(requiredColumn(r, "xoqn")), numLocale(requiredColumn(r, "NumLocale")),
          countInput(requiredColumn(r, "CountCountryInput")), countTransit(requiredColumn(r, "CountCountryTransit")),
          language(requiredColumn(r, "Language")), money(requiredColumn(r, "Money")),
          holder(requiredColumn(r, "rcMasterHolder")), address(requiredColumn(r, "rcMasterAddress")),
          representative(requiredColumn(r, "rcRepresentativeName")), use(requiredColumn(r, "rcUse")),
          endDate(requiredColumn(r, "GEndDate")), startDate(requiredColumn(r, "IStartDate")),
          status(requiredColumn(r, "STATUS")), userStart(requiredColumn(r, "UserNameStart")),
          userReturn(requiredColumn(r, "UserNameReturn")), guid(requiredColumn(r, "guid")),
          fullNumber(requiredColumn(r, "rFullNum")), sumText(requiredColumn(r, "SumMoneyText")),
          xoqName(requiredColumn(r, "xoqName")), city(requiredColumn(r, "xoqCity")),
          countOutput(requiredColumn(r, "CountCountryOutput")), belayDate(requiredColumn(r, "belay_date")),
          belayNumber(requiredColumn(r, "belay_number")), created(requiredColumn(r, "created")),
          modified(requiredColumn(r, "modified")), id(requiredColumn(r, "id"))
    {
    }
    int xoqn, numLocale, countInput, countTransit, language, money, holder, address, representative, use, endDate,
        startDate, status, userStart, userReturn, guid, fullNumber, sumText, xoqName, city, countOutput, belayDate,
        belayNumber, created, modified, id;
};

// Column indexes for the goods statement. They are looked up outside the try block around a goods
// row, so a missing column keeps its own message, where a missing carnet column is reported as
// "error 01".
struct GoodsColumns
{
    explicit GoodsColumns(sqlite3_stmt *r)
        : order(requiredColumn(r, "f1Num")), description(requiredColumn(r, "rcf2Goods")),
          count(requiredColumn(r, "f3Count")), weight(requiredColumn(r, "f4Weight")),
          value(requiredColumn(r, "f5Value")), country(requiredColumn(r, "f6Country"))
    {
    }
    int order, description, count, weight, value, country;
};

// The head parsed: the root's name and attributes, and its child elements (the arm).
struct HeadElement
{
    QString name;
    QXmlStreamAttributes attributes;
    QList<HeadElement> children;
};

// The reader has already decoded the values, so they must be escaped again on the way out.
void writeHeadAttributes(TPacketXml &xml, const HeadElement &element)
{
    for (const QXmlStreamAttribute &attribute : element.attributes) {
        xml.raw(" ");
        xml.raw(attribute.qualifiedName().toUtf8());
        xml.raw("=\"");
        xml.escaped(attribute.value());
        xml.close();
    }
}

// A child element of the head: empty when it has no children of its own.
void writeHeadElement(TPacketXml &xml, const HeadElement &element)
{
    xml.raw("<");
    xml.raw(element.name.toUtf8());
    writeHeadAttributes(xml, element);
    if (element.children.isEmpty()) {
        xml.raw("/>");
        return;
    }
    xml.raw(">");
    for (const HeadElement &child : element.children)
        writeHeadElement(xml, child);
    xml.raw("</");
    xml.raw(element.name.toUtf8());
    xml.raw(">");
}

// The value of the attribute written last (from its opening quote on), for a failure's message.
QString lastValue(const QByteArray &bytes, qsizetype from)
{
    // A start of -1 means that no value was begun.
    if (from < 0 || from >= bytes.size())
        return QString();
    QString text = QString::fromUtf8(bytes.constData() + from, bytes.size() - from);
    // Quotes inside a value are written as "&quot;", so a bare one at the end is the attribute's
    // closing quote; it is absent when the failure came before close().
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    // "&amp;" has to come last. The text "&lt;" is written as "&amp;lt;" and comes back as "&lt;";
    // with "&amp;" replaced first it would go on to become "<".
    for (const auto &[entity, character] :
         {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}, std::pair{"&#9;", "\t"},
          std::pair{"&#10;", "\n"}, std::pair{"&#13;", "\r"}, std::pair{"&amp;", "&"}})
        text.replace(QLatin1String(entity), QLatin1String(character));
    return text;
}

// What is written is handed on to the device in pieces of about this size.
constexpr qsizetype kPieceBytes = 16 * 1024;

} // namespace

TArmInfo CurrentArmInfo(const QString &lastKnownChange)
{
    TArmInfo arm;
    arm.lastKnownChange = lastKnownChange.isEmpty() ? QStringLiteral("0") : lastKnownChange;
    arm.netVersion = QString::fromLatin1(GetNetVersion());
    QString folder = QDir::toNativeSeparators(platform::programFolder());
    // The size check keeps a folder that is nothing but the separator from becoming empty.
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

// The pairs point into arm and are used before it can go away. Their order is the order of the
// attributes in the packet. The opening text ends in a space and each pair starts with one, so two
// spaces precede the first attribute; they vanish when the constructor writes the element anew.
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

// The head must be a complete document, closing tag included, because the TUploadPacket
// constructor parses it. Its line breaks do not reach the packet. versionAttribute is put in as an
// attribute name without escaping, so it must be a valid XML name.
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

// The packet's bytes, handed on to the device piece by piece.
struct TUploadPacket::Writer
{
    Writer(QIODevice &device, bool written) : out(device), asWritten(written) {}
    // Held by reference: the device must outlive the packet.
    QIODevice &out;
    // When set, flush leaves "&amp;#xA;" as it stands.
    bool asWritten;
    TPacketXml xml;
    QString rootName;
    bool rootEmpty = true; // nothing written inside the root yet
    // Filled by the first carnet and reused for later ones, so the carnets of one packet must come
    // from statements with the same column order.
    std::optional<CarnetColumns> carnetColumns;
    // Filled by the first goods row; stays empty while no carnet has goods.
    std::optional<GoodsColumns> goodsColumns;
};

TUploadPacket::TUploadPacket(const QString &head, QIODevice &out, bool asWritten)
    : writer_(std::make_unique<Writer>(out, asWritten))
{
    QXmlStreamReader reader(head.toUtf8());
    HeadElement root;
    // The elements not yet closed, innermost last. Appending to the children of the last one may
    // move its earlier children, but those are closed and no longer pointed to; the pointers to
    // the open ancestors stay valid.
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
    // Checked before anything is written, so a malformed head leaves the device untouched.
    if (reader.hasError())
        throw platform::Exception(QStringLiteral("%1 (строка %2, позиция %3)")
                                      .arg(reader.errorString())
                                      .arg(reader.lineNumber())
                                      .arg(reader.columnNumber()));
    // The document as Qt's XML writer wrote it: no line breaks, empty elements closed by "/>".
    TPacketXml &xml = writer_->xml;
    xml.raw(standalone ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
    writer_->rootName = root.name;
    xml.raw("<");
    xml.raw(root.name.toUtf8());
    writeHeadAttributes(xml, root);
    // With no children the root's start tag stays unfinished: the first addCarnet completes it
    // with ">", or finish with "/>".
    if (!root.children.isEmpty()) {
        xml.raw(">");
        writer_->rootEmpty = false;
    }
    for (const HeadElement &child : root.children)
        writeHeadElement(xml, child);
    // The head goes out at once whatever its size, so the device holds bytes even when no carnet
    // follows.
    flush(true);
}

// Defined here because Writer is a complete type only in this source. It does not call finish, so
// a packet dropped early lacks its closing tag.
TUploadPacket::~TUploadPacket() = default;

// Without all, bytes below kPieceBytes wait: after a row that brings the buffer to 5000 bytes
// nothing is written, at 20000 the whole buffer goes out.
void TUploadPacket::flush(bool all)
{
    QByteArray &bytes = writer_->xml.bytes();
    if (!all && bytes.size() < kPieceBytes)
        return;
    // A stored text holding the characters "&#xA;" was escaped to "&amp;#xA;"; this makes it a
    // line feed reference again. Since pieces are cut only after the head, a whole row or the end,
    // the sequence cannot be split between two of them.
    if (!writer_->asWritten && bytes.contains("&amp;#xA;"))
        bytes = StrTranSpeedAnsi(bytes, "&amp;#xA;", "&#xA;");
    // A short write counts as a failure too, since the rest of the piece would be lost.
    if (writer_->out.write(bytes) != bytes.size())
        throw platform::Exception(QStringLiteral("Не удалось записать пакет: ") + writer_->out.errorString());
    bytes.resize(0); // keeps its room for the next piece
}

// Writes the carnet the source stands on: first the attributes of the row, then the goods as child
// elements. If it throws, the unfinished row stays in the buffer, so the packet must be given up
// rather than continued.
void TUploadPacket::addCarnet(TPacketSource &source)
{
    using namespace packetcolumns;
    sqlite3_stmt *carnet = source.carnet();
    if (!writer_->carnetColumns) {
        try {
            writer_->carnetColumns.emplace(carnet);
        } catch (const std::exception &) {
            // As a missing column of the first attributes did.
            throw platform::Exception(QStringLiteral("error 01"));
        }
    }
    const CarnetColumns &c = *writer_->carnetColumns;
    TPacketXml &xml = writer_->xml;
    auto text = [&](const char *name, int column, Form form) {
        xml.attribute(name, [&] { writeText(xml, carnet, column, form); });
    };
    auto integerAttribute = [&](const char *name, qint64 value) { xml.attribute(name, [&] { xml.integer(value); }); };
    auto rich = [&](const char *name, int column) {
        xml.attribute(name, [&] { writeRich(xml, carnet, column, false); });
    };
    auto date = [&](const char *name, qint64 day) { xml.attribute(name, [&] { xml.date(day); }); };
    if (writer_->rootEmpty) {
        xml.raw(">");
        writer_->rootEmpty = false;
    }
    xml.raw("<row");
    // A failure in this first group of attributes is reported as "error 01"; later attributes let
    // their own errors through.
    try {
        text("xoqNumber", c.xoqn, Form::EightBit);
        integerAttribute("armNumber", integer(carnet, c.numLocale));
        integerAttribute("ingoingCountriesCount", integer(carnet, c.countInput));
        integerAttribute("transitCountriesCount", integer(carnet, c.countTransit));
        integerAttribute("language", integer(carnet, c.language));
        if (isNull(carnet, c.money))
            throw platform::Exception(QStringLiteral("Money is NULL"));
        text("currency", c.money, Form::EightBit);
    } catch (const std::exception &) {
        throw platform::Exception(QStringLiteral("error 01"));
    }
    rich("holder", c.holder);
    rich("address", c.address);
    rich("representative", c.representative);
    rich("usage", c.use);
    // A day below 0 raises here and fails the carnet. Day 0 is written as "30.12.1899", day 45000
    // as "15.03.2023".
    date("expiration", integer(carnet, c.endDate));
    date("issued", integer(carnet, c.startDate));
    const bool hasStatus = !isNull(carnet, c.status);
    // Read even when the column is NULL, because the "returned" date below compares it; only the
    // attribute depends on hasStatus.
    const qint64 status = integer(carnet, c.status);
    if (hasStatus)
        integerAttribute("status", status);
    text("expert", c.userStart, Form::Utf8);
    text("returnExpert", c.userReturn, Form::Utf8);
    text("guid", c.guid, Form::EightBit);
    text("carnetNo", c.fullNumber, Form::EightBit);
    text("sumText", c.sumText, Form::EightBit);
    xml.attribute("xoqInfo", [&] { writeWide(xml, carnet, c.xoqName); });
    text("city", c.city, Form::Utf8);
    integerAttribute("outgoingCountriesCount", integer(carnet, c.countOutput));
    // The date is tied to the number: without a number neither attribute is written, whatever
    // belay_date holds.
    if (!isEmptyText(carnet, c.belayNumber, Form::Utf8)) {
        date("insuranceCertificateDate", integer(carnet, c.belayDate));
        text("insuranceCertificate", c.belayNumber, Form::Utf8);
    }
    date("created", integer(carnet, c.created));
    const qint64 modified = integer(carnet, c.modified);
    // A day below 1 counts as no change. A returned carnet gets the same day twice, as "modified"
    // and as "returned".
    if (modified >= 1) {
        date("modified", modified);
        if (status == store::csReturned)
            date("returned", modified);
    }
    // Ends the row's start tag; no attribute of the row can be written after this.
    xml.raw(">");

    // The goods must be selected for this carnet's id before nextGoods is called.
    source.selectGoods(integer(carnet, c.id));
    sqlite3_stmt *goods = source.goods();
    bool any = false;
    while (source.nextGoods()) {
        if (!any) {
            if (!writer_->goodsColumns)
                writer_->goodsColumns.emplace(goods);
            xml.raw("<uGoodsList>");
            any = true;
        }
        const GoodsColumns &g = *writer_->goodsColumns;
        xml.raw("<commodity");
        qsizetype lastStart = -1; // where the value last written starts, named when a goods row fails
        // Opens an attribute and notes the offset just past its opening quote. An offset is kept
        // rather than a pointer because the buffer may move as it grows, and it stays right
        // because nothing is flushed within a row.
        auto put = [&](const char *name) {
            xml.open(name);
            lastStart = xml.bytes().size();
        };
        try {
            put("itemOrder");
            writeText(xml, goods, g.order, Form::EightBit);
            xml.close();
            put("description");
            writeRich(xml, goods, g.description, true);
            xml.close();
            if (!isNull(goods, g.count)) {
                const qint64 count = integer(goods, g.count);
                put("itemCount");
                xml.integer(count);
                xml.close();
            }
            for (const auto &[attribute, index] : {std::pair{"weight", g.weight}, std::pair{"cost", g.value}}) {
                // Read before put opens the attribute, so an absent number leaves nothing behind
                // in the text.
                const std::optional<double> n = number(goods, index);
                if (!n)
                    continue;
                put(attribute);
                xml.number(*n);
                xml.close();
            }
            put("country");
            writeCountry(xml, goods, g.country);
            xml.close();
        } catch (const std::exception &e) {
            // With the flag set, the message is extended by the value begun last, as far as it was
            // written and with its entities turned back into characters.
            if (!noteGoodsText_)
                throw;
            throw platform::Exception(platform::errorMessage(e)
                                      + QStringLiteral(" Вероятно не смогли затолкать строку в xml: ")
                                      + lastValue(xml.bytes(), lastStart));
        }
        xml.raw("/>");
    }
    xml.raw(any ? "</uGoodsList></row>" : "<uGoodsList/></row>");
    // Counted only once the row is complete, so a carnet that throws is not included.
    ++rows_;
    flush(false);
}

// To be called once, after the last carnet. The root is closed by "/>" if it is still empty,
// otherwise by its end tag; the final flush sends whatever was below the piece size.
void TUploadPacket::finish()
{
    TPacketXml &xml = writer_->xml;
    if (writer_->rootEmpty) {
        xml.raw("/>\n");
    } else {
        xml.raw("</");
        xml.raw(writer_->rootName.toUtf8());
        xml.raw(">\n");
    }
    flush(true);
}

// The given day itself qualifies: with carnets on days 100 and 103, day 101 and day 103 both lead
// to 103. The ascending order puts the earliest day first. A row with a NULL STATUS fails the
// comparison and is passed over, here and in the other queries.
QVariant NextUploadDay(const platform::SqlConnection &connection, qint32 day)
{
    platform::Params params;
    params.add(QStringLiteral("day")).setAsInteger(day);
    return connection.scalar(QStringLiteral("select distinct LastDate from Ccod where (STATUS <> %1)  and (LastDate >= :day) "
                                            "order by LastDate")
                                 .arg(store::csProject),
                             params);
}

// Day 0 stands for all days: the condition and its :day parameter are then left out.
QString UploadDaySql(qint32 day)
{
    QString sql = QStringLiteral("select * from Ccod where (STATUS <> %1)").arg(store::csProject);
    if (day != 0)
        sql += QStringLiteral(" and (LastDate = :day)");
    return sql + QStringLiteral(" order by LastDate desc");
}

// The head is written before the query is opened, so a failure at any later point leaves a partial
// document in the device, which the caller has to discard. Returns the number of carnets written.
int WriteUploadPacket(QIODevice &out, const platform::SqlConnection &connection, qint32 day,
                      const QString &programVersion, const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                      const std::function<void(const QString &)> &carnetFailed, const QDate &today)
{
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm), out);
    TPacketSource carnets(connection, UploadDaySql(day), day);
    while (carnets.next()) {
        try {
            packet.addCarnet(carnets);
        } catch (const std::exception &e) {
            // The callback only learns the message. The exception goes on in any case, so one
            // failing carnet ends the whole packet.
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
    // With no carnets the buffer still holds the head and the closing tag, so emptiness is decided
    // by the row count.
    return rows == 0 ? QByteArray() : text;
}

QString ExportPacketSql()
{
    return QStringLiteral("select * from Ccod where (status <> %1) order by IStartDate desc").arg(store::csProject);
}

// Unlike WriteUploadPacket it has no failure callback; an exception simply leaves the function and
// the text is lost. asWritten is passed as true, and the root's version attribute is called
// "Version".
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
    // The count uses the same condition as ExportPacketSql, so that total fits the rows to come;
    // it is skipped when nobody is told.
    if (beforeRow) {
        QSqlQuery count = connection.exec(
            QStringLiteral("select count(*) from Ccod where (status <> %1)").arg(store::csProject), platform::Params());
        if (count.next())
            total = count.value(0).toInt();
    }
    TPacketSource carnets(connection, ExportPacketSql());
    int done = 0;
    while (carnets.next()) {
        // Called before the row is written: three carnets give (0, 3), (1, 3) and (2, 3), with no
        // closing call at (3, 3).
        if (beforeRow)
            beforeRow(done, total);
        packet.addCarnet(carnets);
        ++done;
    }
    packet.finish();
    return packet.rowCount() == 0 ? QByteArray() : text;
}
