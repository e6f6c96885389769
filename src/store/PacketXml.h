#pragma once
// The upload packet's text built straight as UTF-8 bytes, in the very form Qt's XML stream writer
// gave it (the central server and the export's readers were given that form): in attribute
// values "&", "<", ">" and '"' as entity references, tab, line feed and carriage return as
// "&#9;", "&#10;", "&#13;", the other control characters and U+FFFE, U+FFFF left out, a lone
// surrogate as "?". Numbers are written in the general form with 15 significant digits and the
// workstation's decimal separator, dates as "DD.MM.YYYY".
#include <QByteArray>
#include <QStringView>

#include <cstddef>

class TPacketXml
{
public:
    // Takes the workstation's number format.
    TPacketXml();

    QByteArray &bytes() { return bytes_; }

    void raw(const char *text, std::size_t size) { bytes_.append(text, qsizetype(size)); }
    void raw(const char *text);
    void raw(const QByteArray &text) { bytes_.append(text); }

    // ` name="` and the closing '"' of an attribute.
    void open(const char *name);
    void close() { bytes_.append('"'); }
    // A whole attribute, its value as write() puts it.
    template <typename Write>
    void attribute(const char *name, Write &&write)
    {
        open(name);
        write();
        close();
    }

    // The value's characters escaped; utf8 must be valid UTF-8 (isValidUtf8).
    void escapedUtf8(const char *text, std::size_t size);
    void escapedCp1251(const char *text, std::size_t size);
    void escaped(QStringView text);

    void integer(qint64 value);
    // The general form with up to 15 significant digits, as QLocale::toString(value, 'g', 15).
    void number(double value);
    // The date of a day number (days since 30 December 1899) as "DD.MM.YYYY"; raises
    // platform::ERangeError for a day below 0 or beyond 32 bits.
    void date(qint64 day);

    // Strictly valid UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF): its text
    // decodes and encodes back to the same bytes.
    static bool isValidUtf8(const char *text, std::size_t size);

private:
    // count more bytes at the end, uninitialised; where they start.
    char *extend(qsizetype count);
    // The bytes end where end points (within the last extend).
    void endAt(const char *end);
    // A number that is a short decimal, written by hand; false when it is none.
    bool writeShortDecimal(double value);

    QByteArray bytes_;
    QByteArray decimalPoint_;
    bool plainNumbers_ = false; // the locale writes digits, signs and exponent as C does
};
