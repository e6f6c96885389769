/*
 * Imports the carnets of one XML packet, with their goods, into the working database and reports
 * where the import stopped. Constructing a TRollback checks the packet's root, loads the language
 * dictionary and opens the connection; Rollback then streams the packet from its beginning, counts
 * the root's child nodes and hands each wanted row to importRow. importRow and insertGoods turn
 * attributes into parameters for store::CarnetImport, inside one transaction for the run. Two
 * kinds of failure must stay apart: EPacketError abandons the whole run and is raised again to the
 * caller, while another exception from a carnet undoes that carnet and lets the earlier ones be
 * committed.
 */
#include "worker/uRollback.h"

#include "globals/EventIds.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/WriteSection.h"
#include "platform/XmlDepth.h"
#include "store/CarnetImport.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Gives each TRollback its own connection name, so two objects in one process do not share one.
// Relaxed order is enough because nothing but the number's uniqueness matters.
QAtomicInt connectionCounter;

// How many skipped elements are named in the log; a packet of nothing but strange elements would
// otherwise flood it.
constexpr int kSkipsLogged = 20;
// How often pending events are let through while importing.
constexpr int kEventsEveryMs = 100;

// Progress messages go out under the audit success type, which keeps them apart from the error and
// warning events written further down.
void trace(const QString &text)
{
    WriteLog(EVENTLOG_AUDIT_SUCCESS, EventCategory::Trace, EventId::ProgramMessage, {text});
}

// A packet that cannot be read on: not well-formed, or nested too deep.
class EPacketError : public platform::Exception
{
public:
    using platform::Exception::Exception;
};

// One XML file read as a stream, the element depth bounded. Every token goes through next(),
// which raises EPacketError on a reading error or a nesting deeper than TRollback::kMaxDepth.
class XmlStream
{
public:
    // A file that cannot be opened raises a plain Exception, a bad attribute check an
    // EPacketError. Rollback depends on the difference: it answers the first by returning its
    // start position and raises the second again.
    explicit XmlStream(const QString &path) : path_(path), file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file_.errorString()));
        if (const QString tooMany = platform::xmlAttributeError(file_); !tooMany.isEmpty())
            throw EPacketError(QStringLiteral("%1: %2").arg(path, tooMany));
        xml_.setDevice(&file_);
        // Element and attribute names are taken as they are written, prefixes included.
        xml_.setNamespaceProcessing(false);
    }

    // For looking at the current token. Advancing the reader directly through this reference would
    // leave depth_ behind and break skipElement and toDepth.
    QXmlStreamReader &xml() { return xml_; }
    int depth() const { return depth_; }

    QXmlStreamReader::TokenType next()
    {
        // The depth at a start token includes the element itself: 1 for the document element, 2
        // for its children. At an end token it is already the parent's, so a row that has been
        // read to its end leaves depth 1.
        const QXmlStreamReader::TokenType token = xml_.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth_ > TRollback::kMaxDepth)
            throw EPacketError(QStringLiteral("%1: элементы вложены глубже %2 уровней (строка %3)")
                                   .arg(path_)
                                   .arg(TRollback::kMaxDepth)
                                   .arg(xml_.lineNumber()));
        if (token == QXmlStreamReader::EndElement)
            --depth_;
        // Checked on every token, so callers can loop until an end token without testing for
        // errors: broken XML leaves the loop by exception.
        if (xml_.hasError())
            throw EPacketError(QStringLiteral("%1: %2 (строка %3, позиция %4)")
                                   .arg(path_, xml_.errorString())
                                   .arg(xml_.lineNumber())
                                   .arg(xml_.columnNumber()));
        return token;
    }

    // To the document element's start; raises when the file has none.
    void toDocumentElement()
    {
        while (next() != QXmlStreamReader::StartElement) {
            // Comments and other tokens before the root are passed over by the loop; this test
            // stops it at the end of the document.
            if (xml_.atEnd())
                throw EPacketError(QStringLiteral("%1: нет корневого элемента").arg(path_));
        }
    }

    // Past the end of the element whose start was the last token read.
    void skipElement() { toDepth(depth_ - 1); }

    // Past the end of every element deeper than depth.
    void toDepth(int depth)
    {
        // Does nothing when the stream is already at that depth or above, so it may be called
        // without knowing how far a failed reader got.
        while (depth_ > depth)
            next();
    }

    // The rest of the document, only to know that it is well-formed.
    void toEnd()
    {
        while (!xml_.atEnd())
            next();
    }

private:
    QString path_;
    // Declared before xml_, which reads from it, so that it is destroyed after the reader.
    QFile file_;
    QXmlStreamReader xml_;
    // Number of elements open at the current token; changed in next() and nowhere else.
    int depth_ = 0;
};

QString qualifiedName(const QXmlStreamReader &xml)
{
    return xml.qualifiedName().toString();
}

qint64 integerOf(QStringView text)
{
    bool ok = false;
    // Base 10 is given explicitly, so "007" reads as 7 and not as octal. Surrounding blanks are
    // dropped; empty text raises, which makes a required but empty number attribute an error.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

double floatOf(const QString &text)
{
    // Written with the decimal separator of the sending workstation.
    static const QLocale system = QLocale::system();
    bool ok = false;
    // The system locale is tried first and the C locale when that fails. With a decimal comma in
    // the system locale, "1,5" is read here, and a "1.5" which that locale refuses is read by the
    // second attempt.
    double value = system.toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// The attributes of one element, looked up by name as the packet writes them.
class Attributes
{
public:
    Attributes() = default;
    // Build it while the start element is still the current token, because the reader's attributes
    // change as it moves on. The object keeps its own set and stays usable afterwards.
    explicit Attributes(const QXmlStreamAttributes &attributes) : attributes_(attributes) {}

    bool has(const char *name) const { return find(name) != nullptr; }
    // Empty when absent.
    QString value(const char *name) const
    {
        const QXmlStreamAttribute *a = find(name);
        return a ? a->value().toString() : QString();
    }
    // A missing attribute raises, but one that is present and empty is returned as empty text.
    QString required(const char *name) const
    {
        const QXmlStreamAttribute *a = find(name);
        if (!a)
            throw platform::Exception(QStringLiteral("Нет атрибута %1").arg(QLatin1String(name)));
        return a->value().toString();
    }
    // Absence gives no value, while an attribute that is present but empty or malformed raises in
    // PacketDate. Callers that turn absence into 0 therefore do not hide a bad date.
    std::optional<qint64> date(const char *name) const
    {
        const QXmlStreamAttribute *a = find(name);
        if (!a)
            return std::nullopt;
        return TRollback::PacketDate(a->value());
    }

private:
    // The pointer refers into attributes_ and is valid as long as this object is unchanged.
    const QXmlStreamAttribute *find(const char *name) const
    {
        const QLatin1StringView wanted(name);
        for (const QXmlStreamAttribute &a : attributes_)
            if (a.qualifiedName() == wanted)
                return &a;
        return nullptr;
    }

    QXmlStreamAttributes attributes_;
};

// RTF and the other 8-bit texts go into blobs as the code page's bytes.
void optionalBlob(platform::Params &params, const char *column, const Attributes &element, const char *attribute)
{
    // The parameter is added even when the attribute is absent; it is then left without a value,
    // which differs from an attribute that is present and empty.
    platform::Param &param = params.add(QLatin1String(column), platform::ParamType::Blob);
    if (element.has(attribute))
        param.setAsBlob(platform::toCp1251(element.value(attribute)));
}

// A node name as the log names skipped children.
QString nodeName(const QXmlStreamReader &xml)
{
    switch (xml.tokenType()) {
    case QXmlStreamReader::StartElement:
    case QXmlStreamReader::EntityReference:
        return qualifiedName(xml);
    case QXmlStreamReader::Characters:
        return xml.isCDATA() ? QStringLiteral("#cdata-section") : QStringLiteral("#text");
    case QXmlStreamReader::Comment:
        return QStringLiteral("#comment");
    case QXmlStreamReader::ProcessingInstruction:
        return xml.processingInstructionTarget().toString();
    default:
        return QString();
    }
}

// Whether the token is a child node of its element as the packet's positions count them: every
// element, comment, processing instruction, entity reference and text that is not only blanks.
bool isNode(const QXmlStreamReader &xml)
{
    // This choice fixes the positions, and with them the carnet ids. Counting one kind of node
    // more or less would shift the ids of the rows behind it and the meaning of a start position.
    switch (xml.tokenType()) {
    case QXmlStreamReader::StartElement:
    case QXmlStreamReader::Comment:
    case QXmlStreamReader::ProcessingInstruction:
    case QXmlStreamReader::EntityReference:
        return true;
    case QXmlStreamReader::Characters:
        // Indentation and line breaks between elements do not count, so the same packet keeps its
        // positions however it is laid out.
        return !xml.isWhitespace();
    default:
        return false;
    }
}

} // namespace

TRollback::TRollback(const QString &dataFile)
    : dataFile_(dataFile),
      connection_(QStringLiteral("worker-rollback-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    const QString database = platform::dataFolder() + QStringLiteral("/temp.sqb");
    // The main program prepares the working copy; an empty new file would take nothing.
    if (!QFileInfo::exists(database))
        throw platform::Exception(QStringLiteral("Не найдена база данных %1").arg(database));
    {
        // A trial reading: a packet that is unreadable or has no root fails here, before the
        // database is opened. The stream closes with the block, and Rollback opens the file
        // afresh.
        XmlStream packet(dataFile);
        packet.toDocumentElement();
    }
    // The language dictionary: the ROW children of the document element's first ROWDATA.
    XmlStream languages(platform::dataFolder() + QStringLiteral("/Language.cod"));
    languages.toDocumentElement();
    while (languages.next() != QXmlStreamReader::EndDocument) {
        QXmlStreamReader &xml = languages.xml();
        if (xml.tokenType() != QXmlStreamReader::StartElement)
            continue;
        // Skipping other children whole keeps the start tokens seen by this loop at depth 2, so a
        // ROWDATA nested deeper or a second one is not taken.
        if (languages.depth() != 2 || haveRowData_ || qualifiedName(xml) != QLatin1String("ROWDATA")) {
            languages.skipElement();
            continue;
        }
        // Noted here and tested in Rollback, so a dictionary without ROWDATA fails the run and not
        // the construction.
        haveRowData_ = true;
        // Each child is skipped to its end inside the loop, so the end token that stops it is that
        // of ROWDATA itself.
        while (languages.next() != QXmlStreamReader::EndElement) {
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            if (qualifiedName(xml) == QLatin1String("ROW")) {
                const Attributes row(xml.attributes());
                bool ok = false;
                const qint64 id = row.value("LangId").toLongLong(&ok);
                // Rows whose LangId is missing or not a number are left out without an error.
                if (ok)
                    languages_.append({id, row.value("Language")});
            }
            languages.skipElement();
        }
    }
    connection_.setDatabaseFile(database);
    connection_.open();
}

TRollback::~TRollback()
{
    connection_.close();
}

qint64 TRollback::LastDateOf(std::optional<qint64> created, std::optional<qint64> modified)
{
    // A missing date counts as 0, so the one that is present wins, and two missing dates give 0.
    return std::max(created.value_or(0), modified.value_or(0));
}

qint64 TRollback::PacketDate(QStringView text)
{
    // The first three words over "." and blank: day, month, year.
    int parts[3] = {0, 0, 0};
    int found = 0;
    qsizetype i = 0;
    // Stops after three words, so "05.03.2021 14:30" gives day 5, month 3, year 2021 and the time
    // is never looked at. Runs of separators count as one.
    while (found < 3 && i < text.size()) {
        while (i < text.size() && (text[i] == u'.' || text[i] == u' '))
            ++i;
        const qsizetype begin = i;
        while (i < text.size() && text[i] != u'.' && text[i] != u' ')
            ++i;
        // Nothing but separators was left; the count below three then raises after the loop.
        if (i == begin)
            break;
        bool ok = false;
        parts[found] = text.sliced(begin, i - begin).toInt(&ok);
        if (!ok)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
        ++found;
    }
    // QDate takes year, month, day, the reverse of the text. It also rejects impossible dates such
    // as 31.02.2021. A two-digit year is taken as it stands, so 21 means the year 21.
    const QDate date(parts[2], parts[1], parts[0]);
    if (found < 3 || !date.isValid())
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return DateToDayNumber(date);
}

void TRollback::storeLastKnownChange(const std::optional<QString> &value)
{
    trace(QStringLiteral("узел arm найден"));
    // An arm element without the attribute leaves the stored option as it was.
    if (!value)
        return;
    trace(QStringLiteral("lastKnownChange = ") + *value);
    // A failure to store is logged as a warning and goes no further, so it does not change the
    // result of an import that is already decided.
    try {
        const platform::WriteSection writing;
        store::StoreOption(connection_, store::kCommonUser, store::kOptionLastChange, *value);
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError,
                 {QStringLiteral("uRollback"), platform::errorMessage(e)});
    }
}

namespace {

using Languages = QList<QPair<qint64, QString>>;

// Writes one commodity under its carnet's id. A value that cannot be converted raises through
// importRow, which then undoes the whole carnet and not just this item.
void insertGoods(const Attributes &commodity, qint64 id, store::CarnetImport &writes)
{
    platform::Params item;
    item.add(QStringLiteral("idC"), platform::ParamType::Integer).setAsInteger(id);
    const QString order = commodity.value("itemOrder");
    const qsizetype dash = order.indexOf(QLatin1Char('-'));
    // The number is the part before the first dash: "12-15" gives 12, and "12" without a dash
    // gives 12 as well. The full text goes into f1Num. A missing itemOrder, or one that begins
    // with a dash, leaves nothing to convert and raises.
    item.add(QStringLiteral("Intf1Num"), platform::ParamType::Integer)
        .setAsInteger(integerOf(QStringView(order).left(dash < 0 ? order.size() : dash)));
    item.add(QStringLiteral("f1Num"), platform::ParamType::Text).setAsText(order);
    optionalBlob(item, "rcf2Goods", commodity, "description");
    item.add(QStringLiteral("f3Count"), platform::ParamType::Integer)
        .setAsInteger(commodity.has("itemCount") ? integerOf(commodity.value("itemCount")) : 0);
    // An absent weight or cost is stored as 0, but one that is present and unreadable raises.
    for (const auto &[column, attribute] : {std::pair{"f4Weight", "weight"}, std::pair{"f5Value", "cost"}})
        item.add(QLatin1String(column), platform::ParamType::Float)
            .setAsFloat(commodity.has(attribute) ? floatOf(commodity.value(attribute)) : 0.0);
    item.add(QStringLiteral("f6Country"), platform::ParamType::Text).setAsText(commodity.value("country"));
    writes.insertGoods(item);
}

// The carnet row whose start element was read last: the carnet, then the commodities of its first
// uGoodsList written as they are read (everything else is passed over), so that memory stays flat
// however many goods one carnet has. A carnet that fails leaves nothing of itself; the caller
// passes over the rest of its row.
void importRow(XmlStream &packet, int position, store::CarnetImport &writes, const Languages &languages)
{
    QXmlStreamReader &xml = packet.xml();
    const Attributes a(xml.attributes());
    // Positions count from 0 and ids from 1. Since the position belongs to the packet and not to
    // the run, a row gets the same id whichever start position the run has.
    const qint64 id = position + 1;
    platform::Params carnet;
    auto integer = [&carnet](const char *column, qint64 value) {
        carnet.add(QLatin1String(column), platform::ParamType::Integer).setAsInteger(value);
    };
    auto text = [&carnet](const char *column, const QString &value) {
        carnet.add(QLatin1String(column), platform::ParamType::Text).setAsText(value);
    };

    const QString carnetNo = a.required("carnetNo");
    // The parts are views into carnetNo, which must stay alive and unchanged while they are used.
    // For "AB/12/3/000456" the last part gives GNumber 456 and the third gives G 3; fewer than
    // four parts raise.
    const QList<QStringView> parts = QStringView(carnetNo).split(QLatin1Char('/'));
    if (parts.size() < 4)
        throw platform::Exception(QStringLiteral("Неверный номер книжки %1").arg(carnetNo));
    integer("id", id);
    integer("GNumber", integerOf(parts.last()));
    text("xoqn", a.required("xoqNumber"));
    integer("NumLocale", integerOf(a.required("armNumber")));
    integer("CountCountryInput", integerOf(a.required("ingoingCountriesCount")));
    integer("CountCountryTransit", integerOf(a.required("transitCountriesCount")));
    const qint64 language = integerOf(a.required("language"));
    integer("Language", language);
    text("Money", a.required("currency"));
    optionalBlob(carnet, "rcMasterHolder", a, "holder");
    optionalBlob(carnet, "rcMasterAddress", a, "address");
    optionalBlob(carnet, "rcRepresentativeName", a, "representative");
    carnet.add(QStringLiteral("rcRepresentativeAdr"), platform::ParamType::Blob);
    optionalBlob(carnet, "rcUse", a, "usage");
    integer("GEndDate", a.date("expiration").value_or(0));
    integer("IStartDate", a.date("issued").value_or(0));
    integer("STATUS", integerOf(a.required("status")));
    text("UserNameStart", a.required("expert"));
    text("UserNameReturn", a.value("returnExpert"));
    platform::Param &gLanguage = carnet.add(QStringLiteral("gLanguage"), platform::ParamType::Text);
    const auto match = std::find_if(languages.cbegin(), languages.cend(),
                                    [language](const QPair<qint64, QString> &l) { return l.first == language; });
    // A language number that the dictionary lacks is not an error: gLanguage stays without a
    // value. With duplicate ids the first entry is used.
    if (match != languages.cend())
        gLanguage.setAsText(match->second);
    text("guid", a.required("guid"));
    integer("G", integerOf(parts.at(2)));
    text("rFullNum", carnetNo);
    text("SumMoneyText", a.required("sumText"));
    platform::Param &xoqName = carnet.add(QStringLiteral("xoqName"), platform::ParamType::Blob);
    if (a.has("xoqInfo"))
        WideToParam(a.value("xoqInfo"), xoqName);
    text("xoqCity", a.required("city"));
    const std::optional<qint64> created = a.date("created");
    integer("created", created.value_or(0));
    const std::optional<qint64> modified = a.date("modified");
    integer("modified", modified.value_or(0));
    integer("LastDate", TRollback::LastDateOf(created, modified));
    integer("CountCountryOutput", integerOf(a.required("outgoingCountriesCount")));
    integer("belay_date", a.date("insuranceCertificateDate").value_or(0));
    text("belay_number", a.value("insuranceCertificate"));

    // All carnet attributes are converted before this point, so a bad one raises with nothing
    // written and nothing to undo.
    writes.beginCarnet();
    try {
        writes.insertCarnet(carnet);
        bool hasGoodsList = false;
        // Child elements are consumed whole, so the end token that ends this loop is the row's
        // own. The loop over the goods list relies on the same.
        while (packet.next() != QXmlStreamReader::EndElement) {
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            if (hasGoodsList || qualifiedName(xml) != QLatin1String("uGoodsList")) {
                packet.skipElement();
                continue;
            }
            hasGoodsList = true;
            while (packet.next() != QXmlStreamReader::EndElement) {
                if (xml.tokenType() != QXmlStreamReader::StartElement)
                    continue;
                if (qualifiedName(xml) == QLatin1String("commodity"))
                    insertGoods(Attributes(xml.attributes()), id, writes);
                packet.skipElement();
            }
        }
        // This is known only at the row's end, when the carnet is already inserted, so the
        // exception leads to its undoing below. An empty uGoodsList is accepted and gives a carnet
        // without goods.
        if (!hasGoodsList)
            throw platform::Exception(QStringLiteral("Нет узла uGoodsList"));
        writes.keepCarnet();
    } catch (const EPacketError &) {
        // The reading error matters more than a failing undo, so the latter is swallowed and the
        // original exception goes on to end the run.
        try {
            writes.undoCarnet();
        } catch (const std::exception &) {
            // The run's transaction is rolled back as a whole.
        }
        throw;
    } catch (const std::exception &e) {
        // If the undo fails, part of the carnet may still be in the transaction. Raising
        // EPacketError instead of a plain exception keeps Rollback from reaching the commit.
        try {
            writes.undoCarnet();
        } catch (const std::exception &) {
            // The run's transaction is rolled back as a whole below.
            throw EPacketError(platform::errorMessage(e));
        }
        const QString message = platform::errorMessage(e);
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("RollBack с id = %1  ").arg(position) + message});
        throw platform::Exception(message);
    }
}

} // namespace

int TRollback::Rollback(int start)
{
    trace(QStringLiteral("Вошли с id = %1").arg(start));
    // -1 means that no carnet failed; it cannot be mistaken for a position, as those start at 0.
    int result = -1;
    int position = start;
    int children = 0;
    QStringList skipped;
    bool armSeen = false;
    std::optional<QString> lastKnownChange;
    // Holds the reading error until the closing message has been logged, and is raised again after
    // that.
    std::optional<EPacketError> unreadable;
    try {
        if (!haveRowData_)
            throw platform::Exception(QStringLiteral("В словаре языков нет узла ROWDATA"));
        XmlStream packet(dataFile_);
        QXmlStreamReader &xml = packet.xml();
        packet.toDocumentElement();
        store::CarnetImport writes(connection_);
        // Spans the run. With rows at 2, 3 and 4 and a failure at 3, row 2 is committed, row 4 is
        // not imported, the result is 3 and the closing message gives 4.
        platform::SqlTransaction transaction(connection_);
        QElapsedTimer events;
        events.start();
        bool failed = false;
        // Every child node of the document element; after a failing carnet only to the end, so
        // that a packet broken further on still leaves nothing.
        while (packet.next() != QXmlStreamReader::EndElement) {
            if (!isNode(xml))
                continue;
            // Counted for nodes before start and after a failure too, so that positions agree
            // between runs and the logged total covers the whole packet.
            const int p = children++;
            const bool element = xml.tokenType() == QXmlStreamReader::StartElement;
            const QString name = nodeName(xml);
            // The first arm is looked at in a run from the beginning only; a resumed run leaves
            // the stored change alone. The element then falls through to the test below, which
            // passes over it like any other non-row.
            if (element && start == 0 && !armSeen && name == QLatin1String("arm")) {
                armSeen = true;
                const Attributes arm(xml.attributes());
                if (arm.has("lastKnownChange"))
                    lastKnownChange = arm.value("lastKnownChange");
            }
            if (failed || p < start || !element || name != QLatin1String("row")) {
                if (!failed && p >= start && skipped.size() < kSkipsLogged)
                    skipped.append(name);
                if (element)
                    packet.skipElement();
                continue;
            }
            // Kept current so that, if the packet breaks off, the closing message names the last
            // row reached.
            position = p;
            // Runs between carnets, so a single long carnet is not interrupted. Without an
            // application object no events are processed.
            if (events.elapsed() >= kEventsEveryMs && QCoreApplication::instance()) {
                QCoreApplication::processEvents();
                events.restart();
            }
            // Taken while the row's start is the current token, so one level less means past the
            // row's end, wherever importRow stopped. If it had already read that end, toDepth does
            // nothing.
            const int rowDepth = packet.depth();
            try {
                // This handler must come before the general one, which would treat a broken packet
                // as one failed carnet and read on.
                importRow(packet, p, writes, languages_);
            } catch (const EPacketError &) {
                throw;
            } catch (const std::exception &e) {
                packet.toDepth(rowDepth - 1);
                failed = true;
                result = p;
                WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                         {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
            }
        }
        // Reads what follows the root's end as well. It has to come before the commit, since an
        // error found here must still discard the run.
        packet.toEnd();
        // The position after the last one dealt with. A start beyond the packet's end is not
        // lowered to the number of children.
        position = failed ? result + 1 : std::max(children, start);
        try {
            transaction.commit();
        } catch (const std::exception &e) {
            // Nothing of the run stays: the next run starts where this one did.
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                     {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
            // The carnets written before a failed one are lost as well, so the start position
            // replaces that carnet's position as the result.
            result = start;
            position = start;
        }
    } catch (const EPacketError &e) {
        unreadable = e;
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
    } catch (const std::exception &e) {
        // Reached for instance when the dictionary lacks ROWDATA or the packet cannot be opened;
        // the run then reports its own start as the place of failure.
        if (result == -1)
            result = start;
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
    }
    // The skipped names wait until now because each message carries the total number of children.
    // For an unreadable packet neither these names nor the last known change are dealt with.
    if (!unreadable) {
        for (const QString &name : std::as_const(skipped))
            trace(QStringLiteral("Всего:%1  Пропускаем ").arg(children) + name);
        // Runs after the transaction's scope has ended, so the option is stored apart from the
        // carnets, and also when a carnet failed.
        if (armSeen)
            storeLastKnownChange(lastKnownChange);
    }
    trace(QStringLiteral("Выходим с idC = %1").arg(position));
    if (unreadable)
        throw *unreadable;
    return result;
}
