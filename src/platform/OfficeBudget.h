#pragma once
// What one import of a Word or Excel package (OfficePackage.h) may unpack and build.
#include "platform/BuildBudget.h"
#include "platform/Exception.h"
#include "platform/FileLimits.h"

#include <QString>

namespace platform {

// A package that cannot be read, or an import past one of its bounds; the message is for the user.
PELMARO_EXCEPTION(EOfficePackageError, Exception);

namespace officeLimit {
// Bytes one import may unpack from all the members it reads together. A goods table of 20 000
// rows as Word writes it is about 40 MB of XML.
inline constexpr qint64 kUnpacked = 128 * sizeLimit::kMiB;
} // namespace officeLimit

// The running totals of one import, shared by every member it reads.
class OfficeBudget
{
public:
    explicit OfficeBudget(QString what, qint64 unpacked = officeLimit::kUnpacked, qint64 built = buildLimit::kOffice)
        : what_(std::move(what)), unpackLimit_(unpacked), unpacked_(unpacked), built_(what_, built)
    {}

    // False when the bytes go past what may be unpacked (nothing is charged then).
    bool unpack(qint64 bytes);
    // Charges kept text and kept items (cells, rows); raises EOfficePackageError past the bound.
    void keep(qint64 characters, qint64 items = 0);
    // Raises the error for a member past what may be unpacked, or for too much built.
    [[noreturn]] void tooLarge(bool unpacked = true) const;
    qint64 unpackLimit() const { return unpackLimit_; }

private:
    QString what_;
    qint64 unpackLimit_;
    qint64 unpacked_;
    BuildBudget built_;
};

} // namespace platform
