#pragma once
#include "platform/OfficePackage.h"

#include <QString>
#include <QXmlStreamReader>

namespace platform {

// A namespace-aware XML reader over a member that refuses nesting deeper than kMaxXmlDepth.
// next() raises EOfficePackageError with the member's failure, the budget's message or the
// parser's error and its line; it returns false at the end of the document.
class OfficeXmlReader
{
public:
    OfficeXmlReader(OfficePackage::Member &member, QString part, QString what, OfficeBudget &budget);
    bool next();
    QXmlStreamReader &xml() { return reader_; }
    int depth() const { return depth_; }
    // Skips the rest of the current element (its end tag included).
    void skipElement();

private:
    [[noreturn]] void raise();

    OfficePackage::Member &member_;
    QString part_;
    QString what_;
    OfficeBudget &budget_;
    QXmlStreamReader reader_;
    int depth_ = 0;
};

} // namespace platform
