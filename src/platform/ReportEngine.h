#pragma once
// The report engine: a template (pages of bands and objects, positions in millimetres) kept as XML,
// a deterministic layout step that turns it into pages of positioned items, and a renderer that
// paints those pages onto any QPainter device (QImage, PDF writer, printer).
//
// A template holds data only. Its events name C++ handlers that the program registered with the
// report; nothing in a template is ever run, and a template naming a handler that is not
// registered fails to prepare. Memo texts may refer to dataset fields as [Dataset."Field"]; that is
// a plain substitution, not an expression.
#include "platform/PreparedPage.h"
#include "platform/ReportDataSet.h"
#include "platform/ReportPositions.h"
#include "platform/ReportRenderer.h"
#include "platform/ReportTemplate.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Report;

// What a handler is told about the place it is called from.
struct ReportEvent
{
    Report &report;
    ReportPage *page = nullptr;     // null for the start event
    ReportBand *band = nullptr;     // null for page objects and the start event
    ReportObject *object = nullptr; // the object of an object event
    int pageNumber = 0;             // 1-based number of the prepared page being filled
    int row = -1;                   // MasterData row, -1 elsewhere
};

using ReportHandler = std::function<void(ReportEvent &event)>;

class Report
{
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    // ---- template
    // Replaces the template. Raises EReportError with a clear text on a damaged template; the
    // report is then empty.
    void loadFromXml(const QByteArray &xml);
    void loadFromFile(const QString &path);
    QByteArray saveToXml() const;
    void clear();

    QString onStart;  // handler run at the start of every preparation
    std::vector<std::unique_ptr<ReportPage>> pages;

    ReportPage *findPage(const QString &pageName) const;
    // Searches every page; null when absent.
    ReportObject *findObject(const QString &objectName) const;
    // As findObject, but a missing object raises EReportError (a fault of the template).
    ReportObject &object(const QString &objectName) const;

    // ---- program side
    void setDataSet(const QString &name, ReportDataSet *dataSet); // not owned; null removes
    ReportDataSet *dataSet(const QString &name) const;
    void registerHandler(const QString &name, ReportHandler handler);
    // Printer named for the report ("Default": the system's default).
    QString printerName = QStringLiteral("Default");
    // Whether the preview window offers its print button.
    bool allowPrintInPreview = true;
    // The position list of whoever prepares the report (not owned), for its handlers.
    ReportPositions *positions = nullptr;

    // ---- preparation
    // Lays the template out into pages (replacing the previous result). Handlers run at their
    // events and may change the template's objects, bands and pages as they go. Raises
    // EReportError on an unregistered handler, a missing dataset or a runaway layout.
    void prepare();
    // Asked by a handler: the rest of the current band goes onto a new page.
    void newPage();
    // True while prepare() runs; the number counts the preparations of this report, so handlers
    // can keep what they read for the rest of one preparation.
    bool isPreparing() const { return preparing_; }
    quint64 preparationNumber() const { return preparations_; }
    // While a page footer's handlers run: true when the page was closed because its bands go on
    // on the next page (a band did not fit, or a handler asked for a new page), false when the
    // footer closes the page's bands or nothing is being prepared.
    bool pageGoesOn() const { return pageGoesOn_; }
    const PreparedPages &preparedPages() const { return prepared_; }
    int preparedPageCount() const { return int(prepared_.size()); }

private:
    friend class ReportLayout;
    QHash<QString, ReportDataSet *> dataSets_;
    QHash<QString, ReportHandler> handlers_;
    PreparedPages prepared_;
    bool newPageRequested_ = false;
    bool pageGoesOn_ = false;
    bool preparing_ = false;
    quint64 preparations_ = 0;
};

} // namespace platform
