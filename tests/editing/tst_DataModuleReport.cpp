// The data module's green cover: the face filled from the current carnet, blank printing, the
// preview and a missing template. The shipped cover template calls the report functions, so the
// data module's report knows them here as in the program.
#include "carnet/CommonCarnet.h"
#include "carnet/CoverReport.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/ReportDataSets.h"
#include "carnet/ReportPreview.h"
#include "carnet/HelpLine.h"
#include "editing/CommonReport.h"

#include "globals/DayNumbers.h"
#include "platform/ReportEngine.h"
#include "platform/WideBytes.h"

#include "support/CarnetFixture.h"

#include <QAction>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>

namespace {

// RTF with code page escapes. The face test compares it byte for byte, so it must reach the report
// without being converted or rewritten.
const QByteArray kHolderRtf = "{\\rtf1\\ansi\\ansicpg1251 \\'ce\\'ce\\'ce \\'c2\\'e5\\'ea\\'f2\\'ee\\'f0\\par}";

// Sets up one carnet with its goods and a fresh copy of the shipped template. The order counts:
// the data module must be loaded before its report gets the functions, and the carnet must be
// inserted before the list is opened on it.
struct CoverFixture : CarnetFixture
{
    explicit CoverFixture(int goods = 3)
    {
        loadAll();
        // A QVERIFY would merely leave the constructor and let the test run on without a database,
        // so the whole run is stopped instead.
        if (Session().NeedTerminate || !DM->ASQLite3DBd.isConnected())
            qFatal("CoverFixture: the database did not open");
        CurrentUser().name = QStringLiteral("Иванов");
        // As the cover preview does: its own print context.
        RegisterReportFunctions(DM->frxReportCarnet, std::make_shared<TPrintContext>());
        // PELMARO_SOURCE_DIR must name the source tree; when it is unset the path starts at /data
        // and the copy fails. QFile::copy does not overwrite, so the old file is removed first.
        const QString source = qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/GreenFull.fr3");
        QFile::remove(dataFile(QStringLiteral("GreenFull.fr3")));
        if (!QFile::copy(source, dataFile(QStringLiteral("GreenFull.fr3"))))
            qFatal("CoverFixture: no template");
        // Not every column is filled. The one behind Rich4 stays NULL, which lets the face test
        // check that a NULL gives empty rich text.
        insertCarnet({{QStringLiteral("id"), 1},
                      {QStringLiteral("GNumber"), 7},
                      {QStringLiteral("rFullNum"), QStringLiteral("RU/123/24/0007")},
                      {QStringLiteral("xoqName"), platform::toWideBytes(QStringLiteral("Торговая палата"))},
                      {QStringLiteral("xoqCity"), QStringLiteral("Москва")},
                      {QStringLiteral("GEndDate"), qlonglong(DateToDayNumber(QDate(2025, 3, 9)))},
                      {QStringLiteral("IStartDate"), qlonglong(DateToDayNumber(QDate(2024, 3, 10)))},
                      {QStringLiteral("rcMasterHolder"), kHolderRtf},
                      {QStringLiteral("rcMasterAddress"), QByteArray("{\\rtf1 Address\\par}")},
                      {QStringLiteral("rcRepresentativeName"), QByteArray("{\\rtf1 Agent\\par}")}});
        // Goods are numbered from 1 and their texts carry the number, so a test can check both
        // their presence and their order; a count of 0 inserts none.
        for (int i = 1; i <= goods; ++i)
            insertGoods(1, {{QStringLiteral("Intf1Num"), i},
                            {QStringLiteral("f1Num"), QString::number(i)},
                            {QStringLiteral("rcf2Goods"), QByteArray("{\\rtf1 Goods ") + QByteArray::number(i) + "\\par}"},
                            {QStringLiteral("f3Count"), i}});
        DM->carnetList.carnets().open();
        DM->carnetList.carnets().first();
        // Whatever the setup logged, asked or showed is dropped, so the tests can count exact
        // numbers of errors and dialogs.
        dialogs.clear();
        events.clear();
        SetHelpLine(QString());
    }
};

QString text(const char *name)
{
    return DM->frxReportCarnet.object(QLatin1String(name)).text;
}

} // namespace

class tst_DataModuleReport : public QObject
{
    Q_OBJECT

private slots:
    void faceFilledFromTheCarnet()
    {
        CoverFixture f;
        platform::Report &report = DM->frxReportCarnet;
        report.loadFromFile(f.dataFile(QStringLiteral("GreenFull.fr3")));
        SetDateFaceGreen(DM->frxReportCarnet, *DM->carnets.load(1), false);
        QVERIFY(f.errors(QStringLiteral("SetDateFaceGreen")).isEmpty());
        // The stored number is RU/123/24/0007; the letters in front of the first slash are not
        // printed.
        QCOMPARE(text("d1"), QStringLiteral("/123/24/0007"));
        QCOMPARE(text("d2"), QStringLiteral("Торговая палата"));
        // The date is spread over three objects in the order year, month, day. Joined, they give
        // 20250309, so the zeros in front of the month and day must be kept.
        QCOMPARE(text("d3") + text("d4") + text("d5"), QStringLiteral("20250309"));
        QCOMPARE(text("d6"), QStringLiteral("Москва"));
        QCOMPARE(text("d7") + text("d8") + text("d9"), QStringLiteral("20240310"));
        QCOMPARE(report.object(QStringLiteral("Rich1")).rtf, kHolderRtf);
        QCOMPARE(report.object(QStringLiteral("Rich3")).rtf, QByteArray("{\\rtf1 Agent\\par}"));
        QVERIFY(report.object(QStringLiteral("Rich4")).rtf.isEmpty()); // NULL column
        // A plain-paper copy keeps the captions of the cover.
        for (const platform::ReportObject *o : report.findPage(QStringLiteral("Page1"))->allObjects())
            QVERIFY2(o->visible, qPrintable(o->name));
    }

    void onFormHidesAllButTheData()
    {
        CoverFixture f;
        platform::Report &report = DM->frxReportCarnet;
        report.loadFromFile(f.dataFile(QStringLiteral("GreenFull.fr3")));
        // Taken before the call and compared afterwards, because the template itself may hide
        // objects on the back.
        QList<bool> backVisible;
        for (const platform::ReportObject *o : report.findPage(QStringLiteral("Page2"))->allObjects())
            backVisible << o->visible;
        SetDateFaceGreen(DM->frxReportCarnet, *DM->carnets.load(1), true);
        int data = 0, hidden = 0;
        for (const platform::ReportObject *o : report.findPage(QStringLiteral("Page1"))->allObjects()) {
            const bool isData = o->name.startsWith(QLatin1Char('d')) || o->name.startsWith(QLatin1String("Rich"));
            QCOMPARE(o->visible, isData);
            isData ? ++data : ++hidden;
        }
        // The exact count keeps the loop from passing on a page where the name test matches
        // nothing, and the check on hidden does the same for the other half.
        QCOMPARE(data, 13);
        QVERIFY(hidden > 0);
        // The back is not touched.
        QList<bool> backAfter;
        for (const platform::ReportObject *o : report.findPage(QStringLiteral("Page2"))->allObjects())
            backAfter << o->visible;
        QCOMPARE(backAfter, backVisible);
        // Only the data reaches the prepared face.
        std::optional<CarnetReportData> carnet = CarnetReportData::load(DM->carnets, 1);
        // The report reads its rows from the attached data while preparing, so attaching comes
        // first. It is detached before the test ends because the report belongs to the data module
        // and outlives this local carnet.
        carnet->attachTo(report);
        report.prepare();
        carnet->detachFrom(report);
        for (const platform::PreparedItem &item : report.preparedPages().first().items)
            QVERIFY2(item.name.startsWith(QLatin1Char('d')) || item.name.startsWith(QLatin1String("Rich")), qPrintable(item.name));
    }

    void faceErrorsAreLoggedAndShown()
    {
        CoverFixture f;
        // The page exists but has no objects, so filling fails at the first one, d1. The error
        // must stay inside SetDateFaceGreen: logged once, with the name of the object shown in the
        // help line.
        DM->frxReportCarnet.loadFromXml("<report><page name=\"Page1\"/></report>"); // no d1
        SetDateFaceGreen(DM->frxReportCarnet, *DM->carnets.load(1), false);
        QCOMPARE(f.errors(QStringLiteral("DataModuleCarnet.TDM.SetDateFaceGreen")).size(), 1);
        QVERIFY(HelpLineText().contains(QStringLiteral("d1")));
    }

    void previewShowsTheCover()
    {
        CoverFixture f;
        DM->frxReportCarnet.allowPrintInPreview = false;
        // The starting values are the failing ones. If no dialog opens, or it is not a print
        // preview, the checks below fail instead of passing unnoticed.
        int pages = -1;
        bool printOffered = true;
        QSize opened;
        bool fitted = false;
        f.dialogs.answerDialog([&](QDialog *dialog) {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(dialog);
            if (!preview)
                return int(QDialog::Rejected);
            printOffered = false;
            // Qt's own translation of the caption is used for the comparison, so the action is
            // found in any interface language. An action that exists but is hidden does not count
            // as offered.
            for (QAction *action : preview->findChildren<QAction *>())
                if (action->text() == QPrintPreviewDialog::tr("Print") && action->isVisible())
                    printOffered = true;
            auto *widget = preview->findChild<QPrintPreviewWidget *>();
            // Builds the pages now; without it the count could be read before the preview has
            // drawn anything.
            widget->updatePreview();
            pages = widget->pageCount();
            opened = preview->size();
            fitted = widget->zoomMode() == QPrintPreviewWidget::FitInView;
            return int(QDialog::Rejected);
        });
        ReportGreen(DM->frxReportCarnet, DM->carnets, 1);
        QVERIFY(f.errors(QStringLiteral("ReportGreen")).isEmpty());
        QCOMPARE(f.dialogs.dialogTitles().size(), 1);
        QVERIFY(!printOffered);
        const platform::Report &report = DM->frxReportCarnet;
        QCOMPARE(report.preparedPageCount(), 2); // the face and one page of goods
        QCOMPARE(pages, 2);
        QVERIFY(report.positions == nullptr); // the position list is gone
        QCOMPARE(text("d1"), QStringLiteral("/123/24/0007"));
        QStringList goods;
        // Page 0 is the cover face, so the goods are looked for on page 1. The items keep their
        // printing order, which the comparison with the list depends on.
        for (const platform::PreparedItem &item : report.preparedPages().at(1).items)
            if (item.name == QLatin1String("DataMemo5"))
                goods << item.text;
        QCOMPARE(goods, QStringList({"Goods 1", "Goods 2", "Goods 3"}));
        // It opens as large as a whole page needs (or the screen allows), the page fitted in.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // The expected size is worked out for the screen at hand, as a fixed one would fail on
        // other machines. The fixed cases are in previewWindowSize.
        QCOMPARE(opened, PreviewWindowSize(QSizeF(210, 297), screen->availableGeometry(), screen->logicalDotsPerInch()));
        QVERIFY(fitted);
    }

    void previewWindowSize_data()
    {
        QTest::addColumn<QSizeF>("paper");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("size");
        // At 96 dpi, 210 mm is 793.7 pixels and 297 mm is 1122.5. With 60 added to the width and
        // 90 to the height this gives 854 x 1213 after rounding. Landscape swaps the two: 1183 x
        // 884.
        QTest::newRow("A4 on a large screen: the page at its size") << QSizeF(210, 297) << QRect(0, 0, 3840, 2100) << QSize(854, 1213);
        // Width and height are limited separately: the height is cut from 1213 to 728 while the
        // width stays 854. On the small screen both are cut.
        QTest::newRow("A4 on a laptop: as high as the screen") << QSizeF(210, 297) << QRect(0, 0, 1366, 728) << QSize(854, 728);
        QTest::newRow("landscape search report") << QSizeF(297, 210) << QRect(0, 0, 1920, 1040) << QSize(1183, 884);
        QTest::newRow("small screen") << QSizeF(210, 297) << QRect(0, 0, 800, 600) << QSize(800, 600);
    }

    void previewWindowSize()
    {
        QFETCH(QSizeF, paper);
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        QCOMPARE(PreviewWindowSize(paper, screen, 96), size);
        QVERIFY(size.width() > 659 && size.height() >= 600); // not the old 659x666 window
    }

    void previewOfALongCoverIsACopy()
    {
        // Forty goods do not fit on one page: the cover face is followed by a back page and a
        // continuation face, three pages in all.
        CoverFixture f(40);
        // Whatever the print view printed last, the preview shows a copy of the cover.
        TPrintContext printView;
        // This context is not the one registered with the report. Its values would print on the
        // blank if the preview picked them up, and the checks after the call show that the preview
        // does not write to it either.
        printView.PrintOnForm = true;
        printView.PrintDocType = 5;
        f.dialogs.answerDialog([](QDialog *) { return int(QDialog::Rejected); });
        ReportGreen(DM->frxReportCarnet, DM->carnets, 1);
        QVERIFY(f.events.eventsWithId(0x40000103).isEmpty());
        QVERIFY(printView.PrintOnForm);
        QCOMPARE(int(printView.PrintDocType), 5);
        const platform::Report &report = DM->frxReportCarnet;
        QCOMPARE(report.preparedPageCount(), 3); // not padded: nothing was counted
        const platform::PreparedPage &back = report.preparedPages().at(1);
        const platform::PreparedPage &face = report.preparedPages().at(2);
        // Returns a copy of the first item with that name, or an empty item when there is none, so
        // a missing caption fails the text comparison.
        auto first = [](const platform::PreparedPage &page, const char *name) {
            for (const platform::PreparedItem &item : page.items)
                if (item.name == QLatin1String(name))
                    return item;
            return platform::PreparedItem();
        };
        QCOMPARE(first(back, "XHMemo2").text, QStringLiteral("Торговое наименование товаров, маркировка и номера (если имеются)"));
        QCOMPARE(first(face, "BHMemo1").text, QStringLiteral("ЛИСТ ПРОДОЛЖЕНИЯ ОБЩЕГО СПИСКА"));
        // The goods rows of the continuation face move with its header, 5 mm to the right.
        QCOMPARE(first(face, "DataMemo1").rect.left(), first(back, "DataMemo1").rect.left() + 5);
        // Header and goods rows are moved by different report functions; equal left edges show
        // that both applied the same shift, so the columns still line up.
        QCOMPARE(first(face, "XHMemo1").rect.left(), first(face, "DataMemo1").rect.left());
    }

    void missingTemplate()
    {
        CoverFixture f;
        // The fixture has just copied the template, so removing it must succeed; otherwise the
        // test would run with the file still there.
        QVERIFY(QFile::remove(f.dataFile(QStringLiteral("GreenFull.fr3"))));
        ReportGreen(DM->frxReportCarnet, DM->carnets, 1);
        const auto errors = f.errors(QStringLiteral("DataModuleCarnet.TDM.ReportGreen"));
        // The failure is reported once, with the file name in the logged message and in the help
        // line, and the function returns before a preview is opened.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().strings.value(1).contains(QStringLiteral("GreenFull.fr3")));
        QVERIFY(HelpLineText().contains(QStringLiteral("GreenFull.fr3")));
        QVERIFY(f.dialogs.dialogTitles().isEmpty()); // no preview
    }
};

// The preview tests need widgets and a screen, so this runs with a full application.
QTEST_MAIN(tst_DataModuleReport)
#include "tst_DataModuleReport.moc"
