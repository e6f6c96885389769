#pragma once
// The carnet printed as the user prints it from the print view, for the print tests: an issued
// carnet with its goods rows, the cover and the vouchers printed into a PDF file, and readers of
// the laid-out pages (items by name, goods rows, sums, fonts).
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "editing/CommonReport.h"
#include "editing/FormPrint.h"
#include "globals/DayNumbers.h"
#include "platform/NumberText.h"
#include "platform/RtfWriter.h"
#include "platform/WideBytes.h"

#include "support/CarnetFixture.h"
#include "support/ReportDisplayList.h"

#include <QDebug>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

// The description of goods row i: "Goods i", or the text a function gives for it.
using Describe = QString (*)(int i);

struct PrintFixture : CarnetFixture
{
    explicit PrintFixture(int status = 7, int goods = 3, Describe describe = nullptr)
    {
        loadAll();
        if (Session().NeedTerminate || !DM->ASQLite3DBd.isConnected())
            qFatal("PrintFixture: the database did not open");
        CurrentUser().name = QStringLiteral("Иванов");
        for (const char *name : {"GreenFull.fr3", "AnotherFull.fr3"}) {
            const QString file = QLatin1String(name);
            QFile::remove(dataFile(file));
            if (!QFile::copy(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/") + file, dataFile(file)))
                qFatal("PrintFixture: no template");
        }
        insertCarnet({{QStringLiteral("id"), 1},
                      {QStringLiteral("GNumber"), 7},
                      {QStringLiteral("STATUS"), status},
                      {QStringLiteral("rFullNum"), QStringLiteral("RU/123/24/0007")},
                      {QStringLiteral("Money"), QStringLiteral("RUB")},
                      {QStringLiteral("SumMoneyText"), QStringLiteral("Шесть рублей")},
                      {QStringLiteral("xoqName"), platform::toWideBytes(QStringLiteral("Торговая палата"))},
                      {QStringLiteral("xoqCity"), QStringLiteral("Москва")},
                      {QStringLiteral("GEndDate"), qlonglong(DateToDayNumber(QDate(2025, 3, 9)))},
                      {QStringLiteral("IStartDate"), qlonglong(DateToDayNumber(QDate(2024, 3, 10)))},
                      {QStringLiteral("CountCountryOutput"), 2},
                      {QStringLiteral("CountCountryInput"), 1},
                      {QStringLiteral("CountCountryTransit"), 3},
                      {QStringLiteral("rcMasterHolder"), QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs18 Holder\\par}")}});
        for (int i = 1; i <= goods; ++i)
            insertGoods(1, {{QStringLiteral("Intf1Num"), i},
                            {QStringLiteral("f1Num"), QString::number(i)},
                            {QStringLiteral("rcf2Goods"),
                             describe ? platform::plainTextToRtf(describe(i), QStringLiteral("Arial"), 9)
                                      : QByteArray("{\\rtf1 Goods ") + QByteArray::number(i) + "\\par}"},
                            {QStringLiteral("f3Count"), i},
                            {QStringLiteral("f4Weight"), 2.05},
                            {QStringLiteral("f5Value"), 10.35},
                            {QStringLiteral("f6Country"), QStringLiteral("RU")}});
        DM->carnetList.carnets().open();
        DM->carnetList.carnets().first();
        DM->frxReportCarnet.printerName = QStringLiteral("Default");
        dialogs.clear();
        events.clear();
        SetHelpLine(QString());
    }


    // The next print dialog writes a PDF file instead of printing.
    void printTo(const QString &path)
    {
        dialogs.answerDialog([path](QDialog *dialog) {
            auto *print = qobject_cast<QPrintDialog *>(dialog);
            if (!print)
                return int(QDialog::Rejected);
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(path);
            return int(QDialog::Accepted);
        });
    }
};

// The first item of that name on the page.
inline const platform::PreparedItem *itemOf(const platform::PreparedPage &page, const QString &name)
{
    for (const platform::PreparedItem &item : page.items)
        if (item.name == name)
            return &item;
    return nullptr;
}

inline int pdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF-") || !bytes.trimmed().endsWith("%%EOF"))
        return -1;
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?!s))"));
    int n = 0;
    auto it = page.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

inline QStringList itemTexts(const platform::PreparedPage &page, const QString &name)
{
    QStringList texts;
    for (const platform::PreparedItem &item : page.items)
        if (item.name == name)
            texts << item.text;
    return texts;
}

// Prints the issued carnet's cover from the view as the user does (document kind "Обложка", the
// print kind, all pages) into a PDF file; the prepared pages, after checking that the PDF has as
// many pages.
inline platform::PreparedPages printCover(PrintFixture &f, TfPrint &view, bool onBlank, int docTypeIndex = 0)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("cover.pdf"));
    view.cbDocType->setCurrentIndex(docTypeIndex);
    view.cbDocTypeChange();
    onBlank ? view.ButtonCarnet->click() : view.ButtonCopy->click();
    view.ButtonPrintAllPages->click();
    f.printTo(pdf);
    view.ButtonPrint->click();
    if (HelpLineText() != QStringLiteral("Задание успешно добавлено в очередь принтера"))
        qWarning() << "print failed:" << HelpLineText();
    const platform::PreparedPages pages = DM->frxReportCarnet.preparedPages();
    // The report functions swallow and log a template object they miss.
    if (!f.errors(QString()).isEmpty()) {
        qWarning() << "errors while printing:" << f.errors(QString()).first().strings;
        return {};
    }
    if (pdfPageCount(pdf) != pages.size())
        qWarning() << "the PDF has" << pdfPageCount(pdf) << "pages, the report" << pages.size();
    return pdfPageCount(pdf) == pages.size() ? pages : platform::PreparedPages();
}

// An issued carnet with that many goods rows and the print view shown on it, all offsets 0.
struct CoverPrint : PrintFixture
{
    explicit CoverPrint(int goods, Describe describe = nullptr) : PrintFixture(7, goods, describe)
    {
        view.PrintCarnet(1);
        view.show();
        for (QLineEdit *field : view.OffsetFields)
            field->setText(QStringLiteral("0"));
    }
    platform::PreparedPages print(bool onBlank) { return printCover(*this, view, onBlank); }
    // A voucher (document kind list index 1 to 5); vouchers always print onto the blank.
    platform::PreparedPages printVoucher(int docTypeIndex) { return printCover(*this, view, true, docTypeIndex); }
    TfPrint view{DM->Services()};
};

// Where the page has ink (darker than light grey) outside every box of the given items, at 50 dots
// per inch with a pixel of tolerance for smoothing; empty when there is none.
inline QString inkOutside(const platform::PreparedPage &page, const QList<QRectF> &boxes)
{
    const QImage image = platform::renderPageImage(page, 50);
    const double perMm = 50 / 25.4;
    QList<QRect> allowed;
    for (const QRectF &box : boxes)
        allowed << QRectF(box.x() * perMm, box.y() * perMm, box.width() * perMm, box.height() * perMm).toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 192
                && std::none_of(allowed.begin(), allowed.end(), [x, y](const QRect &r) { return r.contains(x, y); }))
                return QStringLiteral("ink at %1,%2 mm").arg(x / perMm, 0, 'f', 1).arg(y / perMm, 0, 'f', 1);
    return {};
}

// A description that takes (i % 6) + 1 lines of the goods box: whole words, the last one numbered.
inline QString tallDescription(int i)
{
    static const QStringList words = QStringLiteral("Видеокамера цифровая профессиональная со штативом, двумя "
                                                    "аккумуляторами, зарядным устройством, картами памяти и кейсом;")
                                         .split(QLatin1Char(' '));
    const int lines = i % 6 + 1;
    QString text;
    for (int w = 0; text.size() < lines * 44 - 30; ++w)
        text += words.at(w % words.size()) + QLatin1Char(' ');
    return text + QStringLiteral("№%1").arg(i);
}

// The item's font measured at a printer's resolution (the layout step measures at another).
struct PrinterMetrics
{
    static constexpr double kDpi = 1200;
    static constexpr double kPerMm = kDpi / 25.4;

    explicit PrinterMetrics(const platform::PreparedItem &item) : device(1, 1, QImage::Format_RGB32)
    {
        device.setDotsPerMeterX(qRound(kDpi / 0.0254));
        device.setDotsPerMeterY(qRound(kDpi / 0.0254));
        QFont font(item.fontFamily);
        font.setPointSizeF(item.fontSize);
        font.setBold(item.bold);
        metrics.emplace(font, &device);
    }
    // Millimetres the text needs wrapped in that width.
    double height(const QString &text, double width) const
    {
        return metrics->boundingRect(QRectF(0, 0, width * kPerMm, 1e7), Qt::TextWordWrap, text).height() / kPerMm;
    }
    double lineHeight() const { return metrics->lineSpacing() / kPerMm; }

    QImage device;
    std::optional<QFontMetricsF> metrics;
};

inline double neededHeight(const platform::PreparedItem &item)
{
    return PrinterMetrics(item).height(item.text, item.rect.width());
}

inline double lineHeight(const platform::PreparedItem &item)
{
    return PrinterMetrics(item).lineHeight();
}

// The goods rows of a page, each its memos in template order.
inline QList<QList<const platform::PreparedItem *>> goodsRows(const platform::PreparedPage &page)
{
    QList<QList<const platform::PreparedItem *>> rows;
    static const QRegularExpression goods(QStringLiteral("^DataMemo[1-6]$"));
    for (const platform::PreparedItem &item : page.items) {
        if (!goods.match(item.name).hasMatch())
            continue;
        if (item.name == QLatin1String("DataMemo1"))
            rows.append(QList<const platform::PreparedItem *>());
        if (!rows.isEmpty())
            rows.last().append(&item);
    }
    return rows;
}

inline double numberOf(const QString &text)
{
    return platform::parseDecimal(text.isEmpty() ? QStringLiteral("0") : text).value_or(-1e9);
}

// The font names a PDF embeds.
inline QStringList pdfFonts(const QByteArray &pdf)
{
    static const QRegularExpression font(QStringLiteral(R"(/BaseFont\s*/(?:[A-Z]{6}\+)?([A-Za-z0-9-]+))"));
    QStringList names;
    auto it = font.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext())
        names << it.next().captured(1);
    names.removeDuplicates();
    return names;
}

// Empty when the pages agree with the kept display list of that name.
inline QString keptListDiff(const QString &name, const platform::PreparedPages &pages)
{
    return compareWithKeptDisplayList(name, reportDisplayList(pages));
}

