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
        errorText_ = QByteArrayLiteral("error in TZrCollect.FirstThat");
    }
    return nullptr;
}

int TZrCollect::GetNumAtPoint(const void *item)
{
    try {
        return int(items_.indexOf(const_cast<void *>(item)));
    } catch (...) {
        errorText_ = platform::toCp1251(QStringLiteral("Сбой в TZrCollection.GetNumAtPoint"));
    }
    return -1;
}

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
