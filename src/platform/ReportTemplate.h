#pragma once
// A report's template (ReportEngine.h): pages of bands and objects, positions in millimetres.
#include "platform/DocumentFont.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

PELMARO_EXCEPTION(EReportError, Exception);

// Limits a loaded template must keep; anything beyond them is a damaged template.
inline constexpr double kReportMaxMillimetres = 5000.0;
inline constexpr int kReportMaxObjects = 20000;
inline constexpr int kReportMaxPreparedPages = 2000;

class ReportBand;
class ReportPage;

// One object of a page or a band. Positions are relative to its container, in millimetres.
class ReportObject
{
public:
    enum Kind { Memo, Rich, Line, Shape };

    Kind kind = Memo;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    QString text;          // Memo: the text ([Dataset."Field"] substituted at layout)
    QByteArray rtf;        // Rich: RTF (or plain code page 1251 text)
    QString fontFamily = kDocumentFontFamily;
    double fontSize = 10;  // points
    bool bold = false;
    bool italic = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool frame = false;    // Memo: a thin frame around it
    double lineWidth = 0.2; // Line and Shape, millimetres
    QColor color = Qt::black;
    QString onBeforePrint; // name of a registered handler run before the object is laid out

    double bottom() const { return top + height; }
};

class ReportBand
{
public:
    enum Kind { PageHeader, MasterData, PageFooter };

    Kind kind = MasterData;
    QString name;
    double height = 0;     // millimetres
    bool visible = true;
    // MasterData: the band grows so that its memos' texts fit; all its memos grow with it.
    bool canGrow = false;
    QString dataSet;       // MasterData: one band per row of this dataset (none: printed once)
    QString onBeforePrint; // handler run before each print of the band
    std::vector<std::unique_ptr<ReportObject>> objects;

    ReportObject *findObject(const QString &objectName) const;
};

class ReportPage
{
public:
    QString name;
    double paperWidth = 210, paperHeight = 297; // millimetres
    double leftMargin = 0, topMargin = 0, rightMargin = 0, bottomMargin = 0;
    // Height the bands may fill before a new page starts; 0: the paper between the margins.
    double engineHeight = 0;
    bool visible = true;
    std::vector<std::unique_ptr<ReportObject>> objects; // placed on the page itself
    std::vector<std::unique_ptr<ReportBand>> bands;

    ReportObject *findObject(const QString &objectName) const; // page objects and band objects
    ReportBand *findBand(const QString &bandName) const;
    // Every object of the page, band objects included, in template order.
    QList<ReportObject *> allObjects() const;
    double usableHeight() const;
};

} // namespace platform
