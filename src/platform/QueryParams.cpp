/*
 * Holds typed SQL parameters and turns their values into the form a QSqlQuery binds. setValue(),
 * setDataType() and the typed getters go through converted(), which raises EConvertError for text
 * that is no number, while the setAs methods store directly. Null is kept as an invalid QVariant
 * apart from the type, so boundValue() can still send a NULL of that type. Params finds parameters
 * by position or name and binds them in list order.
 */
#include "platform/QueryParams.h"

#include "platform/ClientDataSet.h"
#include "platform/Exception.h"

#include <QSqlQuery>

namespace platform {

namespace {

// Empty but not null: QSqlQuery binds a null QString/QByteArray as NULL.
QString nonNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QByteArray nonNull(const QByteArray &b)
{
    return b.isNull() ? QByteArray("", 0) : b;
}

bool isBytes(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray;
}

ParamType typeOf(const QVariant &v)
{
    // Integer widths and the character types share Integer; QString, dates and whatever else is
    // not listed end up as Text.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return ParamType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ParamType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ParamType::Float;
    case QMetaType::QByteArray:
        return ParamType::Blob;
    default:
        return ParamType::Text;
    }
}

[[noreturn]] void notConvertible(const QVariant &v, const char *what)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid %2")
                            .arg(isBytes(v) ? QString::fromUtf8(v.toByteArray()) : v.toString(),
                                 QLatin1String(what)));
}

QVariant converted(ParamType type, const QVariant &v)
{
    switch (type) {
    case ParamType::Integer: {
        bool ok = false;
        // Bytes are parsed directly after trimming: those of " 42 " give 42, those of "4x" leave
        // ok false and raise.
        const qlonglong n = isBytes(v) ? v.toByteArray().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
        if (!ok)
            notConvertible(v, "integer value");
        return n;
    }
    case ParamType::Float: {
        bool ok = false;
        const double d = isBytes(v) ? v.toByteArray().trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok)
            notConvertible(v, "floating point value");
        return d;
    }
    case ParamType::Boolean:
        // No text is refused here: QVariant reads an empty text, "0" and "false" as false and
        // other text as true, so even "no" gives true.
        return isBytes(v) ? QVariant(QString::fromUtf8(v.toByteArray())).toBool() : v.toBool();
    case ParamType::Text:
        return nonNull(isBytes(v) ? QString::fromUtf8(v.toByteArray()) : v.toString());
    case ParamType::Blob:
        return nonNull(isBytes(v) ? v.toByteArray() : v.toString().toUtf8());
    case ParamType::Unknown:
        break;
    }
    return v;
}

QMetaType metaTypeOf(ParamType type)
{
    // Names the same C++ types that converted() produces, so a typed NULL and a real value reach
    // the driver alike. Unknown gives an invalid type.
    switch (type) {
    case ParamType::Integer:
        return QMetaType::fromType<qlonglong>();
    case ParamType::Float:
        return QMetaType::fromType<double>();
    case ParamType::Boolean:
        return QMetaType::fromType<bool>();
    case ParamType::Text:
        return QMetaType::fromType<QString>();
    case ParamType::Blob:
        return QMetaType::fromType<QByteArray>();
    case ParamType::Unknown:
        break;
    }
    return QMetaType();
}

} // namespace

Param::Param(QString name, ParamType type) : name_(std::move(name)), type_(type) {}

void Param::setDataType(ParamType type)
{
    // Converted before type_ changes, so an EConvertError leaves the old type and value in place.
    if (!isNull() && type != ParamType::Unknown)
        value_ = converted(type, value_);
    type_ = type;
}

void Param::setValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        clear();
        return;
    }
    // An Unknown parameter adopts the type of its first non-null value and keeps it: after 5, the
    // text "7" is stored as the integer 7. Both members are assigned after the conversion could
    // have raised.
    const ParamType type = type_ == ParamType::Unknown ? typeOf(value) : type_;
    value_ = converted(type, value);
    type_ = type;
}

void Param::setAsInteger(qint64 value)
{
    type_ = ParamType::Integer;
    value_ = qlonglong(value);
}

void Param::setAsFloat(double value)
{
    type_ = ParamType::Float;
    value_ = value;
}

void Param::setAsBoolean(bool value)
{
    type_ = ParamType::Boolean;
    value_ = value;
}

void Param::setAsText(const QString &value)
{
    type_ = ParamType::Text;
    value_ = nonNull(value);
}

void Param::setAsBlob(const QByteArray &value)
{
    type_ = ParamType::Blob;
    value_ = nonNull(value);
}

qint64 Param::asInteger() const
{
    // The getters convert a copy: a Text "12" read as an integer gives 12 and stays Text in
    // value_.
    return isNull() ? 0 : converted(ParamType::Integer, value_).toLongLong();
}

double Param::asFloat() const
{
    return isNull() ? 0.0 : converted(ParamType::Float, value_).toDouble();
}

bool Param::asBoolean() const
{
    return isNull() ? false : converted(ParamType::Boolean, value_).toBool();
}

QString Param::asText() const
{
    return isNull() ? QString() : converted(ParamType::Text, value_).toString();
}

QByteArray Param::asBytes() const
{
    return isNull() ? QByteArray() : converted(ParamType::Blob, value_).toByteArray();
}

QVariant Param::boundValue() const
{
    // A QVariant built from a type alone is null but still carries that type.
    if (isNull())
        return QVariant(metaTypeOf(type_));
    return value_;
}

Param &Params::add(const QString &name, ParamType type)
{
    items_.append(Param(name, type));
    return items_.last();
}

Param &Params::at(int index)
{
    // The const overload does the bounds check for both; casting is allowed because this object is
    // not const here.
    return const_cast<Param &>(std::as_const(*this).at(index));
}

const Param &Params::at(int index) const
{
    if (index < 0 || index >= items_.size())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return items_[index];
}

Param *Params::findParam(const QString &name)
{
    return const_cast<Param *>(std::as_const(*this).findParam(name));
}

const Param *Params::findParam(const QString &name) const
{
    // With two parameters of one name the earlier is found, and the later can be reached by index.
    for (const Param &p : items_)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Param &Params::paramByName(const QString &name)
{
    return const_cast<Param &>(std::as_const(*this).paramByName(name));
}

const Param &Params::paramByName(const QString &name) const
{
    const Param *p = findParam(name);
    if (p == nullptr)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return *p;
}

void Params::bindTo(QSqlQuery &query) const
{
    // Names are held without the colon, which is added here: id is bound as :id.
    for (const Param &p : items_)
        query.bindValue(QLatin1Char(':') + p.name(), p.boundValue());
}

} // namespace platform
