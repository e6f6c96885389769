/*
 * Converts between the XML text of a data packet and its fields, params and rows in memory.
 * Reading first settles the text encoding and checks the nesting depth, then a Reader takes the
 * field definitions and uses them to interpret the rows, so METADATA has to precede ROWDATA. Row
 * states are resolved during that pass: the result holds the current rows and no change log.
 * Writing mirrors the same layout through recursive functions for fields and rows. A missing
 * attribute stands for null in both directions, while an empty one can be a real value.
 */
#include "platform/DataPacket.h"

#include "platform/BuildBudget.h"
#include "platform/Cp1251.h"
#include "platform/WideBytes.h"
#include "platform/XmlDepth.h"

#include <QBuffer>
#include <QHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

// Ids are unique within the process and start at 1, which leaves 0 free to mean no row. Relaxed
// ordering is enough, because callers need distinct numbers and no ordering of other memory.
quint64 newRowId()
{
    static std::atomic<quint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Bits of the RowState attribute, tested one by one in readRows(). Inserted needs no case there,
// since such a row is appended like a plain one.
enum RowStateFlag { rsOriginal = 1, rsDeleted = 2, rsInserted = 4, rsModified = 8 };

// Params that describe a change log; the reader applies the log and the writer writes none.
bool isChangeLogParam(const QString &name)
{
    return name == QLatin1String("CHANGE_LOG") || name == QLatin1String("DATASET_DELTA");
}

// Keeps the order of the remaining params. Both reader and writer pass through here, so a log is
// dropped whichever side it comes from.
PacketAttributes withoutChangeLog(const PacketAttributes &params)
{
    PacketAttributes out;
    for (const auto &p : params)
        if (!isChangeLogParam(p.first))
            out.append(p);
    return out;
}

// ---------------------------------------------------------------- text of the packet

QString declaredEncoding(const QByteArray &xml)
{
    // Looks just at the XML declaration, which must start at the first byte. Latin-1 maps every
    // byte to a character, so this works before the real encoding is known. A declaration naming
    // Windows-1251 gives "windows-1251"; no declaration or no encoding in it gives an empty
    // string.
    if (!xml.startsWith("<?xml"))
        return {};
    const qsizetype end = xml.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const auto m = re.match(QString::fromLatin1(xml.left(end)));
    return m.hasMatch() ? m.captured(1).trimmed().toLower() : QString();
}

// Tries the strongest evidence first: a byte order mark, then a declared code page 1251, then
// UTF-8. Bytes that aren't valid UTF-8 are taken as code page 1251. Other declared encodings get
// no special handling and go through the UTF-8 attempt too.
QString packetText(const QByteArray &xml)
{
    if (xml.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(xml.mid(3));
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        // The decoder picks the byte order from the mark and leaves the mark out of the text.
        QStringDecoder decoder(QStringDecoder::Utf16);
        return decoder(xml);
    }
    const QString encoding = declaredEncoding(xml);
    if (encoding == QLatin1String("windows-1251") || encoding == QLatin1String("cp1251"))
        return fromCp1251(xml);
    // Stateless, because this is the whole text: no next call will complete a sequence cut off at
    // the end.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(xml);
    // Packets written by ANSI writers carry code page 1251 bytes and no encoding.
    if (utf8.hasError())
        return fromCp1251(xml);
    return text;
}

// ---------------------------------------------------------------- values

int msFromDigits(const QString &digits, bool afterSeparator)
{
    // After a separator the digits are a fraction, so "5" is padded to "500" and means 500 ms.
    // Directly after the seconds they are a count of milliseconds, so "5" means 5.
    if (digits.isEmpty())
        return 0;
    if (afterSeparator)
        return digits.leftJustified(3, QLatin1Char('0')).toInt();
    return digits.toInt();
}

QTime parsePacketTime(const QString &text)
{
    // Seconds and milliseconds are optional, and a missing group converts to 0. "12:30:45.5" and
    // "12:30:45500" both give 12:30:45.500. The pattern lets hour 25 through, but QTime then makes
    // an invalid time, which callers treat as a failure.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:([.,])?(\\d{1,3}))?)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 msFromDigits(m.captured(5), !m.captured(4).isEmpty()));
}

QDate parsePacketDate(const QString &text)
{
    // Accepts 20240229 as well as 2024-02-29. A date that isn't in the calendar, such as 20230229,
    // matches the pattern but gives an invalid QDate.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

// A date alone means midnight. If a time part is present but unreadable the whole value is
// invalid, so a damaged time isn't quietly turned into midnight.
QDateTime parsePacketDateTime(const QString &text)
{
    const qsizetype t = text.indexOf(QRegularExpression(QStringLiteral("[T ]")));
    const QDate date = parsePacketDate(t < 0 ? text : text.left(t));
    if (!date.isValid())
        return {};
    const QTime time = t < 0 ? QTime(0, 0) : parsePacketTime(text.mid(t + 1));
    return time.isValid() ? QDateTime(date, time) : QDateTime();
}

// The stored value of one attribute text; raises with `why` set when the text is not one.
QVariant parseValue(const FieldDef &def, const QString &text, QString &why)
{
    // Two kinds of empty result leave this function: with why still empty the value is null, and
    // with why set readRow() stops the whole packet. The trimmed copy serves numbers, dates and
    // booleans; text fields keep their spaces.
    const QString t = text.trimmed();
    switch (def.type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Unknown:
        return text;
    case FieldType::Memo:
        return toCp1251(text);
    case FieldType::WideMemo:
        return toWideBytes(text);
    case FieldType::Blob: {
        // Writers may wrap Base64 over several lines. The whitespace has to go first, because the
        // strict decoding below rejects any character outside the alphabet.
        QByteArray compact = text.toLatin1();
        compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            why = QStringLiteral("not Base64");
            return {};
        }
        return *decoded;
    }
    case FieldType::Nested:
        return {};
    default:
        break;
    }
    if (t.isEmpty())
        return {}; // foreign writers put "" for null numbers and dates
    switch (def.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        const int n = t.toInt(&ok);
        // toInt() already enforces the 32-bit range, and SmallInt is narrowed further: 40000 is
        // accepted for an Integer field and refused for a SmallInt.
        if (!ok || (def.type == FieldType::SmallInt && (n < -32768 || n > 32767))) {
            why = QStringLiteral("not an integer of the field's range");
            return {};
        }
        return n;
    }
    case FieldType::Boolean:
        if (t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            return true;
        if (t.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            return false;
        why = QStringLiteral("not a boolean");
        return {};
    case FieldType::Float: {
        bool ok = false;
        // Accepts a decimal comma, so "1,5" reads as 1.5. A text with both separators, such as
        // "1,234.5", turns into "1.234.5" and is refused.
        const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) {
            why = QStringLiteral("not a number");
            return {};
        }
        return d;
    }
    case FieldType::Date: {
        const QDate d = parsePacketDate(t);
        if (!d.isValid())
            why = QStringLiteral("not a date");
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Time: {
        const QTime tm = parsePacketTime(t);
        if (!tm.isValid())
            why = QStringLiteral("not a time");
        return tm.isValid() ? QVariant(tm) : QVariant();
    }
    case FieldType::DateTime: {
        const QDateTime dt = parsePacketDateTime(t);
        if (!dt.isValid())
            why = QStringLiteral("not a date and time");
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    default:
        return {};
    }
}

// Leaves out what XML 1.0 cannot carry, so the packet always reads back.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the control characters below 0x20 that XML 1.0
        // permits.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        // A surrogate pair is kept as a whole, and the extra step of i passes its second half. A
        // high surrogate without its partner is dropped.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(text.at(++i));
            }
            continue;
        }
        // A low surrogate that gets here had no high one before it.
        if (c.isLowSurrogate())
            continue;
        out.append(c);
    }
    return out;
}

// The attribute text of a stored value; a null QString when nothing is written.
QString formatValue(const FieldDef &def, const QVariant &value)
{
    // Null and empty must stay apart: writeRows() leaves out the attribute for a null QString and
    // writes it for an empty one.
    if (!value.isValid())
        return {};
    switch (def.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QString::number(value.toInt());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Float: {
        const double d = value.toDouble();
        // Infinity and NaN are written as no attribute and so read back as null.
        if (!std::isfinite(d))
            return {};
        // The shortest digits that still read back as the same double, so 0.1 is written as "0.1".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case FieldType::Date: {
        const QDate d = value.toDate();
        return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
    }
    case FieldType::Time: {
        const QTime t = value.toTime();
        // Milliseconds follow the seconds without a separator, always as three digits:
        // 12:30:45.500 becomes "12:30:45500", which parsePacketTime() splits the same way.
        return t.isValid() ? t.toString(QStringLiteral("hh:mm:sszzz")) : QString();
    }
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? dt.toString(QStringLiteral("yyyyMMdd'T'hh:mm:sszzz")) : QString();
    }
    case FieldType::Blob: {
        const QByteArray bytes = value.toByteArray();
        // An empty blob needs the explicit non-null string, or it would come back as null.
        return bytes.isEmpty() ? QStringLiteral("") : QString::fromLatin1(bytes.toBase64());
    }
    case FieldType::Memo:
        return xmlSafe(fromCp1251(value.toByteArray()));
    case FieldType::WideMemo:
        return xmlSafe(fromWideBytes(value.toByteArray()));
    case FieldType::Nested:
        return {};
    default: {
        const QString s = xmlSafe(value.toString());
        // Guards the same distinction for text: a null string here would make an empty value
        // vanish from the packet.
        return s.isNull() ? QStringLiteral("") : s;
    }
    }
}

// ---------------------------------------------------------------- reader

class Reader
{
public:
    // The budget's limit is derived from the length of the text. Fields, rows and values are each
    // charged to it as they are read, and going over it is reported as EDataPacketError.
    explicit Reader(const QString &text)
        : xml_(text), budget_(QStringLiteral("Пакет данных"), buildLimit::packet(text.size()))
    {}

    // Walks the top level once. Unknown elements are skipped, and a repeated ROWDATA adds its rows
    // to those already read.
    DataPacket read()
    {
        DataPacket packet;
        if (!xml_.readNextStartElement())
            fail(QStringLiteral("no root element"));
        if (xml_.name() != QLatin1String("DATAPACKET"))
            fail(QStringLiteral("the root element is not DATAPACKET"));
        // Version isn't kept, because the writer puts in its own.
        for (const auto &a : xml_.attributes())
            if (a.qualifiedName() != QLatin1String("Version"))
                packet.attributes.append({a.qualifiedName().toString(), a.value().toString()});
        bool haveMetadata = false;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("METADATA")) {
                if (haveMetadata)
                    fail(QStringLiteral("a second METADATA"));
                readMetadata(packet);
                haveMetadata = true;
            } else if (xml_.name() == QLatin1String("ROWDATA")) {
                // Without the fields there is no way to tell an attribute's type, or whether a
                // child element holds nested rows.
                if (!haveMetadata)
                    fail(QStringLiteral("ROWDATA before METADATA"));
                readRows(packet.fields, packet.rows);
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Reads on past the root element, so that damage after it or a cut-off end is found too.
        // The XML error is tested before the missing METADATA, since broken text is often the
        // cause of it and gives the more useful message.
        while (!xml_.atEnd() && !xml_.hasError())
            xml_.readNext();
        if (xml_.hasError())
            fail(xml_.errorString());
        if (!haveMetadata)
            fail(QStringLiteral("no METADATA"));
        return packet;
    }

private:
    [[noreturn]] void fail(const QString &why)
    {
        throw EDataPacketError(QStringLiteral("Invalid data packet (line %1): %2").arg(xml_.lineNumber()).arg(why));
    }

    // readNextStartElement() returns false at a closing tag and on an error alike. The loops below
    // call this afterwards to tell the two apart; otherwise a cut-off packet would pass for a
    // shorter one.
    void checkError()
    {
        if (xml_.hasError())
            fail(xml_.errorString());
    }

    void readMetadata(DataPacket &packet)
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("FIELDS"))
                packet.fields = readFields();
            else if (xml_.name() == QLatin1String("PARAMS"))
                packet.params = readParams();
            else
                xml_.skipCurrentElement();
        }
        checkError();
    }

    // Names that differ just in case count as duplicates, so "Id" and "ID" together are refused.
    // Rows are matched by exact name, however.
    QList<FieldDef> readFields()
    {
        QList<FieldDef> fields;
        QSet<QString> names;
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("FIELD")) {
                xml_.skipCurrentElement();
                continue;
            }
            budget_.keep<EDataPacketError>(0, 4);
            FieldDef def = readField();
            if (names.contains(def.name.toUpper()))
                fail(QStringLiteral("field %1 defined twice").arg(def.name));
            names.insert(def.name.toUpper());
            fields.append(def);
        }
        checkError();
        return fields;
    }

    // Takes the attributes first and the child elements after. FIELDS and PARAMS inside a field
    // count for a nested one alone, where readFields() recurses to any level the depth check
    // allowed.
    FieldDef readField()
    {
        const QXmlStreamAttributes a = xml_.attributes();
        FieldDef def;
        def.name = a.value(QLatin1String("attrname")).toString();
        if (def.name.isEmpty())
            fail(QStringLiteral("FIELD without attrname"));
        if (!a.hasAttribute(QLatin1String("fieldtype")))
            fail(QStringLiteral("field %1 without fieldtype").arg(def.name));
        def.typeName = a.value(QLatin1String("fieldtype")).toString();
        def.subType = a.value(QLatin1String("SUBTYPE")).toString();
        def.type = fieldTypeFromPacket(def.typeName, def.subType);
        def.required = a.value(QLatin1String("required")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        def.readOnly = a.value(QLatin1String("readonly")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (a.hasAttribute(QLatin1String("WIDTH"))) {
            bool ok = false;
            const int width = a.value(QLatin1String("WIDTH")).toInt(&ok);
            if (!ok || width < 0)
                fail(QStringLiteral("field %1 has a bad WIDTH").arg(def.name));
            // The packet gives the width of a WideString in bytes, two per character, so WIDTH 40
            // becomes size 20. writeFields() doubles it again.
            def.size = def.type == FieldType::WideString ? width / 2 : width;
        }
        while (xml_.readNextStartElement()) {
            if (def.type == FieldType::Nested && xml_.name() == QLatin1String("FIELDS"))
                def.fields = readFields();
            else if (def.type == FieldType::Nested && xml_.name() == QLatin1String("PARAMS"))
                def.params = readParams();
            else
                xml_.skipCurrentElement();
        }
        checkError();
        return def;
    }

    PacketAttributes readParams()
    {
        PacketAttributes params;
        for (const auto &a : xml_.attributes())
            params.append({a.qualifiedName().toString(), a.value().toString()});
        xml_.skipCurrentElement();
        checkError();
        // The log is dropped here because readRows() has already worked its effect into the rows.
        return withoutChangeLog(params);
    }

    // Reads the row elements of ROWDATA or of a nested field's element, applying RowState.
    void readRows(const QList<FieldDef> &fields, QList<DataRow> &rows)
    {
        // Set while the last row added was marked original, which means a modified row directly
        // after it holds its changes. An original with A=5 and B=7 followed by a modified row with
        // just B=9 gives one row with A=5 and B=9.
        bool lastIsOriginal = false;
        while (xml_.readNextStartElement()) {
            int state = 0;
            QVector<bool> present;
            DataRow row = readRow(fields, state, present);
            // A deleted row is parsed, so its errors still count, but not kept. Clearing the flag
            // stops a following modified row from being merged into an older, unrelated one.
            if (state & rsDeleted) {
                lastIsOriginal = false;
            } else if ((state & rsModified) && lastIsOriginal) {
                DataRow &original = rows.last();
                for (int i = 0; i < fields.size(); ++i) {
                    // An attribute missing from the modified row means that value is unchanged,
                    // not null; present tells the two apart. Nested rows are added to those of the
                    // original.
                    if (present[i] && fields[i].type != FieldType::Nested)
                        original.values[i] = row.values[i];
                    else if (fields[i].type == FieldType::Nested)
                        original.nested[i].append(row.nested[i]);
                }
                lastIsOriginal = false;
            } else {
                // Plain, original and inserted rows end up here, as does a modified row with no
                // original right before it.
                rows.append(row);
                lastIsOriginal = (state & rsOriginal) != 0;
            }
        }
        checkError();
    }

    // Reads one row element with its nested rows. The row itself is the result; state and present
    // go back to readRows(), which decides whether to append, merge or drop it.
    DataRow readRow(const QList<FieldDef> &fields, int &state, QVector<bool> &present)
    {
        // A slot for the value and one for the nested rows of every field, present or not.
        budget_.keep<EDataPacketError>(0, 1 + 2 * fields.size());
        DataRow row;
        row.id = newRowId();
        row.values.resize(fields.size());
        row.nested.resize(fields.size());
        present.fill(false, fields.size());
        const QXmlStreamAttributes a = xml_.attributes();
        if (a.hasAttribute(QLatin1String("RowState"))) {
            bool ok = false;
            state = a.value(QLatin1String("RowState")).toInt(&ok);
            if (!ok)
                fail(QStringLiteral("a bad RowState"));
        }
        // The row's values in the order of the fields, each field found by its name.
        const FieldIndex &index = fieldIndex(fields);
        // Attributes that name no field, RowState usually among them, are passed over. Sorting by
        // field position makes parsing, and so the first error reported, follow the field order
        // and not the order in the text. The views are used up before the reader moves on to the
        // child elements.
        QList<std::pair<int, QStringView>> values;
        for (const QXmlStreamAttribute &attribute : a) {
            const int i = index.value(attribute.qualifiedName(), -1);
            if (i >= 0 && fields[i].type != FieldType::Nested)
                values.append({i, attribute.value()});
        }
        std::sort(values.begin(), values.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        for (const auto &[i, text] : std::as_const(values)) {
            const FieldDef &def = fields[i];
            // Charged by length before the value is built, so an oversized one is refused first.
            budget_.keep<EDataPacketError>(text.size());
            QString why;
            row.values[i] = parseValue(def, text.toString(), why);
            if (!why.isEmpty())
                fail(QStringLiteral("the value of %1 is %2").arg(def.name, why));
            present[i] = true;
        }
        while (xml_.readNextStartElement()) {
            const int i = index.value(xml_.name(), -1);
            if (i < 0 || fields[i].type != FieldType::Nested)
                xml_.skipCurrentElement();
            else
                readRows(fields[i].fields, row.nested[i]);
        }
        checkError();
        return row;
    }

    // The position of each field of a list by its name, made once per list: a row's attributes and
    // child elements are each found in constant time, however many fields there are.
    using FieldIndex = QHash<QStringView, int>;
    const FieldIndex &fieldIndex(const QList<FieldDef> &fields)
    {
        // The keys are the address of the list and views into the field names, so the field lists
        // must not be changed or copied over while rows are read. Lists without fields share the
        // null address, which is harmless as their indexes are all empty.
        auto found = fieldIndexes_.find(fields.constData());
        if (found == fieldIndexes_.end()) {
            FieldIndex index;
            index.reserve(fields.size());
            for (int i = 0; i < fields.size(); ++i)
                index.insert(QStringView(fields[i].name), i);
            found = fieldIndexes_.insert(fields.constData(), index);
        }
        return *found;
    }

    QXmlStreamReader xml_;
    BuildBudget budget_;
    // By the address of the field list's elements, which stays while the packet is read.
    QHash<const FieldDef *, FieldIndex> fieldIndexes_;
};

// ---------------------------------------------------------------- writer

void writeFields(QXmlStreamWriter &w, const QList<FieldDef> &fields, const PacketAttributes &params)
{
    // Writes FIELDS and then PARAMS, the latter even when empty. A nested field calls this again
    // inside its own FIELD element, giving the layout readField() expects.
    w.writeStartElement(QStringLiteral("FIELDS"));
    for (const FieldDef &def : fields) {
        w.writeStartElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), def.name);
        w.writeAttribute(QStringLiteral("fieldtype"), packetTypeName(def));
        if (def.readOnly)
            w.writeAttribute(QStringLiteral("readonly"), QStringLiteral("true"));
        if (def.required)
            w.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        const QString subType = packetSubType(def);
        if (!subType.isEmpty())
            w.writeAttribute(QStringLiteral("SUBTYPE"), subType);
        // A size of 0 is written as no WIDTH, which reads back as 0.
        if (def.size > 0 && def.type != FieldType::Nested)
            w.writeAttribute(QStringLiteral("WIDTH"),
                             QString::number(def.type == FieldType::WideString ? def.size * 2 : def.size));
        if (def.type == FieldType::Nested)
            writeFields(w, def.fields, def.params);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("PARAMS"));
    for (const auto &p : withoutChangeLog(params))
        w.writeAttribute(p.first, xmlSafe(p.second));
    w.writeEndElement();
}

// Two passes over the fields: values first, nested rows second. The stream writer accepts
// attributes just while the start tag is open, and the first child element closes it. No RowState
// is written, so every row reads back as a plain one.
void writeRows(QXmlStreamWriter &w, const QString &rowName, const QList<FieldDef> &fields, const QList<DataRow> &rows)
{
    for (const DataRow &row : rows) {
        w.writeStartElement(rowName);
        for (int i = 0; i < fields.size(); ++i) {
            // A row may be shorter than the field list; the values it lacks are treated as null.
            const QString text = i < row.values.size() ? formatValue(fields[i], row.values[i]) : QString();
            if (!text.isNull())
                w.writeAttribute(fields[i].name, text);
        }
        for (int i = 0; i < fields.size() && i < row.nested.size(); ++i) {
            if (fields[i].type != FieldType::Nested || row.nested[i].isEmpty())
                continue;
            w.writeStartElement(fields[i].name);
            // Rows of a field named LINES become ROWLINES elements inside a LINES element. The
            // reader goes by the outer name and doesn't look at the names of the rows.
            writeRows(w, QStringLiteral("ROW") + fields[i].name, fields[i].fields, row.nested[i]);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
}

} // namespace

DataPacket readDataPacket(const QByteArray &xml)
{
    const QString text = packetText(xml);
    // The reader recurses into nested fields and rows.
    const QString tooDeep = xmlDepthError(text);
    if (!tooDeep.isEmpty())
        throw EDataPacketError(QStringLiteral("Invalid data packet: ") + tooDeep);
    return Reader(text).read();
}

// The device must already be open for writing. If this throws, whatever was written before the
// failure remains in it, so a caller that needs all or nothing should use the overload returning
// bytes.
void writeDataPacket(const DataPacket &packet, QIODevice &out)
{
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    for (const auto &a : packet.attributes) {
        // Attribute names come from the caller and the stream writer doesn't check them, so a bad
        // one would produce XML that can't be read back.
        if (!isValidFieldName(a.first))
            throw EDataPacketError(QStringLiteral("Invalid packet attribute name '%1'").arg(a.first));
        // Already written above; a second attribute of the same name would make the XML
        // ill-formed.
        if (a.first != QLatin1String("Version"))
            w.writeAttribute(a.first, xmlSafe(a.second));
    }
    w.writeStartElement(QStringLiteral("METADATA"));
    writeFields(w, packet.fields, packet.params);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("ROWDATA"));
    writeRows(w, QStringLiteral("ROW"), packet.fields, packet.rows);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // One check at the end is enough, because the writer keeps its error state once a write has
    // failed.
    if (w.hasError())
        throw EDataPacketError(QStringLiteral("The data packet could not be written"));
}

// Builds the packet in memory, so a failure reaches the caller as an exception and never as
// partial bytes.
QByteArray writeDataPacket(const DataPacket &packet)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    writeDataPacket(packet, out);
    return bytes;
}

} // namespace platform
