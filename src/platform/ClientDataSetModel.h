#pragma once
// A table model over a ClientDataSet, so grids can show and edit it.
//
// Columns are the visible fields that are not nested, in field order, headed by their display
// labels. Rows are the records the dataset shows (its filter applied). Display texts: Memo blobs
// as their code page 1251 text, WideMemo blobs as their UTF-16 text, other blobs as "(BLOB)";
// other values as they are stored (null: no value). Edits go through the dataset: a record that
// was being browsed is edited and posted at once; a record being inserted or edited stays so
// (the view's save posts it). A failed edit returns false and leaves its message in lastError().
//
// The model follows the dataset's notifications (resets, inserted and removed rows, changed
// records) and relays its current record: connect currentRowChanged to the view's selection and
// the view's current row to setCurrentRow.
#include "platform/ClientDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

namespace platform {

class ClientDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        FieldNameRole = Qt::UserRole + 1, // the field name of the column (also in headerData)
        ValueRole,                        // the stored value, untouched
    };

    explicit ClientDataSetModel(ClientDataSet *dataSet, QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return ds_; }
    int fieldIndexOfColumn(int column) const; // -1 for a bad column
    int columnOfField(const QString &fieldName) const; // -1 when not shown
    QString lastError() const { return lastError_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

public slots:
    // Makes the given row the dataset's current record (-1 or a bad row: nothing). When the
    // dataset cannot leave its record (a pending edit fails to post) currentRowChanged tells the
    // row it stayed on.
    void setCurrentRow(int row);

signals:
    void currentRowChanged(int row);

private:
    void beginReset();
    void endReset();
    void computeColumns();

    QPointer<ClientDataSet> ds_;
    QVector<int> columns_;
    bool resetting_ = false;
    QString lastError_;
};

} // namespace platform
