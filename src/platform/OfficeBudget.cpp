/*
 * Counts down what one import may still unpack and build: unpack leaves a refusal to its caller,
 * while keep raises the error itself.
 */
#include "platform/OfficeBudget.h"

namespace platform {

bool OfficeBudget::unpack(qint64 bytes)
{
    // Comparing before subtracting keeps the remainder from dropping below zero; a request for
    // exactly the remainder passes.
    if (bytes > unpacked_)
        return false;
    unpacked_ -= bytes;
    return true;
}

void OfficeBudget::keep(qint64 characters, qint64 items)
{
    if (!built_.take(characters, items))
        tooLarge(false);
}

void OfficeBudget::tooLarge(bool unpacked) const
{
    if (unpacked)
        throw EOfficePackageError(sizeLimit::tooLargeText(what_, unpackLimit_));
    throw EOfficePackageError(built_.message());
}

} // namespace platform
