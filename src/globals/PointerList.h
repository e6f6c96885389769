#pragma once
// A plain list of pointers that keeps its last error as text; the base of the list that owns its
// objects (ObjectList.h) and of the list of integers (IntegerList.h).
#include <QByteArray>
#include <QList>

#include <functional>

// A list of untyped pointers. It frees nothing it points to.
class TZrCollect
{
public:
    TZrCollect() = default;
    virtual ~TZrCollect() = default;
    TZrCollect(const TZrCollect &) = delete;
    TZrCollect &operator=(const TZrCollect &) = delete;

    int Count() const { return int(items_.size()); }
    // The item in a slot; platform::ERangeError for an index outside 0..Count()-1.
    void *Items(int index) const;
    int Add(void *item);
    // Inserts before the index (Count() appends); platform::ERangeError outside 0..Count().
    void Insert(int index, void *item);
    // Removes the slot (the items behind it move down); platform::ERangeError when out of range.
    virtual void Delete(int index);
    virtual void Clear();

    using Test = std::function<bool(void *param, void *item)>;
    // The first item, from index 0 up, for which test(param, item) holds; null when none. An
    // exception inside sets ErrorText() and gives null.
    void *FirstThat(void *param, const Test &test);
    // Index of the first slot holding exactly this pointer, or -1. An exception inside sets
    // ErrorText() and gives -1.
    int GetNumAtPoint(const void *item);

    // Empty until FirstThat or GetNumAtPoint fails; never cleared by them. Code page 1251 bytes.
    const QByteArray &ErrorText() const { return errorText_; }

protected:
    void checkIndex(int index) const;
    QList<void *> items_;

private:
    QByteArray errorText_;
};
