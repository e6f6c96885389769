/*
 * Remembers where a page's objects stand and writes those positions back, looking each object up
 * again by name. savePositions must run first; it replaces the earlier snapshot and keeps a bare
 * pointer, so the page must outlive its use here.
 */
#include "platform/ReportPositions.h"

namespace platform {

void ReportPositions::savePositions(const ReportPage &page)
{
    page_ = &page;
    elements_.clear();
    for (const ReportObject *o : page.allObjects())
        elements_.append(Element{o->name, o->top, o->left});
}

ReportObject &ReportPositions::objectOf(const QString &name) const
{
    if (!page_)
        throw EReportError(QStringLiteral("Позиции объектов отчёта не запомнены"));
    ReportObject *o = page_->findObject(name);
    if (!o)
        throw EReportError(QStringLiteral("В шаблоне отчёта нет объекта %1").arg(name));
    return *o;
}

void ReportPositions::restorePositions() const
{
    if (!page_)
        throw EReportError(QStringLiteral("Позиции объектов отчёта не запомнены"));
    for (const Element &e : elements_) {
        ReportObject &o = objectOf(e.name);
        o.top = e.top;
        o.left = e.left;
    }
}

void ReportPositions::shiftLeft(double scale, double millimetres) const
{
    // Shifts add up until restorePositions runs. With nothing saved the list is empty and the call
    // does nothing.
    for (const Element &e : elements_)
        objectOf(e.name).left += millimetres * scale;
}

} // namespace platform
