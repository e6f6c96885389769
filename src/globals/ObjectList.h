#pragma once
#include "globals/PointerList.h"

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
