#pragma once
// The columns of the packet's statements written as attribute values, each in the form its
// attribute takes. The usual storage classes are written straight from the statement; a value
// kept in another class (a number in a text column, text that is no valid UTF-8) takes the way
// through the value Qt's driver would give, so the text is the same whatever the column holds.
#include <QVariant>

#include <optional>

class TPacketXml;
struct sqlite3_stmt;

namespace packetcolumns {

// How a text column is read: a blob as code page 1251 ("8-bit") or as UTF-8; text as UTF-8.
enum class Form { EightBit, Utf8 };

// The value as Qt's SQLite driver gives it.
QVariant driverValue(sqlite3_stmt *statement, int column);

bool isNull(sqlite3_stmt *statement, int column);
// NULL as 0; raises platform::EConvertError for a value that is no integer.
qint64 integer(sqlite3_stmt *statement, int column);
// Empty for NULL; raises platform::EConvertError for a value that is no number.
std::optional<double> number(sqlite3_stmt *statement, int column);
bool isEmptyText(sqlite3_stmt *statement, int column, Form form);

// The text (NULL as empty). The control characters that cleaning removes are left out by the
// writing itself.
void writeText(TPacketXml &xml, sqlite3_stmt *statement, int column, Form form);
// An 8-bit text as RTF: as it stands when it holds "{\rtf", else made RTF in Arial at size 9;
// cleanFirst removes the control characters before the test.
void writeRich(TPacketXml &xml, sqlite3_stmt *statement, int column, bool cleanFirst);
// The UTF-16 text of a blob (FieldToWide).
void writeWide(TPacketXml &xml, sqlite3_stmt *statement, int column);
// A UTF-8 country code, "RU" when its cleaned text is shorter than two characters.
void writeCountry(TPacketXml &xml, sqlite3_stmt *statement, int column);

// The rich-text form of a text, and a text without the control characters other than tab, line
// feed and carriage return.
QString richText(const QString &text);
QString cleaned(const QString &text);

} // namespace packetcolumns
