/*
 * Finds client dataset records by key and moves rich and wide text as bytes between fields,
 * parameters, edits and strings. Both searches create a LocateScope before they leave the current
 * record, walk from the first record and report a hit through found(), without which the scope
 * goes back. LocateByKeys prepares its keys once as KeyTest entries and runs keyMatches on the
 * records, while LocateByKey compares one field's text directly; textMatches decides for text in
 * both.
 */
#include "globals/DataSetRoutines.h"

#include "globals/StringTools.h"
#include "globals/WideStringStream.h"
#include "platform/Cp1251.h"
#include "platform/QueryParams.h"
#include "platform/RichEdit.h"

#include <QSqlField>

using platform::ClientDataSet;
using platform::Field;
using platform::FieldType;

namespace {

// Keeps the search out of the views and puts the dataset back on its record unless a match was
// found, also when an exception passes.
class LocateScope
{
public:
    explicit LocateScope(ClientDataSet &dataSet) : dataSet_(dataSet)
    {
        dataSet_.disableControls();
        mark_ = dataSet_.bookmark();
    }
    // The move back comes before enableControls, so the views wake up on the final record and not
    // on one the search passed through.
    ~LocateScope()
    {
        // An exception leaving a destructor ends the program, so a failed move back is swallowed
        // and enableControls still runs.
        try {
            if (!found_ && mark_ != 0 && dataSet_.bookmarkValid(mark_))
                dataSet_.gotoBookmark(mark_);
        } catch (...) {
            // The search itself already failed or succeeded; staying elsewhere is all that is lost.
        }
        dataSet_.enableControls();
    }
    LocateScope(const LocateScope &) = delete;
    LocateScope &operator=(const LocateScope &) = delete;

    void found() { found_ = true; }

private:
    ClientDataSet &dataSet_;
    ClientDataSet::Bookmark mark_ = 0;
    bool found_ = false;
};

// The text test shared by both locates; key and value are already upper-cased when asked to.
bool textMatches(const QString &key, const QString &value, quint8 options)
{
    if (key.isEmpty() && value.isEmpty())
        return true;
    // Tested first, so loAnywhere wins when loPartialKey is set as well. For key "bc" and text
    // "abcd" PosNthW gives 2: a match here, but not in the partial test, which wants position 1.
    if (options & loAnywhere)
        return PosNthW(key, value, 1, 0, false) > 0;
    if (options & loPartialKey)
        return PosNthW(key, value, 1, 0, false) == 1;
    return key == value;
}

void checkField(const Field &field)
{
    if (!field.isValid())
        throw platform::EDatabaseError(QStringLiteral("Field not found"));
}

QString keyText(const QVariant &v)
{
    // Bytes are read as code page 1251, because QVariant's own conversion to a string would take
    // them as UTF-8.
    return v.typeId() == QMetaType::QByteArray ? platform::fromCp1251(v.toByteArray()) : v.toString();
}

// What a field of a given type compares as.
enum class KeyKind { AnsiText, WideText, Value };

KeyKind keyKind(const Field &field)
{
    switch (field.type()) {
    case FieldType::String:
    case FieldType::Memo:
        return KeyKind::AnsiText;
    case FieldType::Blob:
    case FieldType::WideString:
    case FieldType::WideMemo:
        return KeyKind::WideText;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
    case FieldType::Float:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return KeyKind::Value;
    default:
        throw platform::Exception(QStringLiteral("unsupported DataType for field ") + field.name());
    }
}

// One key field of LocateByKeys, prepared before the loop so that the key is converted and
// upper-cased once. The field's own value is read anew on each record; with nullKey set, text and
// value stay unused.
struct KeyTest
{
    Field field;
    KeyKind kind = KeyKind::Value;
    bool nullKey = false;
    QString text;  // the key of a text field, upper-cased when asked to
    QVariant value; // the key of any other field, in the field's storage form
};

bool keyMatches(const KeyTest &t, quint8 options)
{
    const QVariant v = t.field.value();
    // Decided before the kinds: a null key accepts just a null field, while an empty text key
    // accepts both null and empty ones.
    if (t.nullKey)
        return !v.isValid();
    QString text;
    switch (t.kind) {
    case KeyKind::Value:
        return v.isValid() && v == t.value;
    case KeyKind::AnsiText:
        text = t.field.asString(); // null gives ""
        break;
    case KeyKind::WideText:
        text = t.field.type() == FieldType::Blob ? FieldToWide(t.field) : t.field.asString();
        break;
    }
    if (options & loCaseInsensitive)
        text = text.toUpper();
    return textMatches(t.text, text, options);
}

QByteArray blobBytes(const QSqlField &field)
{
    return field.isNull() ? QByteArray() : field.value().toByteArray();
}

QString wideOf(const QByteArray &bytes)
{
    TWideStringStream stream;
    stream.WriteBytes(bytes);
    return stream.DataString();
}

} // namespace

bool LocateByKey(ClientDataSet &dataSet, const QString &fieldName, const QString &key, quint8 options)
{
    const bool upper = options & loCaseInsensitive;
    const QString wanted = upper ? key.toUpper() : key;
    LocateScope scope(dataSet);
    dataSet.first();
    const Field field = dataSet.field(fieldName);
    for (; !dataSet.eof(); dataSet.next()) {
        // Skipped because an empty key would otherwise match a null field, as it does in the text
        // fields of LocateByKeys.
        if (field.isNull())
            continue;
        const QString value = upper ? field.asString().toUpper() : field.asString();
        if (textMatches(wanted, value, options)) {
            scope.found();
            return true;
        }
    }
    return false;
}

bool LocateByKeys(ClientDataSet &dataSet, const QByteArray &keyFields, const QVariant &keyValues, quint8 options)
{
    static const QByteArray separators("; ,");
    const int count = WordCount(keyFields, separators);
    if (count <= 0)
        throw platform::Exception(QStringLiteral("invalid KeyFields"));
    const bool isArray = keyValues.typeId() == QMetaType::QVariantList || keyValues.typeId() == QMetaType::QStringList;
    const QVariantList values = isArray ? keyValues.toList() : QVariantList{keyValues};
    // Surplus values are ignored. A lone value was wrapped into a list of one, so "A;B" with the
    // plain value 5 raises here: 1 value for 2 fields.
    if (values.size() < count)
        throw platform::ERangeError(QStringLiteral("%1 key values for %2 key fields").arg(values.size()).arg(count));

    LocateScope scope(dataSet);
    dataSet.first();
    // An empty dataset ends the search before the fields are looked up, so an unknown name or an
    // unsupported type goes unreported then.
    if (dataSet.eof())
        return false;

    QList<KeyTest> tests;
    for (int i = 0; i < count; ++i) {
        KeyTest t;
        // WordN counts from 1 and values from 0: in "A;B" the name B is word 2 and takes
        // values[1].
        t.field = dataSet.field(QString::fromLatin1(WordN(keyFields, separators, i + 1)));
        t.kind = keyKind(t.field);
        const QVariant &key = values[i];
        t.nullKey = !key.isValid() || key.isNull();
        if (!t.nullKey) {
            if (t.kind == KeyKind::Value) {
                t.value = platform::toFieldValue(t.field.def(), key);
            } else {
                t.text = keyText(key);
                // The key goes to code page 1251 and back, so it is compared in a form that the
                // code page can hold. Upper-casing then works on that result.
                if (t.kind == KeyKind::AnsiText)
                    t.text = platform::fromCp1251(platform::toCp1251(t.text));
                if (options & loCaseInsensitive)
                    t.text = t.text.toUpper();
            }
        }
        tests.append(t);
    }

    for (; !dataSet.eof(); dataSet.next()) {
        bool all = true;
        for (const KeyTest &t : tests) {
            if (!keyMatches(t, options)) {
                all = false;
                break;
            }
        }
        if (all) {
            scope.found();
            return true;
        }
    }
    return false;
}

void FieldToControl(const Field &field, platform::RichEdit &edit)
{
    checkField(field);
    edit.loadFrom(field.asBytes());
}

void FieldToControl(const QSqlField &field, platform::RichEdit &edit)
{
    edit.loadFrom(blobBytes(field));
}

void ControlToField(const platform::RichEdit &edit, const Field &field)
{
    checkField(field);
    // The field must be checked before its dataset is used. The dataset is left in editing;
    // posting the record is up to the caller.
    ClientDataSet *dataSet = field.dataSet();
    if (!dataSet->isEditing())
        dataSet->edit();
    field.setValue(edit.saveRtf());
}

void RichEditToParam(const platform::RichEdit &edit, platform::Param &param)
{
    static const QByteArray par("\\par");
    QByteArray rtf = edit.saveRtf();
    // Counted as the four characters wherever they stand, "\pard" included.
    const int count = CountOccurrences(rtf, par);
    // With three occurrences the call passes 3 and 1, so just the third goes; with none the RTF is
    // stored as it is.
    if (count > 0)
        rtf = StrTran(rtf, par, QByteArray(), count, 1);
    param.clear();
    param.setAsBlob(rtf);
}

void ParamToRichEdit(const platform::Param &param, platform::RichEdit &edit)
{
    edit.loadFrom(param.asBytes());
}

QString FieldToWide(const Field &field)
{
    checkField(field);
    return wideOf(field.asBytes());
}

QString FieldToWide(const QSqlField &field)
{
    return wideOf(blobBytes(field));
}

void WideToParam(const QString &text, platform::Param &param)
{
    param.clear();
    param.setAsBlob(TWideStringStream(text).Bytes());
}

void FieldToParam(const Field &field, platform::Param &param)
{
    checkField(field);
    param.clear();
    param.setAsBlob(field.asBytes());
}

void FieldToParam(const QSqlField &field, platform::Param &param)
{
    param.clear();
    param.setAsBlob(blobBytes(field));
}

QString ParamToWide(const platform::Param &param)
{
    return wideOf(param.asBytes());
}
