// Painting prepared report pages: millimetres become device units through the device's logical
// resolution, so the same pages paint alike on an image, a PDF and a printer.
#include "platform/ReportRenderer.h"
#include "platform/DocumentFont.h"
#include "platform/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace platform {

namespace {

struct Scale
{
    double x, y;
    QPointF point(QPointF mm) const { return {mm.x() * x, mm.y() * y}; }
    QRectF rect(const QRectF &mm) const { return {mm.x() * x, mm.y() * y, mm.width() * x, mm.height() * y}; }
};

QFont fontOf(const PreparedItem &item)
{
    // Rich text names Arial: it must print in the family of the memos beside it.
    useDocumentFontForArial();
    QFont font(item.fontFamily);
    font.setPointSizeF(item.fontSize);
    font.setBold(item.bold);
    font.setItalic(item.italic);
    return font;
}

// Breaks a piece of text wider than the width into pieces that fit, each but the last ending a
// line, after a hyphen or a slash where the piece has one ("1003-" "1004"); whole characters stay
// together (a surrogate pair, a base with its marks).
void appendBroken(QString &out, const QString &word, const QFontMetricsF &metrics, double width)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype pieceStart = 0, last = 0, afterMark = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        if (last > pieceStart && metrics.horizontalAdvance(word.mid(pieceStart, next - pieceStart)) > width) {
            const qsizetype cut = afterMark > pieceStart ? afterMark : last;
            out += word.mid(pieceStart, cut - pieceStart) + QLatin1Char('\n');
            pieceStart = cut;
        }
        const QChar c = word.at(next - 1);
        if (c == QLatin1Char('-') || c == QLatin1Char('/'))
            afterMark = next;
        last = next;
    }
    out += word.mid(pieceStart);
}

// The text with every unbreakable run wider than the width (device units) broken into pieces that
// fit. Runs end where the text may wrap (after a blank, after a hyphen, ...), as the painting
// wraps them; every other character stays as it is.
QString breakLongWords(const QString &text, const QFontMetricsF &metrics, double width)
{
    // A text that fits on one line has no run wider than the box.
    if (text.size() < 512 && metrics.horizontalAdvance(text) <= width)
        return text;
    QString out;
    out.reserve(text.size());
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype next = lines.toNextBoundary(); next > 0; next = lines.toNextBoundary()) {
        qsizetype end = next;
        while (end > start && text.at(end - 1).isSpace())
            --end;
        const QString run = text.mid(start, end - start);
        if (!run.isEmpty() && metrics.horizontalAdvance(run) > width)
            appendBroken(out, run, metrics, width);
        else
            out += run;
        out += text.mid(end, next - end);
        start = next;
    }
    out += text.mid(start);
    return out;
}

QFontMetricsF metricsAt(const PreparedItem &item, double dpi)
{
    // One device for every measurement (the layout measures each memo of each row).
    static QImage device(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    if (device.dotsPerMeterX() != dotsPerMeter) {
        device.setDotsPerMeterX(dotsPerMeter);
        device.setDotsPerMeterY(dotsPerMeter);
    }
    return QFontMetricsF(fontOf(item), &device);
}

PreparedItem fontItem(const ReportObject &memo)
{
    PreparedItem item;
    item.fontFamily = memo.fontFamily;
    item.fontSize = memo.fontSize;
    item.bold = memo.bold;
    item.italic = memo.italic;
    return item;
}

// Measured at the resolution PDFs are written at, with the flags the painting uses.
constexpr int kMeasureDpi = 300;

double measuredHeight(const ReportObject &memo, const QString &text)
{
    const QFontMetricsF metrics = metricsAt(fontItem(memo), kMeasureDpi);
    const double perMillimetre = kMeasureDpi / 25.4;
    const double width = memo.width * perMillimetre;
    const QRectF box(0, 0, width, 1e6);
    const QRectF used = metrics.boundingRect(box, int(memo.alignment & Qt::AlignHorizontal_Mask) | Qt::TextWordWrap,
                                             breakLongWords(text, metrics, width));
    return used.height() / perMillimetre;
}

void paintItem(QPainter &painter, const Scale &s, const PreparedItem &item)
{
    const QRectF r = s.rect(item.rect);
    QPen pen(item.color);
    pen.setWidthF(std::max(1.0, item.lineWidth * s.x));
    switch (item.kind) {
    case ReportObject::Line:
        painter.setPen(pen);
        painter.drawLine(r.topLeft(), r.bottomRight());
        break;
    case ReportObject::Shape:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        break;
    case ReportObject::Memo:
        painter.save();
        painter.setClipRect(r);
        painter.setPen(item.color);
        painter.setFont(fontOf(item));
        painter.drawText(r, int(item.alignment) | Qt::TextWordWrap,
                         breakLongWords(item.text, QFontMetricsF(painter.font(), painter.device()), r.width()));
        painter.restore();
        if (item.frame) {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
        break;
    case ReportObject::Rich: {
        QTextDocument document;
        // Lay the text out for the device it is painted on, so point sizes match the memos.
        document.documentLayout()->setPaintDevice(painter.device());
        document.setDefaultFont(fontOf(item));
        document.setDocumentMargin(0);
        rtfToDocument(item.rtf, document);
        document.setTextWidth(r.width());
        painter.save();
        painter.translate(r.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), r.size()));
        document.drawContents(&painter, QRectF(QPointF(0, 0), r.size()));
        painter.restore();
        break;
    }
    }
}

QPageLayout layoutOf(const PreparedPage &page)
{
    const bool landscape = page.paperWidth > page.paperHeight;
    const QSizeF size = landscape ? QSizeF(page.paperHeight, page.paperWidth) : QSizeF(page.paperWidth, page.paperHeight);
    return QPageLayout(QPageSize(size, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

} // namespace

double memoTextHeight(const ReportObject &memo, const QString &text)
{
    // A printer's fonts may set a little wider, hence the spare half millimetre.
    return measuredHeight(memo, text) + 0.5;
}

qsizetype memoTextFitting(const ReportObject &memo, const QString &text, double height)
{
    if (memoTextHeight(memo, text) <= height)
        return text.size();
    // The longest start that fits; the measured height grows with the text.
    qsizetype fits = 0, tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        (memoTextHeight(memo, text.left(middle)) <= height ? fits : tooLong) = middle;
    }
    // Cut after the last blank of that start, unless the word there fills the whole line.
    qsizetype cut = fits;
    if (cut > 0 && cut < text.size() && !text.at(cut).isSpace() && !text.at(cut - 1).isSpace()) {
        qsizetype blank = cut;
        while (blank > 0 && !text.at(blank - 1).isSpace())
            --blank;
        if (blank > 0)
            cut = blank;
    }
    while (cut < text.size() && text.at(cut).isSpace())
        ++cut;
    return cut;
}

QString memoTextAsPainted(const PreparedItem &item, double dpi)
{
    return breakLongWords(item.text, metricsAt(item, dpi), item.rect.width() * dpi / 25.4);
}

void renderPage(QPainter &painter, const PreparedPage &page)
{
    QPaintDevice *device = painter.device();
    const Scale s{device->logicalDpiX() / 25.4, device->logicalDpiY() / 25.4};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const PreparedItem &item : page.items)
        paintItem(painter, s, item);
    painter.restore();
}

QImage renderPageImage(const PreparedPage &page, int dpi)
{
    dpi = std::clamp(dpi, 10, 600);
    const int width = std::max(1, qRound(page.paperWidth * dpi / 25.4));
    const int height = std::max(1, qRound(page.paperHeight * dpi / 25.4));
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw EReportError(QStringLiteral("Страница отчёта слишком велика для изображения"));
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderPage(painter, page);
    return image;
}

void renderPages(QPagedPaintDevice &device, const PreparedPages &pages, const QList<int> &pageNumbers)
{
    QList<int> numbers = pageNumbers;
    if (numbers.isEmpty())
        for (int i = 1; i <= pages.size(); ++i)
            numbers.append(i);
    numbers.removeIf([&](int n) { return n < 1 || n > pages.size(); });
    if (numbers.isEmpty())
        return;
    device.setPageLayout(layoutOf(pages.at(numbers.first() - 1)));
    QPainter painter;
    if (!painter.begin(&device))
        throw EReportError(QStringLiteral("Не удалось начать вывод отчёта"));
    bool first = true;
    for (int n : numbers) {
        const PreparedPage &page = pages.at(n - 1);
        if (!first) {
            // A printer refuses a new layout once printing has begun; pages of the same paper
            // need none.
            const QPageLayout layout = layoutOf(page);
            if (!device.pageLayout().isEquivalentTo(layout))
                device.setPageLayout(layout);
            device.newPage();
        }
        first = false;
        renderPage(painter, page);
    }
    painter.end();
}

QByteArray pdfBytes(const PreparedPages &pages)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Pelmaro"));
        if (pages.isEmpty()) {
            // A PDF needs at least one page: an empty sheet.
            QPainter painter(&writer);
        } else {
            renderPages(writer, pages);
        }
    }
    return bytes;
}

void writePdf(const PreparedPages &pages, const QString &path)
{
    const QByteArray bytes = pdfBytes(pages);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EReportError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

} // namespace platform
