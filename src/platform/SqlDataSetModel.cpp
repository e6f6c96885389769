/*
 * Presents the rows of an SqlDataSet to views, turning stored values into what a cell shows. Cell
 * requests pass through the proxy to the dataset's SqlRowsModel, while the current row travels
 * separately: afterScroll becomes currentRowChanged, and setCurrentRow() goes back to the dataset.
 * A null or destroyed dataset leaves a model without rows.
 */
#include "platform/SqlDataSetModel.h"

#include "platform/Cp1251.h"
#include "platform/RtfReader.h"

#include <QSqlRecord>

namespace platform {

SqlDataSetModel::SqlDataSetModel(SqlDataSet *dataSet, QObject *parent)
    : QIdentityProxyModel(parent), ds_(dataSet)
{
    if (!ds_)
        return;
    setSourceModel(ds_->model());
    connect(ds_, &SqlDataSet::afterScroll, this, [this] { emit currentRowChanged(currentRow()); });
    // The dataset's rows go with it (its QObject part still holds them at this signal).
    connect(ds_, &QObject::destroyed, this, [this] { setSourceModel(nullptr); });
}

QString SqlDataSetModel::fieldName(int column) const
{
    if (!ds_ || column < 0 || column >= columnCount())
        return QString();
    return ds_->model()->record().fieldName(column);
}

int SqlDataSetModel::columnOfField(const QString &fieldName) const
{
    if (!ds_)
        return -1;
    // Of several columns with the same name, the first is returned.
    const QSqlRecord rec = ds_->model()->record();
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int SqlDataSetModel::currentRow() const
{
    return ds_ ? ds_->row() : -1;
}

QVariant SqlDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // The source is asked for its display value under either role. Blobs are checked for RTF
        // first and otherwise decoded as code page 1251; other values pass on with their own type.
        const QVariant v = QIdentityProxyModel::data(index, Qt::DisplayRole);
        if (v.isNull())
            return {};
        if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            return looksLikeRtf(bytes) ? rtfToPlainText(bytes) : fromCp1251(bytes);
        }
        return v;
    }
    case ValueRole: {
        const QVariant v = QIdentityProxyModel::data(index, Qt::DisplayRole);
        // A null that still carries a type is replaced by an invalid QVariant, so callers have one
        // form of NULL to test.
        return v.isNull() ? QVariant() : v;
    }
    case FieldNameRole:
        return fieldName(index.column());
    case Qt::TextAlignmentRole: {
        // The alignment follows the type of the value in this cell, not a type declared for the
        // column.
        const QVariant v = QIdentityProxyModel::data(index, Qt::DisplayRole);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

QVariant SqlDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // FieldNameRole is answered here because the source model names its columns for the display
    // role alone.
    if (orientation == Qt::Horizontal && (role == FieldNameRole || role == Qt::DisplayRole))
        return fieldName(section);
    return QIdentityProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags SqlDataSetModel::flags(const QModelIndex &index) const
{
    // No editable flag is given, in line with setData(), which refuses every change.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void SqlDataSetModel::setCurrentRow(int row)
{
    // Ignoring the row that is already current ends the round trip between view and dataset: a
    // selection moves the dataset, currentRowChanged moves the view, and the view calls here again
    // with the same row. rowCount() covers the rows fetched so far, so a row beyond them is
    // ignored and not fetched.
    if (!ds_ || !ds_->isActive() || row < 0 || row == ds_->row() || row >= rowCount())
        return;
    ds_->setRow(row);
}

} // namespace platform
