#pragma once
// One field of a client dataset (ClientDataSet.h) as the forms and routines hold it.
#include "platform/FieldDef.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace platform {

class ClientDataSet;

// A handle on one field of a dataset (cheap to copy). Values are those of the current record
// (the edit buffer while editing or inserting). A handle stays valid until the dataset's fields
// are defined anew (setFieldDefs or a load that brings other fields). Only isValid() may be
// called on the invalid handle findField() gives for a missing field.
class Field
{
public:
    Field() = default;
    bool isValid() const { return ds_ != nullptr; }
    ClientDataSet *dataSet() const { return ds_; }
    int index() const { return index_; }
    const FieldDef &def() const;
    QString name() const { return def().name; }
    FieldType type() const { return def().type; }

    // The stored value (see FieldDef.h for the type per field type); null is an invalid QVariant.
    QVariant value() const;
    bool isNull() const { return !value().isValid(); }
    // fieldValueText() of the value: Memo/Blob text from code page 1251, WideMemo from UTF-16LE.
    QString asString() const;
    // 0 / 0.0 / false / invalid for null; raise EConvertError when the value has no such form.
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QDateTime asDateTime() const;
    // Blobs: the raw bytes; any other field: the code page 1251 bytes of asString().
    QByteArray asBytes() const;

    // Assigns a value (converted by toFieldValue); the dataset must be editing or inserting.
    void setValue(const QVariant &value) const;
    void clear() const { setValue(QVariant()); }

    // Display properties set by the forms; they are not written to packets and survive a load
    // that brings a field of the same name.
    QString displayLabel() const; // the field name unless a label was set
    void setDisplayLabel(const QString &label) const;
    bool isVisible() const;
    void setVisible(bool visible) const;
    int displayWidth() const; // characters; 0 = the view decides
    void setDisplayWidth(int width) const;
    bool isReadOnly() const; // starts as the packet's readonly attribute; blocks setValue
    void setReadOnly(bool readOnly) const;

    // The detail dataset of a nested field, else nullptr.
    ClientDataSet *nestedDataSet() const;

private:
    friend class ClientDataSet;
    Field(ClientDataSet *ds, int index) : ds_(ds), index_(index) {}
    QVariant convertedTo(FieldType target) const; // null stays null
    ClientDataSet *ds_ = nullptr;
    int index_ = -1;
};

} // namespace platform
