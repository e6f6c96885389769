/*
 * Shows a source model's rows under the grid's own column list. The table srcCols_ holds, for each
 * grid column, the number of the source column with the same field name, or -1; remap() rebuilds
 * it and the mapping, data and flag methods read it. Source signals are relayed: top-level row
 * inserts and removals go through as they are, while layout, row-move and column changes become
 * full resets. The column list belongs to the caller, who calls columnsChanged() after altering
 * it.
 */
#include "globals/grids/GridColumnsModel.h"

TqvColumnsModel::TqvColumnsModel(const QList<TqvColumn> *columns, QObject *parent)
    : QAbstractProxyModel(parent), columns_(columns)
{
}

void TqvColumnsModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    // The former source must be cut off first, or its signals would go on opening and closing
    // resets here.
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    QAbstractProxyModel::setSourceModel(source);
    source_ = source;
    if (source) {
        // Once the model is being destroyed it is never asked anything again.
        connections_.append(connect(source, &QObject::destroyed, this, [this] {
            // By the time destroyed is emitted the QPointer source_ is already null, so rowCount()
            // gives 0; filling with -1 keeps the column count.
            beginResetModel();
            srcCols_.fill(-1);
            endResetModel();
        }));
        // Each connection is recorded, so that the next setSourceModel() can undo exactly these.
        auto add = [this, source](auto signal, auto slot) { connections_.append(connect(source, signal, this, slot)); };
        add(&QAbstractItemModel::modelAboutToBeReset, [this] { beginResetModel(); });
        // The mapping is rebuilt before the reset ends, because views read the columns as soon as
        // modelReset arrives.
        add(&QAbstractItemModel::modelReset, [this] { remap(); endResetModel(); });
        add(&QAbstractItemModel::layoutAboutToBeChanged, [this] { beginResetModel(); });
        add(&QAbstractItemModel::layoutChanged, [this] { remap(); endResetModel(); });
        add(&QAbstractItemModel::rowsAboutToBeInserted,
            [this](const QModelIndex &p, int first, int last) {
                // Child rows of a tree are not shown; the end handler tests the parent in the same
                // way, so begin and end stay paired.
                if (!p.isValid())
                    beginInsertRows(QModelIndex(), first, last);
            });
        add(&QAbstractItemModel::rowsInserted, [this](const QModelIndex &p) {
            if (!p.isValid())
                endInsertRows();
        });
        add(&QAbstractItemModel::rowsAboutToBeRemoved,
            [this](const QModelIndex &p, int first, int last) {
                if (!p.isValid())
                    beginRemoveRows(QModelIndex(), first, last);
            });
        add(&QAbstractItemModel::rowsRemoved, [this](const QModelIndex &p) {
            if (!p.isValid())
                endRemoveRows();
        });
        add(&QAbstractItemModel::rowsAboutToBeMoved, [this] { beginResetModel(); });
        add(&QAbstractItemModel::rowsMoved, [this] { remap(); endResetModel(); });
        // Inserting, removing or moving source columns shifts the numbers kept in srcCols_, hence
        // a reset with a new mapping.
        add(&QAbstractItemModel::columnsAboutToBeInserted, [this] { beginResetModel(); });
        add(&QAbstractItemModel::columnsInserted, [this] { remap(); endResetModel(); });
        add(&QAbstractItemModel::columnsAboutToBeRemoved, [this] { beginResetModel(); });
        add(&QAbstractItemModel::columnsRemoved, [this] { remap(); endResetModel(); });
        add(&QAbstractItemModel::columnsAboutToBeMoved, [this] { beginResetModel(); });
        add(&QAbstractItemModel::columnsMoved, [this] { remap(); endResetModel(); });
        add(&QAbstractItemModel::dataChanged, [this](const QModelIndex &tl, const QModelIndex &br) {
            // The change is widened to the full row, since a source column may sit at another
            // place in the grid or be absent from it.
            if (tl.isValid() && br.isValid() && columnCount() > 0)
                emit dataChanged(index(tl.row(), 0), index(br.row(), columnCount() - 1));
        });
        add(&QAbstractItemModel::headerDataChanged, [this](Qt::Orientation o, int first, int last) {
            // Titles come from the column list, so just the row header's changes are passed on.
            if (o == Qt::Vertical)
                emit headerDataChanged(o, first, last);
        });
    }
    remap();
    // Cleared before the reset ends, so that a handler of modelReset can set the mark anew.
    currentRow_ = -1;
    endResetModel();
}

void TqvColumnsModel::columnsChanged()
{
    beginResetModel();
    remap();
    endResetModel();
}

int TqvColumnsModel::sourceColumn(int column) const
{
    return column >= 0 && column < srcCols_.size() ? srcCols_[column] : -1;
}

QStringList TqvColumnsModel::sourceFields() const
{
    QStringList fields;
    if (!source_)
        return fields;
    for (int c = 0; c < source_->columnCount(); ++c)
        fields.append(sourceFieldName(c));
    return fields;
}

int TqvColumnsModel::sourceColumnOfField(const QString &fieldName) const
{
    // An empty field name matches nothing, not even a source column without a name.
    if (!source_ || fieldName.isEmpty())
        return -1;
    // Case is ignored and the first match wins when names repeat.
    for (int c = 0; c < source_->columnCount(); ++c)
        if (sourceFieldName(c).compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString TqvColumnsModel::sourceFieldName(int column) const
{
    // A model that does not know FieldNameRole is matched by its header text. The caller has
    // checked source_.
    QVariant name = source_->headerData(column, Qt::Horizontal, TqvDBGrid::FieldNameRole);
    if (!name.isValid())
        name = source_->headerData(column, Qt::Horizontal, Qt::DisplayRole);
    return name.toString();
}

void TqvColumnsModel::setCurrentRow(int row)
{
    if (row == currentRow_)
        return;
    const int old = currentRow_;
    currentRow_ = row;
    // The old row may have been removed meanwhile, so both rows are checked against the present
    // count.
    if (old >= 0 && old < rowCount())
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        emit headerDataChanged(Qt::Vertical, row, row);
}

QModelIndex TqvColumnsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TqvColumnsModel::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex TqvColumnsModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int TqvColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !source_ ? 0 : source_->rowCount();
}

int TqvColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(srcCols_.size());
}

bool TqvColumnsModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

bool TqvColumnsModel::canFetchMore(const QModelIndex &parent) const
{
    // Rows fetched by the source come back through its rowsInserted signal.
    return !parent.isValid() && source_ && source_->canFetchMore(QModelIndex());
}

void TqvColumnsModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && source_)
        source_->fetchMore(QModelIndex());
}

QModelIndex TqvColumnsModel::mapToSource(const QModelIndex &proxy) const
{
    if (!proxy.isValid() || !source_)
        return {};
    const int c = sourceColumn(proxy.column());
    return c < 0 ? QModelIndex() : source_->index(proxy.row(), c);
}

QModelIndex TqvColumnsModel::mapFromSource(const QModelIndex &source) const
{
    if (!source.isValid())
        return {};
    // With srcCols_ = {2, 0, 2}, source column 2 maps to grid column 0, the first that shows it.
    const int c = int(srcCols_.indexOf(source.column()));
    return c < 0 ? QModelIndex() : index(source.row(), c);
}

QVariant TqvColumnsModel::data(const QModelIndex &proxy, int role) const
{
    if (!proxy.isValid())
        return {};
    const QModelIndex source = mapToSource(proxy);
    // Answered from the column list, so a column with no source column still tells its field name.
    if (role == TqvDBGrid::FieldNameRole)
        return columns_->value(proxy.column()).FieldName;
    return source.isValid() ? source.data(role) : QVariant();
}

bool TqvColumnsModel::setData(const QModelIndex &proxy, const QVariant &value, int role)
{
    const QModelIndex source = mapToSource(proxy);
    return source.isValid() && source_->setData(source, value, role);
}

Qt::ItemFlags TqvColumnsModel::flags(const QModelIndex &proxy) const
{
    if (!proxy.isValid())
        return Qt::NoItemFlags;
    const QModelIndex source = mapToSource(proxy);
    // A cell without a source column can be selected but not edited.
    return source.isValid() ? source_->flags(source) : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TqvColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section == currentRow_ ? QStringLiteral("\u25BA") : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (section < 0 || section >= columns_->size())
        return {};
    if (role == Qt::DisplayRole)
        return columns_->at(section).Title;
    if (role == TqvDBGrid::FieldNameRole)
        return columns_->at(section).FieldName;
    return {};
}

// Keeps srcCols_ parallel to *columns_. As this can change columnCount(), it runs between
// beginResetModel() and endResetModel().
void TqvColumnsModel::remap()
{
    srcCols_.clear();
    for (const TqvColumn &c : *columns_)
        srcCols_.append(sourceColumnOfField(c.FieldName));
}
