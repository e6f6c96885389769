#pragma once
// A header of the data grid whose thickness (the title row's height, the indicator column's width)
// is the grid's to set, whatever its texts would ask for.
#include <QHeaderView>

class TqvGridHeader : public QHeaderView
{
public:
    TqvGridHeader(Qt::Orientation orientation, QWidget *parent);

    void setExtent(int extent);
    int extent() const;

    QSize sizeHint() const override;

private:
    int extent_ = 0;
};
