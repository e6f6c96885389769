#pragma once
// The parameters of a prepared SQL statement: typed, named, possibly null, kept in the order of
// the statement so that a set of them can serve as an edit buffer, and bound to a QSqlQuery as
// ":name" placeholders.
//
// Bound forms: Integer as qlonglong, Float as double, Boolean as bool, Text as QString (SQLite
// stores it as UTF-8 TEXT), Blob as QByteArray (a BLOB; an empty blob stays an empty blob, not
// NULL), null as a NULL of the parameter's type.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

class QSqlQuery;

namespace platform {

enum class ParamType { Unknown, Integer, Float, Boolean, Text, Blob };

class Param
{
public:
    Param() = default;
    explicit Param(QString name, ParamType type = ParamType::Unknown);

    const QString &name() const { return name_; }
    ParamType dataType() const { return type_; }
    // Changes the type; a value already held is converted to it (see setValue).
    void setDataType(ParamType type);

    bool isNull() const { return !value_.isValid(); }
    // Makes the value null; the type stays.
    void clear() { value_ = QVariant(); }

    // The value in its stored form (qlonglong, double, bool, QString or QByteArray); an invalid
    // QVariant when null.
    QVariant value() const { return value_; }
    // Stores the value converted to the parameter's type; an Unknown parameter takes the type of
    // the value. A null or invalid QVariant makes the parameter null. Raises EConvertError when
    // the value does not convert (a text that is no number for an Integer, ...).
    void setValue(const QVariant &value);

    // Each setter also sets the type, as the statement's parameter takes what it is given.
    void setAsInteger(qint64 value);
    void setAsFloat(double value);
    void setAsBoolean(bool value);
    void setAsText(const QString &value);
    void setAsBlob(const QByteArray &value);

    // 0 / 0.0 / false / empty for null. asInteger and asFloat raise EConvertError for a value
    // that is no number.
    qint64 asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    // Text: as stored; Blob: the bytes read as UTF-8; numbers in C notation.
    QString asText() const;
    // Blob: the bytes; Text: its UTF-8 bytes (what the database keeps); numbers as their text.
    QByteArray asBytes() const;

    // The value as QSqlQuery::bindValue takes it (see the file comment).
    QVariant boundValue() const;

private:
    QString name_;
    ParamType type_ = ParamType::Unknown;
    QVariant value_;
};

class Params
{
public:
    // Appends a parameter and returns it; the reference stays valid until the list is changed.
    Param &add(const QString &name, ParamType type = ParamType::Unknown);
    int count() const { return int(items_.size()); }
    bool isEmpty() const { return items_.isEmpty(); }
    void clear() { items_.clear(); }

    // Raises ERangeError for an index outside 0..count()-1.
    Param &at(int index);
    const Param &at(int index) const;
    // The first parameter of that name, compared without regard to case; nullptr when absent.
    Param *findParam(const QString &name);
    const Param *findParam(const QString &name) const;
    // Raises EDatabaseError "Parameter 'x' not found" when absent.
    Param &paramByName(const QString &name);
    const Param &paramByName(const QString &name) const;

    // Binds every parameter to the prepared query as ":name". Names the statement does not use
    // are ignored by the query.
    void bindTo(QSqlQuery &query) const;

    QList<Param>::iterator begin() { return items_.begin(); }
    QList<Param>::iterator end() { return items_.end(); }
    QList<Param>::const_iterator begin() const { return items_.begin(); }
    QList<Param>::const_iterator end() const { return items_.end(); }

private:
    QList<Param> items_;
};

} // namespace platform
