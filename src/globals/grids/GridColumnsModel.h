#pragma once
// The data grid's columns over its data model: the same rows, one column per grid column, each
// taken from the data model's column of the same field name (none: an empty cell).
#include "globals/grids/DataGrid.h"

#include <QAbstractProxyModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class TqvColumnsModel : public QAbstractProxyModel
{
public:
    TqvColumnsModel(const QList<TqvColumn> *columns, QObject *parent);

    void setSourceModel(QAbstractItemModel *source) override;

    // After the column list changed.
    void columnsChanged();

    int sourceColumn(int column) const;

    // The field names of the source model, in its column order.
    QStringList sourceFields() const;

    int sourceColumnOfField(const QString &fieldName) const;

    QString sourceFieldName(int column) const;

    // The row marked in the indicator column.
    void setCurrentRow(int row);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QModelIndex mapToSource(const QModelIndex &proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &source) const override;

    QVariant data(const QModelIndex &proxy, int role) const override;
    bool setData(const QModelIndex &proxy, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &proxy) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void remap();

    const QList<TqvColumn> *columns_;
    QPointer<QAbstractItemModel> source_;
    QList<int> srcCols_;
    QList<QMetaObject::Connection> connections_;
    int currentRow_ = -1;
};
