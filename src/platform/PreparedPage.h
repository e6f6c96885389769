#pragma once
// The result of a report's layout (ReportEngine.h): pages of positioned items, as the renderer
// paints them.
#include "platform/ReportTemplate.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

namespace platform {

// One laid-out item: a copy of an object's look at an absolute place on the paper (millimetres).
struct PreparedItem
{
    ReportObject::Kind kind = ReportObject::Memo;
    QString name;
    QRectF rect;
    QString text;
    QByteArray rtf;
    QString fontFamily;
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    Qt::Alignment alignment;
    bool frame = false;
    double lineWidth = 0.2;
    QColor color;

    bool operator==(const PreparedItem &other) const = default;
};

struct PreparedPage
{
    QString templatePage;
    double paperWidth = 210, paperHeight = 297;
    QList<PreparedItem> items;

    bool operator==(const PreparedPage &other) const = default;
};

using PreparedPages = QList<PreparedPage>;

} // namespace platform
