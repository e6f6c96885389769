/*
 * Turns the dataset's signals into the begin and end calls a Qt view expects, and a view's edits
 * into dataset calls. columns_ maps each shown column to a field index and is rebuilt inside a
 * model reset, so a view never sees the column count change outside one. While resetting_ is set,
 * single row signals are dropped, because the view reads everything anew when the reset ends.
 * Values aren't cached: data() asks the dataset each time.
 */
#include "platform/ClientDataSetModel.h"

#include "platform/Exception.h"

namespace platform {

// A null dataset is allowed and gives a model without rows or columns.
ClientDataSetModel::ClientDataSetModel(ClientDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), ds_(dataSet)
{
    computeColumns();
    if (!ds_)
        return;
    connect(ds_, &ClientDataSet::aboutToReset, this, &ClientDataSetModel::beginReset);
    connect(ds_, &ClientDataSet::reset, this, &ClientDataSetModel::endReset);
    connect(ds_, &ClientDataSet::fieldsChanged, this, [this] {
        if (resetting_)
            return; // the reset under way takes the new columns
        // The reset opens before the columns change and closes after, as Qt requires of a change
        // in column count.
        beginResetModel();
        computeColumns();
        endResetModel();
    });
    // Qt needs the begin call before the dataset's rows change and the end call after, which is
    // why the dataset sends a pair of signals for each insertion and removal.
    connect(ds_, &ClientDataSet::rowAboutToBeInserted, this, [this](int row) {
        if (!resetting_)
            beginInsertRows(QModelIndex(), row, row);
    });
    connect(ds_, &ClientDataSet::rowInserted, this, [this] {
        if (!resetting_)
            endInsertRows();
    });
    connect(ds_, &ClientDataSet::rowAboutToBeRemoved, this, [this](int row) {
        if (!resetting_)
            beginRemoveRows(QModelIndex(), row, row);
    });
    connect(ds_, &ClientDataSet::rowRemoved, this, [this] {
        if (!resetting_)
            endRemoveRows();
    });
    connect(ds_, &ClientDataSet::dataChanged, this, [this](int row) {
        if (resetting_ || row < 0 || row >= rowCount() || columns_.isEmpty())
            return;
        emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
    });
    connect(ds_, &ClientDataSet::currentRowChanged, this, &ClientDataSetModel::currentRowChanged);
    connect(ds_, &QObject::destroyed, this, [this] {
        // The pointer is cleared inside the reset, so endReset() computes an empty column list and
        // views drop their rows.
        beginReset();
        ds_ = nullptr; // the dataset is half destroyed: never touch it again
        endReset();
    });
}

void ClientDataSetModel::beginReset()
{
    // A second aboutToReset during a reset must not open another one, as endReset() closes just
    // one.
    if (resetting_)
        return;
    resetting_ = true;
    beginResetModel();
}

void ClientDataSetModel::endReset()
{
    // A reset that arrives unannounced still gets its begin call, keeping the pair balanced. The
    // flag is cleared before endResetModel(), so dataset signals set off by views reacting to it
    // are handled normally.
    if (!resetting_)
        beginResetModel();
    computeColumns();
    resetting_ = false;
    endResetModel();
}

void ClientDataSetModel::computeColumns()
{
    columns_.clear();
    if (!ds_)
        return;
    // For fields 0 visible, 1 hidden, 2 nested and 3 visible the list is {0, 3}, so column 1 shows
    // field 3.
    for (int i = 0; i < ds_->fieldCount(); ++i) {
        const Field f = ds_->field(i);
        if (f.isVisible() && f.type() != FieldType::Nested)
            columns_.append(i);
    }
}

int ClientDataSetModel::fieldIndexOfColumn(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_[column] : -1;
}

int ClientDataSetModel::columnOfField(const QString &fieldName) const
{
    if (!ds_)
        return -1;
    return int(columns_.indexOf(ds_->fieldIndex(fieldName)));
}

int ClientDataSetModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    if (parent.isValid() || !ds_ || !ds_->isActive())
        return 0;
    return ds_->recordCount();
}

int ClientDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ClientDataSetModel::data(const QModelIndex &index, int role) const
{
    const int fieldIndex = fieldIndexOfColumn(index.column());
    // The field index is also checked against the dataset, whose fields may already have changed
    // while columns_ still describes the old ones.
    if (!ds_ || !index.isValid() || fieldIndex < 0 || fieldIndex >= ds_->fieldCount() || index.row() >= rowCount())
        return {};
    const Field f = ds_->field(fieldIndex);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QVariant v = ds_->valueAt(index.row(), fieldIndex);
        if (!v.isValid())
            return {};
        // The stored bytes become text for both roles, so an editor opens on readable text.
        if (f.type() == FieldType::Memo || f.type() == FieldType::WideMemo)
            return fieldValueText(f.type(), v);
        if (f.type() == FieldType::Blob)
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("(BLOB)")) : v;
        return v;
    }
    case Qt::TextAlignmentRole:
        // Numbers line up on the right; for other types the view's default applies.
        if (f.def().isNumeric())
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case FieldNameRole:
        return f.name();
    case ValueRole:
        return ds_->valueAt(index.row(), fieldIndex);
    default:
        return {};
    }
}

QVariant ClientDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !ds_)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int fieldIndex = fieldIndexOfColumn(section);
    if (fieldIndex < 0 || fieldIndex >= ds_->fieldCount())
        return {};
    if (role == Qt::DisplayRole)
        return ds_->field(fieldIndex).displayLabel();
    if (role == FieldNameRole)
        return ds_->field(fieldIndex).name();
    return {};
}

Qt::ItemFlags ClientDataSetModel::flags(const QModelIndex &index) const
{
    const int fieldIndex = fieldIndexOfColumn(index.column());
    if (!ds_ || !index.isValid() || fieldIndex < 0 || fieldIndex >= ds_->fieldCount())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Field f = ds_->field(fieldIndex);
    // setData() tests this same flag, so a field refused here can't be changed through the model
    // either.
    if (!f.isReadOnly() && f.type() != FieldType::Blob)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ClientDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int fieldIndex = fieldIndexOfColumn(index.column());
    if (role != Qt::EditRole || !ds_ || !index.isValid() || fieldIndex < 0 || !(flags(index) & Qt::ItemIsEditable))
        return false;
    bool wasEditing = false;
    try {
        // Record numbers start at 1 and rows at 0. The position is tested again after the move, so
        // that a value is never written to another record if the dataset ended up elsewhere.
        if (ds_->recNo() != index.row() + 1)
            ds_->setRecNo(index.row() + 1);
        if (ds_->recNo() != index.row() + 1)
            return false;
        // Read after the move, so it describes this row and not the one just left.
        wasEditing = ds_->isEditing();
        ds_->edit();
        ds_->setValue(fieldIndex, value);
        if (!wasEditing)
            ds_->post();
        lastError_.clear();
        return true;
    } catch (const std::exception &e) {
        lastError_ = errorMessage(e);
        // A second failure is swallowed: the first message stays in lastError_, and no exception
        // reaches the calling view.
        try {
            if (!wasEditing && ds_)
                ds_->cancel();
        } catch (const std::exception &) {
        }
        return false;
    }
}

void ClientDataSetModel::setCurrentRow(int row)
{
    // Ignoring the row that is already current ends the loop in which the dataset's relayed signal
    // moves the view's selection and the view calls back here.
    if (!ds_ || !ds_->isActive() || row < 0 || row >= ds_->recordCount() || row == ds_->recNo() - 1)
        return;
    try {
        ds_->setRecNo(row + 1);
    } catch (const std::exception &e) {
        lastError_ = errorMessage(e);
        emit currentRowChanged(ds_->recNo() - 1);
    }
}

} // namespace platform
