#pragma once
// Pointer lists of the common library: a plain list that keeps its last error as text, a list
// that owns its objects, and a list of integers.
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

// A list that owns its objects: they are freed by FreeAt, FreeAll, Clear and the destructor.
// Descendants add their own fields (the goods panels of the editor, the report parameters).
// Objects that also have a Qt parent must be freed (FreeAll) before that parent is destroyed.
template<class T>
class TqvObjectCollect : public TZrCollect
{
public:
    ~TqvObjectCollect() override { FreeAll(); }

    T *At(int index) const { return static_cast<T *>(Items(index)); }
    int Add(T *object) { return TZrCollect::Add(object); }
    void Insert(int index, T *object) { TZrCollect::Insert(index, object); }

    // Frees the object in the slot (a null slot holds none) and removes the slot. The slot is
    // emptied before the object is freed, so its destructor never meets itself in the list.
    void FreeAt(int index)
    {
        T *object = At(index);
        items_[index] = nullptr;
        delete object;
        Delete(index);
    }
    // Frees every object, from the last to the first, and empties the list.
    void FreeAll()
    {
        while (Count() > 0)
            FreeAt(Count() - 1);
        TZrCollect::Clear();
    }
    void Clear() override { FreeAll(); }
};

// A list of 32-bit integers.
class TqvListNumeric : private TZrCollect
{
public:
    TqvListNumeric() = default;
    ~TqvListNumeric() override;

    using TZrCollect::Count;
    using TZrCollect::ErrorText;

    // Appends the value and returns its index.
    int Add(qint32 value);
    // Index of the first item holding the value, or -1.
    int IndexOf(qint32 value) const;
    // The value at an index; platform::ERangeError outside 0..Count()-1.
    qint32 Value(int index) const;
    void Delete(int index) override;
    void Clear() override;
};
