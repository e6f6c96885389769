/*
 * Translates between a dataset field and wide text, choosing the conversion by the field's type.
 * typeBlob decides the encoding of Blob fields, and reading and writing must use the same value
 * for a text to survive the round trip.
 */
#include "globals/FieldWideText.h"

#include "globals/WideStringStream.h"
#include "platform/Cp1251.h"

using platform::FieldType;

namespace {

void checkField(const platform::Field &field)
{
    if (!field.isValid())
        throw platform::EDatabaseError(QStringLiteral("Field not found"));
}

} // namespace

QString GetFieldWideText(const platform::Field &field, TqvTntTypeBlob typeBlob)
{
    checkField(field);
    switch (field.type()) {
    case FieldType::WideMemo:
    case FieldType::WideString:
    case FieldType::Memo:
        return field.asString(); // null gives ""
    case FieldType::Blob:
        if (typeBlob == edsWideString) {
            TWideStringStream stream;
            stream.WriteBytes(field.asBytes());
            return stream.DataString();
        }
        return platform::fromCp1251(field.asBytes());
    default:
        // Only reading refuses this combination; SetFieldWideText ignores typeBlob for such
        // fields.
        if (typeBlob == edsWideString)
            throw platform::EDatabaseError(QStringLiteral("Field '%1' is not a blob field").arg(field.name()));
        return field.asString();
    }
}

void SetFieldWideText(const platform::Field &field, const QString &text, TqvTntTypeBlob typeBlob)
{
    checkField(field);
    switch (field.type()) {
    case FieldType::WideMemo:
    case FieldType::WideString:
    case FieldType::Memo: // the field keeps it in code page 1251
        field.setValue(text);
        return;
    case FieldType::Blob:
        if (typeBlob == edsWideString) {
            // Each UTF-16 code unit takes two bytes, so "Да" is stored as 4 bytes here and as 2 in
            // code page 1251.
            const QByteArray bytes = TWideStringStream(text).Bytes();
            // An empty text leaves no empty blob behind.
            if (bytes.isEmpty())
                field.clear();
            else
                field.setValue(bytes);
        } else {
            field.setValue(platform::toCp1251(text));
        }
        return;
    default:
        // The trip through code page 1251 and back drops what that page cannot hold before the
        // field sees the text.
        field.setValue(platform::fromCp1251(platform::toCp1251(text)));
        return;
    }
}
