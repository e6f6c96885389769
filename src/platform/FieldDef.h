#pragma once
// Field definitions of a client dataset: what a data packet's METADATA carries for one field.
//
// Values of each type, as QVariant (an invalid QVariant is null):
//   String      QString, 8-bit text: kept to what code page 1251 can hold, at most `size` characters
//   WideString  QString, at most `size` characters (the packet's WIDTH counts bytes: 2 * size)
//   SmallInt    int in -32768..32767;  Integer, AutoInc  int
//   Boolean     bool;  Float  double
//   Date        QDate;  Time  QTime;  DateTime  QDateTime (local, no time zone)
//   Blob        QByteArray, raw bytes (packet SUBTYPE "Binary" or any other non-text subtype)
//   Memo        QByteArray, code page 1251 text (SUBTYPE "Text")
//   WideMemo    QByteArray, UTF-16LE text without byte-order mark (SUBTYPE "WideText")
//   Nested      no value; the rows live in a detail dataset (ClientDataSet::nestedDataSet)
//   Unknown     QString: a field type this layer does not interpret, kept and written back as text
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace platform {

enum class FieldType {
    Unknown,
    String,
    WideString,
    SmallInt,
    Integer,
    AutoInc,
    Boolean,
    Float,
    Date,
    Time,
    DateTime,
    Blob,
    Memo,
    WideMemo,
    Nested,
};

// Name/value pairs in their original order (PARAMS attributes, extra DATAPACKET attributes).
using PacketAttributes = QList<QPair<QString, QString>>;

struct FieldDef
{
    FieldDef() = default;
    // size: characters for String/WideString, bytes for blobs (informational), else 0.
    FieldDef(QString name, FieldType type, int size = 0, bool required = false);
    // A nested detail field with the detail's own fields.
    static FieldDef nested(QString name, QList<FieldDef> fields);

    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;
    bool required = false;
    bool readOnly = false;     // the packet's readonly attribute (AutoInc fields get it by default)
    QString typeName;          // packet fieldtype; set by the reader, derived from type when empty
    QString subType;           // packet SUBTYPE; set by the reader, derived from type when empty
    QList<FieldDef> fields;    // Nested: the detail's fields
    PacketAttributes params;   // Nested: the detail's PARAMS as read

    bool isBlob() const { return type == FieldType::Blob || type == FieldType::Memo || type == FieldType::WideMemo; }
    bool isNumeric() const;
};

// The packet's fieldtype/SUBTYPE texts for a definition, and the type they denote.
QString packetTypeName(const FieldDef &def);
QString packetSubType(const FieldDef &def);
FieldType fieldTypeFromPacket(const QString &typeName, const QString &subType);

// True when the name can stand as an XML attribute name of a ROW (letters, digits, "_", "-", ".",
// not starting with a digit, "-" or ".") and is not the reserved "RowState".
bool isValidFieldName(const QString &name);

// Converts a value given by a caller to the field's storage form (see the table above).
// A null or invalid QVariant gives null. Texts convert to numbers, booleans ("TRUE", "FALSE",
// "T", "F", "1", "0") and dates ("dd.MM.yyyy" or ISO); a QByteArray given for a text field is
// code page 1251 text; a QString given for a blob is stored as code page 1251 bytes (Blob, Memo)
// or UTF-16LE (WideMemo). Raises EConvertError when the value does not convert,
// ERangeError when a SmallInt is out of range.
QVariant toFieldValue(const FieldDef &def, const QVariant &value);

// Text of a stored value as a field's AsString gives it: numbers in C notation, booleans
// "True"/"False", dates "dd.MM.yyyy", times "hh:mm:ss", date-times both (the time left out at
// midnight), Memo/Blob decoded from code page 1251, WideMemo from UTF-16LE; null gives "".
QString fieldValueText(FieldType type, const QVariant &value);

} // namespace platform
