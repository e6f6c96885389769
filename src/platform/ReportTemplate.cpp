/*
 * Finds objects and bands of a report template by name, and works out the height bands may fill.
 * Searches are linear and the first match wins, a page's own objects before those of its bands; no
 * match gives null. The pointers handed out stay owned by the page or band.
 */
#include "platform/ReportTemplate.h"

#include <algorithm>

namespace platform {

ReportObject *ReportBand::findObject(const QString &objectName) const
{
    for (const auto &o : objects)
        if (o->name == objectName)
            return o.get();
    return nullptr;
}

ReportObject *ReportPage::findObject(const QString &objectName) const
{
    for (const auto &o : objects)
        if (o->name == objectName)
            return o.get();
    for (const auto &b : bands)
        if (ReportObject *o = b->findObject(objectName))
            return o;
    return nullptr;
}

ReportBand *ReportPage::findBand(const QString &bandName) const
{
    for (const auto &b : bands)
        if (b->name == bandName)
            return b.get();
    return nullptr;
}

QList<ReportObject *> ReportPage::allObjects() const
{
    QList<ReportObject *> all;
    for (const auto &o : objects)
        all.append(o.get());
    for (const auto &b : bands)
        for (const auto &o : b->objects)
            all.append(o.get());
    return all;
}

double ReportPage::usableHeight() const
{
    if (engineHeight > 0)
        return engineHeight;
    // Margins larger than the paper give 0, not a negative height; 297 with margins of 10 and 15
    // gives 272.
    return std::max(0.0, paperHeight - topMargin - bottomMargin);
}

} // namespace platform
