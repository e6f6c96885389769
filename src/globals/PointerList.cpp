/*
 * Stores bare pointers by index and leaves their lifetime to the caller or a descendant. Access by
 * index throws on a bad index, while the two searches turn an exception into a stored text and a
 * "not found" result.
 */
#include "globals/PointerList.h"

#include "platform/Cp1251.h"
#include "platform/Exception.h"

void TZrCollect::checkIndex(int index) const
{
    if (index < 0 || index >= items_.size())
        throw platform::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void *TZrCollect::Items(int index) const
{
    checkIndex(index);
    return items_.at(index);
}

int TZrCollect::Add(void *item)
{
    items_.append(item);
    return int(items_.size()) - 1;
}

void TZrCollect::Insert(int index, void *item)
{
    // Has its own check because index == Count() is valid here, unlike in checkIndex.
    if (index < 0 || index > items_.size())
        throw platform::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
    items_.insert(index, item);
}

void TZrCollect::Delete(int index)
{
    checkIndex(index);
    items_.removeAt(index);
}

void TZrCollect::Clear()
{
    items_.clear();
}

void *TZrCollect::FirstThat(void *param, const Test &test)
{
    try {
        for (void *item : std::as_const(items_))
            if (test(param, item))
                return item;
    } catch (...) {
        // A throwing test ends the search, so the items behind it are not tried.
        errorText_ = QByteArrayLiteral("error in TZrCollect.FirstThat");
    }
    return nullptr;
}

int TZrCollect::GetNumAtPoint(const void *item)
{
    try {
        // Compares addresses, not contents; a null argument finds the first null slot.
        return int(items_.indexOf(const_cast<void *>(item)));
    } catch (...) {
        errorText_ = platform::toCp1251(QStringLiteral("Сбой в TZrCollection.GetNumAtPoint"));
    }
    return -1;
}
