#pragma once
// Paints every cell of the data grid through the grid (default drawing, then the owner's hook) and
// gives memo and rich-text columns an editor placed over the cell.
#include "globals/grids/DataGrid.h"

#include <QStyledItemDelegate>

class TqvDBGridDelegate : public QStyledItemDelegate
{
public:
    explicit TqvDBGridDelegate(TqvDBGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TqvEditorType editorType(const QModelIndex &index) const;

    TqvDBGrid *grid_;
};
