#pragma once
// The report engine: a template (pages of bands and objects, positions in millimetres) kept as XML,
// a deterministic layout step that turns it into pages of positioned items, and a renderer that
// paints those pages onto any QPainter device (QImage, PDF writer, printer).
//
// A template holds data only. Its events name C++ handlers that the program registered with the
// report; nothing in a template is ever run, and a template naming a handler that is not
// registered fails to prepare. Memo texts may refer to dataset fields as [Dataset."Field"]; that is
// a plain substitution, not an expression.
#include "platform/DocumentFont.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QImage;
class QPagedPaintDevice;
class QPainter;

namespace platform {

PELMARO_EXCEPTION(EReportError, Exception);

// Limits a loaded template must keep; anything beyond them is a damaged template.
inline constexpr double kReportMaxMillimetres = 5000.0;
inline constexpr int kReportMaxObjects = 20000;
inline constexpr int kReportMaxPreparedPages = 2000;

class Report;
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

// A row source offered to templates under a dataset name.
class ReportDataSet
{
public:
    virtual ~ReportDataSet() = default;
    virtual int rowCount() = 0;
    // The field's value in that row; an invalid QVariant for an unknown field.
    virtual QVariant value(int row, const QString &field) = 0;
    // The text of a value as a memo shows it: fractional numbers with the decimal comma the
    // views show, rich text (an RTF blob) as its plain text, everything else as its own text.
    virtual QString text(int row, const QString &field);
};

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
    const PreparedPages &preparedPages() const { return prepared_; }
    int preparedPageCount() const { return int(prepared_.size()); }

private:
    friend class ReportLayout;
    QHash<QString, ReportDataSet *> dataSets_;
    QHash<QString, ReportHandler> handlers_;
    PreparedPages prepared_;
    bool newPageRequested_ = false;
    bool preparing_ = false;
    quint64 preparations_ = 0;
};

// The height in millimetres a memo's text takes when painted wrapped in the memo's width.
double memoTextHeight(const ReportObject &memo, const QString &text);

// ---- rendering of prepared pages
// Paints one page with the paper's top-left corner at the painter's origin; the device's logical
// resolution turns millimetres into device units.
void renderPage(QPainter &painter, const PreparedPage &page);
// The page as an image at that resolution (white paper).
QImage renderPageImage(const PreparedPage &page, int dpi = 150);
// Paints the pages (1-based numbers; empty: all) onto a paged device such as a QPrinter or a
// QPdfWriter, one device page each, each page's paper size set on the device. The device's
// margins are set to 0 (positions already hold them).
void renderPages(QPagedPaintDevice &device, const PreparedPages &pages, const QList<int> &pageNumbers = {});
// Writes the pages as a PDF file (through a temporary file renamed into place). Raises
// EReportError when the file cannot be written.
void writePdf(const PreparedPages &pages, const QString &path);
QByteArray pdfBytes(const PreparedPages &pages);

} // namespace platform
