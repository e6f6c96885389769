/*
 * Keeps each integer in its own heap cell behind the base list's untyped pointers, so removal must
 * free the cell as a qint32 before dropping the pointer.
 */
#include "globals/IntegerList.h"

#include <utility>

TqvListNumeric::~TqvListNumeric()
{
    TqvListNumeric::Clear();
}

int TqvListNumeric::Add(qint32 value)
{
    return TZrCollect::Add(new qint32(value));
}

int TqvListNumeric::IndexOf(qint32 value) const
{
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (*static_cast<const qint32 *>(items_.at(i)) == value)
            return int(i);
    return -1;
}

qint32 TqvListNumeric::Value(int index) const
{
    return *static_cast<const qint32 *>(Items(index));
}

void TqvListNumeric::Delete(int index)
{
    // Must come before the delete, which would otherwise free whatever a bad index reached.
    checkIndex(index);
    delete static_cast<qint32 *>(items_.at(index));
    items_.removeAt(index);
}

void TqvListNumeric::Clear()
{
    for (void *cell : std::as_const(items_))
        delete static_cast<qint32 *>(cell);
    items_.clear();
}
