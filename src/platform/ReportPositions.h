#pragma once
#include "platform/ReportTemplate.h"

#include <QList>
#include <QString>

namespace platform {

// The template positions of a page's objects, remembered so that handlers can put objects back
// before they move them again for the next page.
class ReportPositions
{
public:
    struct Element
    {
        QString name;
        double top = 0;
        double left = 0;
    };

    // Remembers the page and one element per object of it (band objects included).
    void savePositions(const ReportPage &page);
    // Puts every remembered object back (top, then left); raises EReportError without a page or
    // when an object is gone.
    void restorePositions() const;
    // Adds millimetres x scale to the left of every remembered object as it is now.
    void shiftLeft(double scale, double millimetres) const;
    const QList<Element> &elements() const { return elements_; }
    const ReportPage *page() const { return page_; }

private:
    ReportObject &objectOf(const QString &name) const;
    const ReportPage *page_ = nullptr;
    QList<Element> elements_;
};

} // namespace platform
