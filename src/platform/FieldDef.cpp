/*
 * Defines the field types of a dataset: their names in the packet format, the conversion of
 * incoming values to the stored form, and the text shown for a stored value. toFieldValue() is the
 * way in: it picks a helper by field type, and the helpers parse text or raise EConvertError.
 * fieldValueText() is the way out and expects a value already in stored form. An invalid QVariant
 * stands for null in both directions.
 */
#include "platform/FieldDef.h"

#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/WideBytes.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace platform {

// An AutoInc field starts read-only; other types start writable.
FieldDef::FieldDef(QString name_, FieldType type_, int size_, bool required_)
    : name(std::move(name_)), type(type_), size(size_), required(required_), readOnly(type_ == FieldType::AutoInc)
{
}

FieldDef FieldDef::nested(QString name, QList<FieldDef> fields)
{
    FieldDef def(std::move(name), FieldType::Nested);
    def.fields = std::move(fields);
    return def;
}

bool FieldDef::isNumeric() const
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Float:
        return true;
    default:
        return false;
    }
}

// An Unknown field gives back the type name it was read with, or "string" if it has none. Several
// types share a name here (AutoInc and Integer "i4", the three blob types "bin.hex"), so
// packetSubType() has to be used with it to tell them apart.
QString packetTypeName(const FieldDef &def)
{
    if (!def.typeName.isEmpty() && def.type == FieldType::Unknown)
        return def.typeName;
    switch (def.type) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::WideString: return QStringLiteral("string.uni");
    case FieldType::SmallInt: return QStringLiteral("i2");
    case FieldType::Integer:
    case FieldType::AutoInc: return QStringLiteral("i4");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Float: return QStringLiteral("r8");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::DateTime: return QStringLiteral("dateTime");
    case FieldType::Blob:
    case FieldType::Memo:
    case FieldType::WideMemo: return QStringLiteral("bin.hex");
    case FieldType::Nested: return QStringLiteral("nested");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("string");
}

// AutoInc, Memo and WideMemo get a fixed subtype whatever def.subType holds, because
// fieldTypeFromPacket() recognises them by it.
QString packetSubType(const FieldDef &def)
{
    switch (def.type) {
    case FieldType::AutoInc: return QStringLiteral("Autoinc");
    case FieldType::Memo: return QStringLiteral("Text");
    case FieldType::WideMemo: return QStringLiteral("WideText");
    case FieldType::Blob: return def.subType.isEmpty() ? QStringLiteral("Binary") : def.subType;
    default: return def.subType; // kept as read (r8 "Money", string "FixedChar", ...)
    }
}

// Reverses packetTypeName() and packetSubType(). Subtypes and "dateTime" are compared without
// regard to case, the other type names exactly. An i4 without the Autoinc subtype is a plain
// Integer, and a bin.hex with a subtype other than Text or WideText is a Blob.
FieldType fieldTypeFromPacket(const QString &typeName, const QString &subType)
{
    const QString t = typeName.trimmed();
    if (t == QLatin1String("string"))
        return FieldType::String;
    if (t == QLatin1String("string.uni"))
        return FieldType::WideString;
    if (t == QLatin1String("i2"))
        return FieldType::SmallInt;
    if (t == QLatin1String("i4"))
        return subType.compare(QLatin1String("Autoinc"), Qt::CaseInsensitive) == 0 ? FieldType::AutoInc
                                                                                  : FieldType::Integer;
    if (t == QLatin1String("boolean"))
        return FieldType::Boolean;
    if (t == QLatin1String("r8"))
        return FieldType::Float;
    if (t == QLatin1String("date"))
        return FieldType::Date;
    if (t == QLatin1String("time"))
        return FieldType::Time;
    if (t.compare(QLatin1String("dateTime"), Qt::CaseInsensitive) == 0)
        return FieldType::DateTime;
    if (t == QLatin1String("bin.hex")) {
        if (subType.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
            return FieldType::Memo;
        if (subType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0)
            return FieldType::WideMemo;
        return FieldType::Blob;
    }
    if (t == QLatin1String("nested"))
        return FieldType::Nested;
    return FieldType::Unknown;
}

// "Rate-1" passes and "1Rate" does not, as a digit cannot come first. RowState fits the pattern
// but is refused in exactly that spelling.
bool isValidFieldName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.\\-]*$"));
    return re.match(name).hasMatch() && name != QLatin1String("RowState");
}

namespace {

bool isString(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

bool isBytes(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QByteArray;
}

// Bytes are decoded here because QVariant's own toString() would take them as UTF-8.
QString plainText(const QVariant &v)
{
    return isBytes(v) ? fromCp1251(v.toByteArray()) : v.toString();
}

[[noreturn]] void notConvertible(const QVariant &v, const char *what)
{
    // Both arguments go in with one arg() call, so a "%2" inside the value is not replaced.
    throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(plainText(v), QLatin1String(what)));
}

qint64 toInteger(const QVariant &v)
{
    bool ok = false;
    qint64 n = 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The bound lies below the qint64 maximum of about 9.22e18, so llround() cannot overflow.
        // NaN passes any comparison like this one, hence isfinite().
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            notConvertible(v, "integer value");
        return qint64(std::llround(d));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        n = plainText(v).trimmed().toLongLong(&ok);
        break;
    default:
        n = v.toLongLong(&ok);
    }
    if (!ok)
        notConvertible(v, "integer value");
    return n;
}

double toDouble(const QVariant &v)
{
    if (isString(v) || isBytes(v)) {
        QString s = plainText(v).trimmed();
        // Accepts a decimal comma: "1,5" gives 1.5. A comma is not a thousands separator, so
        // "1,234.5" turns into "1.234.5" and raises.
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok)
            notConvertible(v, "floating point value");
        return d;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        notConvertible(v, "floating point value");
    return d;
}

// Text must be one of six forms in any letter case, so the text "2" raises while the number 2 is
// true. Other numbers pass through toInteger() and its rounding: 0.4 is false, 0.5 is true.
bool toBool(const QVariant &v)
{
    if (isString(v) || isBytes(v)) {
        const QString s = plainText(v).trimmed().toUpper();
        if (s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("FALSE") || s == QLatin1String("F") || s == QLatin1String("0"))
            return false;
        notConvertible(v, "boolean value");
    }
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    return toInteger(v) != 0;
}

// Returns the first format that fits, "9:05" by "h:mm" for instance. An invalid time tells the
// caller that none did.
QTime parseTime(const QString &s)
{
    for (const char *format : {"hh:mm:ss.zzz", "hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
        const QTime t = QTime::fromString(s, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return {};
}

// Dotted dates are read day first: "1.2.2024" is 1 February.
QDate parseDate(const QString &s)
{
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(s, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

QDateTime parseDateTime(const QString &s)
{
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    // Rebuilt from date and time to drop a zone or offset: "2024-05-01T10:00:00Z" becomes 10:00
    // local time, not a shifted hour.
    if (iso.isValid())
        return QDateTime(iso.date(), iso.time());
    const int space = s.indexOf(QLatin1Char(' '));
    // "01.05.2024 9:30" splits at index 10 into a date and a time; a date alone means midnight.
    const QDate d = parseDate(space < 0 ? s : s.left(space));
    if (!d.isValid())
        return {};
    if (space < 0)
        return QDateTime(d, QTime(0, 0));
    const QTime t = parseTime(s.mid(space + 1).trimmed());
    // An unreadable time voids the whole value instead of leaving the date at midnight.
    return t.isValid() ? QDateTime(d, t) : QDateTime();
}

// Cuts silently instead of raising. A size of 0 means no limit; the count is in QChar units.
QString limited(QString text, int size)
{
    if (size > 0 && text.size() > size)
        text.truncate(size);
    return text;
}

} // namespace

// Converts a value to the type stored for the field, or raises EConvertError or ERangeError. Null
// is dealt with before the switch, so it is accepted for every type, Nested included.
QVariant toFieldValue(const FieldDef &def, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (def.type) {
    case FieldType::String:
        // The round trip reduces the text to what code page 1251 can hold. It comes before the
        // cut, so the size applies to the text as stored.
        return limited(fromCp1251(toCp1251(plainText(value))), def.size);
    case FieldType::WideString:
        return limited(plainText(value), def.size);
    case FieldType::Unknown:
        return plainText(value);
    case FieldType::SmallInt: {
        const qint64 n = toInteger(value);
        // Checked on the 64-bit number: 40000 raises here, where a narrowing cast would wrap it to
        // -25536.
        if (n < -32768 || n > 32767)
            throw ERangeError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is -32768 to 32767")
                                  .arg(n)
                                  .arg(def.name));
        return int(n);
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        const qint64 n = toInteger(value);
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            throw ERangeError(QStringLiteral("%1 is not a valid value for field '%2'").arg(n).arg(def.name));
        return int(n);
    }
    case FieldType::Boolean:
        return toBool(value);
    case FieldType::Float:
        return toDouble(value);
    // A date with time loses its time. Unreadable text and other types raise, but an invalid QDate
    // or QDateTime becomes null; Time and DateTime below follow the same pattern.
    case FieldType::Date: {
        QDate d;
        if (value.metaType().id() == QMetaType::QDateTime)
            d = value.toDateTime().date();
        else if (value.metaType().id() == QMetaType::QDate)
            d = value.toDate();
        else if (isString(value) || isBytes(value)) {
            d = parseDate(plainText(value).trimmed());
            if (!d.isValid())
                notConvertible(value, "date");
        } else
            notConvertible(value, "date");
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Time: {
        QTime t;
        if (value.metaType().id() == QMetaType::QDateTime)
            t = value.toDateTime().time();
        else if (value.metaType().id() == QMetaType::QTime)
            t = value.toTime();
        else if (isString(value) || isBytes(value)) {
            t = parseTime(plainText(value).trimmed());
            if (!t.isValid())
                notConvertible(value, "time");
        } else
            notConvertible(value, "time");
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldType::DateTime: {
        QDateTime dt;
        // A bare date gets midnight, while a bare time is refused for want of a day.
        if (value.metaType().id() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.metaType().id() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else if (isString(value) || isBytes(value)) {
            dt = parseDateTime(plainText(value).trimmed());
            if (!dt.isValid())
                notConvertible(value, "date and time");
        } else
            notConvertible(value, "date and time");
        // Kept as local wall-clock time: the packet format has no zone.
        return dt.isValid() ? QVariant(QDateTime(dt.date(), dt.time())) : QVariant();
    }
    // Bytes are stored untouched; anything else is turned to text and encoded, in code page 1251
    // here and as wide bytes for WideMemo. fieldValueText() decodes by the same split, so the two
    // must change together.
    case FieldType::Blob:
    case FieldType::Memo:
        return isBytes(value) ? value.toByteArray() : toCp1251(value.toString());
    case FieldType::WideMemo:
        return isBytes(value) ? value.toByteArray() : toWideBytes(value.toString());
    case FieldType::Nested:
        break;
    }
    // Reached by Nested, whose rows live in a detail dataset and not in a value.
    throw EConvertError(QStringLiteral("Field '%1' cannot take a value").arg(def.name));
}

QString fieldValueText(FieldType type, const QVariant &value)
{
    if (!value.isValid())
        return {};
    switch (type) {
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case FieldType::Date:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldType::Time:
        // Milliseconds are kept in the stored value but left out of the text.
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        // Midnight is shown as the date alone, and parseDateTime() turns such text back into
        // midnight.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case FieldType::Blob:
    case FieldType::Memo:
        return fromCp1251(value.toByteArray());
    case FieldType::WideMemo:
        return fromWideBytes(value.toByteArray());
    case FieldType::Nested:
        return {};
    default:
        return value.toString();
    }
}

} // namespace platform
