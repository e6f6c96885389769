#include "store/PacketColumns.h"

#include "store/PacketXml.h"

#include "globals/DataSetRoutines.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/RtfWriter.h"

#include <QSqlField>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace packetcolumns {

namespace {

constexpr int kRichSize = 9;

bool isDropped(QChar c)
{
    return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r');
}

bool hasDroppedByte(const char *text, std::size_t size)
{
    return std::any_of(text, text + size, [](char c) {
        return (unsigned char)c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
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

QString textOf(const QVariant &value, Form form)
{
    return form == Form::EightBit ? eightBit(value) : utf8(value);
}

// A text value's bytes as they stand, when the usual storage class lets them be written so.
// A text that is no valid UTF-8 takes the driver's way, whose decoding Qt and SQLite define.
struct View
{
    const char *data = "";
    std::size_t size = 0;
    bool cp1251 = false;
};

std::optional<View> viewOf(sqlite3_stmt *statement, int column, Form form)
{
    View view;
    const int type = sqlite3_column_type(statement, column);
    const bool textStorage = type == SQLITE_TEXT;
    switch (type) {
    case SQLITE_NULL:
        return view;
    case SQLITE_TEXT:
        view.data = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        break;
    case SQLITE_BLOB:
        view.data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        view.cp1251 = form == Form::EightBit;
        break;
    default:
        return std::nullopt;
    }
    view.size = std::size_t(sqlite3_column_bytes(statement, column));
    if (!view.data) // an empty blob
        view.data = "";
    if (!view.cp1251 && !TPacketXml::isValidUtf8(view.data, view.size))
        return std::nullopt;
    // SQLite decodes U+FFFE and U+FFFF of a text as U+FFFD for the driver: such a text (its
    // first two bytes EF BF stand for U+FFC0 and beyond) takes the driver's way.
    if (textStorage && std::string_view(view.data, view.size).find("\xEF\xBF") != std::string_view::npos)
        return std::nullopt;
    return view;
}

void write(TPacketXml &xml, const View &view)
{
    if (view.cp1251)
        xml.escapedCp1251(view.data, view.size);
    else
        xml.escapedUtf8(view.data, view.size);
}

// The RTF of an empty text, written as an attribute value: most carnets have an empty text.
const QByteArray &emptyRich()
{
    static const QByteArray written = [] {
        TPacketXml xml;
        xml.escaped(richText(QString()));
        return xml.bytes();
    }();
    return written;
}

} // namespace

QVariant driverValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    case SQLITE_NULL:
        return QVariant();
    default: {
        const void *text = sqlite3_column_text16(statement, column);
        return QVariant(QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(statement, column) / 2));
    }
    }
}

bool isNull(sqlite3_stmt *statement, int column)
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

qint64 integer(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
    case SQLITE_NULL:
        return 0;
    default:
        break;
    }
    const QVariant value = driverValue(statement, column);
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
    return n;
}

std::optional<double> number(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(statement, column));
    case SQLITE_NULL:
        return std::nullopt;
    default:
        break;
    }
    const QVariant value = driverValue(statement, column);
    bool ok = false;
    const double n = value.toDouble(&ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
    return n;
}

bool isEmptyText(sqlite3_stmt *statement, int column, Form form)
{
    if (const std::optional<View> view = viewOf(statement, column, form))
        return view->size == 0;
    return textOf(driverValue(statement, column), form).isEmpty();
}

void writeText(TPacketXml &xml, sqlite3_stmt *statement, int column, Form form)
{
    if (const std::optional<View> view = viewOf(statement, column, form))
        write(xml, *view);
    else
        xml.escaped(textOf(driverValue(statement, column), form));
}

void writeRich(TPacketXml &xml, sqlite3_stmt *statement, int column, bool cleanFirst)
{
    const std::optional<View> view = viewOf(statement, column, Form::EightBit);
    if (view && !(cleanFirst && hasDroppedByte(view->data, view->size))) {
        // "{\rtf" is ASCII: the same bytes in code page 1251 and in UTF-8.
        if (std::string_view(view->data, view->size).find("{\\rtf") != std::string_view::npos) {
            write(xml, *view);
            return;
        }
        if (view->size == 0) {
            xml.raw(emptyRich());
            return;
        }
    }
    QString text = eightBit(driverValue(statement, column));
    if (cleanFirst)
        text = cleaned(text);
    xml.escaped(richText(text));
}

void writeWide(TPacketXml &xml, sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_BLOB) {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
        const std::size_t size = std::size_t(sqlite3_column_bytes(statement, column));
        // Little-endian code units; an odd last byte is a unit of its own.
        std::u16string units((size + 1) / 2, u'\0');
        for (std::size_t i = 0; i < size; ++i)
            units[i / 2] = char16_t(units[i / 2] | (char16_t(bytes[i]) << (i % 2 ? 8 : 0)));
        xml.escaped(QStringView(units.data(), qsizetype(units.size())));
        return;
    }
    QSqlField field;
    field.setValue(driverValue(statement, column));
    xml.escaped(FieldToWide(field));
}

void writeCountry(TPacketXml &xml, sqlite3_stmt *statement, int column)
{
    if (const std::optional<View> view = viewOf(statement, column, Form::Utf8)) {
        // UTF-16 code units of the cleaned text: one per character, two beyond U+FFFF.
        qsizetype units = 0;
        for (std::size_t i = 0; i < view->size; ++i) {
            const auto c = (unsigned char)view->data[i];
            if (c >= 0xF0)
                units += 2;
            else if ((c & 0xC0) != 0x80 && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r'))
                ++units;
        }
        if (units < 2)
            xml.raw("RU");
        else
            write(xml, *view);
        return;
    }
    const QString country = cleaned(utf8(driverValue(statement, column)));
    xml.escaped(country.size() < 2 ? QStringLiteral("RU") : country);
}

QString richText(const QString &text)
{
    if (text.contains(QLatin1String("{\\rtf")))
        return text;
    // The RTF a rich-text control writes for the text in Arial.
    return platform::fromCp1251(platform::plainTextToRtf(text, QStringLiteral("Arial"), kRichSize));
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

} // namespace packetcolumns
