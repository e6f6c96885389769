#pragma once
#include "globals/PointerList.h"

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
