/*
 * Carries out the calls on a field handle by passing them, with the field's index, to the dataset
 * that holds the value and the display properties. The handle has no data of its own, so copies of
 * it see the same field, and its setters can be const. Typed reads go through convertedTo(), which
 * applies the rules used for storing a value.
 */
#include "platform/Field.h"

#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"

#include <QDate>

namespace platform {

const FieldDef &Field::def() const
{
    return ds_->info(index_).def;
}

QVariant Field::value() const
{
    return ds_->value(index_);
}

QString Field::asString() const
{
    return fieldValueText(type(), value());
}

// Builds a temporary definition of the target type, under this field's name so that range errors
// name it. Blobs go in as decoded text, since toFieldValue() would read raw bytes as code page
// 1251, which is wrong for WideMemo.
QVariant Field::convertedTo(FieldType target) const
{
    const QVariant v = value();
    if (!v.isValid())
        return {};
    const FieldDef as(name(), target);
    return toFieldValue(as, def().isBlob() ? QVariant(asString()) : v);
}

// A Float field holding 2.5 gives 3, because toFieldValue() rounds.
int Field::asInteger() const
{
    return convertedTo(FieldType::Integer).toInt();
}

double Field::asFloat() const
{
    return convertedTo(FieldType::Float).toDouble();
}

bool Field::asBoolean() const
{
    return convertedTo(FieldType::Boolean).toBool();
}

QDateTime Field::asDateTime() const
{
    // Needs its own branch, as toFieldValue() refuses to make a DateTime from a bare time. 14:30
    // becomes 30.12.1899 14:30.
    if (type() == FieldType::Time && !isNull()) // the day of a time-only value, as the format's origin has it
        return QDateTime(QDate(1899, 12, 30), value().toTime());
    return convertedTo(FieldType::DateTime).toDateTime();
}

QByteArray Field::asBytes() const
{
    if (def().isBlob())
        return value().toByteArray();
    return toCp1251(asString());
}

void Field::setValue(const QVariant &value) const
{
    ds_->setValue(index_, value);
}

QString Field::displayLabel() const
{
    // Setting an empty label therefore brings the field name back.
    const auto &fi = ds_->info(index_);
    return fi.label.isEmpty() ? fi.def.name : fi.label;
}

void Field::setDisplayLabel(const QString &label) const
{
    // The property is stored before the dataset is told, here and in the setters below.
    ds_->info(index_).label = label;
    ds_->displayChanged();
}

bool Field::isVisible() const
{
    return ds_->info(index_).visible;
}

void Field::setVisible(bool visible) const
{
    ds_->info(index_).visible = visible;
    ds_->displayChanged();
}

int Field::displayWidth() const
{
    return ds_->info(index_).displayWidth;
}

void Field::setDisplayWidth(int width) const
{
    ds_->info(index_).displayWidth = width;
    ds_->displayChanged();
}

bool Field::isReadOnly() const
{
    return ds_->info(index_).readOnly;
}

void Field::setReadOnly(bool readOnly) const
{
    ds_->info(index_).readOnly = readOnly;
    ds_->displayChanged();
}

ClientDataSet *Field::nestedDataSet() const
{
    return ds_->details_.value(index_, nullptr);
}

} // namespace platform
