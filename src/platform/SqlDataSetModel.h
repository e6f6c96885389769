#pragma once
// A table model over an SqlDataSet, so grids can show the list queries.
//
// It passes the dataset's lazily fetched rows through as they are (canFetchMore/fetchMore stay with
// the dataset's SqlRowsModel, so a long list is read only as far as the view scrolls), names the
// field of each column, and keeps the view's current row and the dataset's current row in step:
// connect currentRowChanged to the view's selection and the view's current row to setCurrentRow.
// The model is read-only; the dataset's own statements change data.
//
// Roles: Qt::DisplayRole gives the value as text, a blob as its rich or code page 1251 text (a
// column that knows better reads ValueRole); ValueRole the stored value untouched (QByteArray for
// a blob, an invalid QVariant for NULL); FieldNameRole the field name (also in headerData).
#include "platform/SqlDataSet.h"

#include <QIdentityProxyModel>
#include <QPointer>

namespace platform {

class SqlDataSetModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    // The same role numbers as ClientDataSetModel, so a grid reads either model alike.
    enum Role {
        FieldNameRole = Qt::UserRole + 1,
        ValueRole,
    };

    explicit SqlDataSetModel(SqlDataSet *dataSet, QObject *parent = nullptr);

    SqlDataSet *dataSet() const { return ds_; }
    QString fieldName(int column) const;
    int columnOfField(const QString &fieldName) const; // -1 when missing; case is ignored
    // The dataset's current row, -1 when closed or empty.
    Q_INVOKABLE int currentRow() const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &, const QVariant &, int = Qt::EditRole) override { return false; }

public slots:
    // Makes the row the dataset's current row (a bad row: nothing).
    void setCurrentRow(int row);

signals:
    void currentRowChanged(int row);

private:
    QPointer<SqlDataSet> ds_;
};

} // namespace platform
