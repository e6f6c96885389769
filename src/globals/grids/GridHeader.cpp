/*
 * Holds a header's thickness at the number given to setExtent(), which fixes the widget's size in
 * that direction; sizeHint() reports the same number and leaves the length to QHeaderView.
 */
#include "globals/grids/GridHeader.h"

TqvGridHeader::TqvGridHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

void TqvGridHeader::setExtent(int extent)
{
    extent_ = extent;
    if (orientation() == Qt::Horizontal)
        setFixedHeight(extent);
    else
        setFixedWidth(extent);
    updateGeometry();
}

int TqvGridHeader::extent() const
{
    return extent_;
}

QSize TqvGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (orientation() == Qt::Horizontal)
        size.setHeight(extent_);
    else
        size.setWidth(extent_);
    return size;
}
