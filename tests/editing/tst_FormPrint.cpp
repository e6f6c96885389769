// The print view: the status rule and document kinds, the offset fields' filter, offsets stored
// in the registry and read back, the blank counts, and printing the cover and the vouchers to a
// PDF file through the scripted print dialog (page counts of both preparations, the print events,
// failures). The shipped templates are printed as the user prints them and each result is
// compared with a kept display list (tests/fixtures/print/), so a change of layout shows as a diff.
#include "PrintedCarnet.h"

#include "carnet/CommonCarnet.h"
#include "globals/RegistryAccess.h"
#include "platform/RegistryStore.h"

#include <QGroupBox>
#include <QLabel>
#include <QTest>

class tst_FormPrint : public QObject
{
    Q_OBJECT

private slots:
    void projectPrintsOnlyACopyOfItsCover()
    {
        PrintFixture f(6);
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.cbDocType->setCurrentIndex(5);
        view.show();
        QVERIFY(view.ButtonCopy->isChecked());
        QVERIFY(view.ButtonCopy->font().bold());
        QVERIFY(!view.AreaTypePrint->isEnabled());
        QVERIFY(!view.cbDocType->isEnabled());
        QCOMPARE(view.cbDocType->currentText(), QStringLiteral("Обложка"));
        QCOMPARE(int(view.Context().PrintDocType), 0);
        QVERIFY(view.ButtonPrintOddPages->isChecked());
        QCOMPARE(int(view.Context().PageSelection), 1);
        QVERIFY(!view.EditNumberPage->isEnabled());
    }

    void documentKindsOfAnIssuedCarnet()
    {
        PrintFixture f(7);
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        QVERIFY(view.ButtonCarnet->isChecked());
        QVERIFY(view.ButtonCarnet->font().bold() && !view.ButtonCopy->font().bold());
        QVERIFY(view.AreaTypePrint->isEnabled());
        view.ButtonCopy->click();
        QVERIFY(view.ButtonCopy->isChecked() && view.ButtonCopy->font().bold());

        view.cbDocType->setCurrentIndex(5);
        view.cbDocTypeChange();
        QCOMPARE(int(view.Context().PrintDocType), 5);
        QVERIFY(view.ButtonCarnet->isChecked());
        QVERIFY(!view.AreaTypePrint->isEnabled());
        QCOMPARE(view.AreaTypePrint->palette().color(QPalette::Window), QColor(166, 202, 240));
        view.cbDocType->setCurrentIndex(2);
        view.cbDocTypeChange();
        QCOMPARE(int(view.Context().PrintDocType), 1); // "Обратный ввоз"
        view.cbDocType->setCurrentIndex(0);
        view.cbDocTypeChange();
        QVERIFY(view.AreaTypePrint->isEnabled());
        QCOMPARE(view.AreaTypePrint->palette().color(QPalette::Window), QColor(0, 255, 0));

        // Blank counts: cover, export, re-import, import, re-export, transit.
        QStringList counts;
        for (QLabel *label : view.BlankCounts)
            counts << label->text();
        QCOMPARE(counts, QStringList({"1", "2", "2", "1", "1", "6"}));

        view.ButtonOncePage->click();
        QCOMPARE(int(view.Context().PageSelection), 0);
        QVERIFY(view.EditNumberPage->isEnabled());
        view.ButtonPrintEvenPages->click();
        QCOMPARE(int(view.Context().PageSelection), 2);
        QVERIFY(!view.EditNumberPage->isEnabled());
    }

    // Both lists are labelled, and the offset fields are as wide as their numbers, not the view.
    void viewLayout()
    {
        PrintFixture f;
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.resize(764, 551);
        view.show();
        for (QWidget *list : {static_cast<QWidget *>(view.cbDocType), static_cast<QWidget *>(view.cbPrinters)}) {
            const QList<QLabel *> labels = view.findChildren<QLabel *>();
            QVERIFY2(std::any_of(labels.begin(), labels.end(), [list](QLabel *l) { return l->buddy() == list && !l->text().isEmpty(); }),
                     qPrintable(list->objectName()));
        }
        if (view.cbPrinters->count() == 0)
            QVERIFY(!view.cbPrinters->placeholderText().isEmpty());
        for (QLineEdit *field : view.OffsetFields)
            QVERIFY2(field->width() <= 8 * field->fontMetrics().averageCharWidth() + 20, qPrintable(field->objectName()));
    }

    // Runs first in a fresh home (slots run in order): no key yet.
    void offsetsStoredAndReadBack()
    {
        PrintFixture f;
        {
            TfPrint view(DM->Services());
            view.PrintCarnet(1);
            view.show();
            QCOMPARE(f.events.eventsWithId(0x40000404).size(), 1); // no key yet: fields stay 0
            for (QLineEdit *field : view.OffsetFields)
                QCOMPARE(field->text(), QStringLiteral("0"));
            int n = 0;
            for (const QString &name : PrinterOffsetNames())
                view.OffsetFields.value(name)->setText(QString::number(n++ % 41 - 20));
            view.hide(); // stores
        }
        TqvRegistry registry(KEY_READ);
        QCOMPARE(registry.OpenKey(kPrinterOffsetsKey, false), 0u);
        QCOMPARE(registry.ReadInteger(QStringLiteral("gGreen1")), -20);
        QCOMPARE(registry.ReadInteger(QStringLiteral("vGreen1")), -16);
        QCOMPARE(registry.ReadInteger(QStringLiteral("vBlue4")), 19);
        TfPrint again(DM->Services());
        again.PrintCarnet(1);
        again.show();
        int n = 0;
        for (const QString &name : PrinterOffsetNames())
            QCOMPARE(again.OffsetFields.value(name)->text(), QString::number(n++ % 41 - 20));
        QCOMPARE(again.Context().PreparedPageCount, 0);
    }

    void offsetFieldFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters dropped") << "1a5" << "15";
        QTest::newRow("above") << "35" << "20";
        QTest::newRow("below") << "-25" << "-20";
        QTest::newRow("lone minus") << "-" << "-";
        QTest::newRow("negative") << "-7" << "-7";
    }
    void offsetFieldFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        PrintFixture f;
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        QLineEdit *field = view.OffsetFields.value(QStringLiteral("gBlue3"));
        field->clear();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        QCOMPARE(view.OffsetFields.size(), 40);
        QCOMPARE(PrinterOffsetNames().size(), 40);
    }

    void emptyOffsetFieldIsReported()
    {
        PrintFixture f;
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.OffsetFields.value(QStringLiteral("gGreen4"))->setText(QStringLiteral("7"));
        view.OffsetFields.value(QStringLiteral("vGreen2"))->setText(QStringLiteral("5"));
        QLineEdit *field = view.OffsetFields.value(QStringLiteral("vGreen1"));
        field->setText(QString());
        QCOMPARE(field->text(), QString());
        QCOMPARE(f.errors(QStringLiteral("FormPrint.TfPrint.aCmChangeExecute")).size(), 1);
        // Storing stops at the field: the values before it are written.
        view.SaveOptionsToRegistry();
        QCOMPARE(HelpLineText(), QStringLiteral("Произошла ошибка записи смещений в реест"));
        QCOMPARE(f.errors(QStringLiteral("FormPrint.TfPrint.SaveOptionsToRegistry")).size(), 1);
        TqvRegistry registry(KEY_READ);
        QCOMPARE(registry.OpenKey(kPrinterOffsetsKey, false), 0u);
        QCOMPARE(registry.ReadInteger(QStringLiteral("gGreen4")), 7);
        QVERIFY(registry.ReadInteger(QStringLiteral("vGreen2")) != 5);
    }

    void printVoucherToPdf()
    {
        PrintFixture f(7, 3);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("voucher.pdf"));
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        for (QLineEdit *field : view.OffsetFields)
            field->setText(QStringLiteral("0"));
        view.cbDocType->setCurrentIndex(1); // "Вывоз"
        view.cbDocTypeChange();
        view.ButtonPrintAllPages->click();
        f.printTo(pdf);
        view.ButtonPrint->click();
        QCOMPARE(HelpLineText(), QStringLiteral("Задание успешно добавлено в очередь принтера"));
        QVERIFY(view.Context().PrintOnForm);
        QCOMPARE(view.Context().PreparedPageCount, 2); // the face and one page of goods
        const platform::Report &report = DM->frxReportCarnet;
        QCOMPARE(report.preparedPageCount(), 2);
        QCOMPARE(pdfPageCount(pdf), 2);
        QVERIFY(view.Context().SavedPositions == nullptr);

        const auto printed = f.events.eventsWithId(0x40007351);
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed.first().strings, QStringList({"Иванов", "RU/123/24/0007", ""}));
        QCOMPARE(int(printed.first().category), 7);
        QCOMPARE(int(printed.first().type), int(EVENTLOG_INFORMATION_TYPE));

        // The face and the back with its goods and sums.
        const platform::PreparedPage &face = report.preparedPages().at(0);
        QCOMPARE(itemTexts(face, QStringLiteral("d1")), QStringList{"/123/24/0007"});
        QCOMPARE(itemTexts(face, QStringLiteral("d2")), QStringList{"Торговая палата"});
        QCOMPARE(itemTexts(face, QStringLiteral("d3")) + itemTexts(face, QStringLiteral("d4")) + itemTexts(face, QStringLiteral("d5")),
                 QStringList({"2025", "03", "09"}));
        const platform::PreparedPage &back = report.preparedPages().at(1);
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo5")), QStringList({"Goods 1", "Goods 2", "Goods 3"}));
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo9")), QStringList{"Шесть рублей"});
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo11")), QStringList{"RUB"});
        QCOMPARE(itemTexts(back, QStringLiteral("BHDMemo2")), QStringList()); // back of the voucher: no continuation header
        QVERIFY(!itemTexts(back, QStringLiteral("AHMemo1")).isEmpty());
        // The data ended before the footer: no sums on it.
        QCOMPARE(itemTexts(back, QStringLiteral("DFMemo1")), QStringList{QString()});
        QCOMPARE(view.Context().RunningTotals[0], 6.0);
        QCOMPARE(view.Context().RunningTotals[1], 6.15);
        QCOMPARE(view.Context().RunningTotals[2], 31.05);
        // Goods rows print their figures with the same comma as the sums.
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo3")), QStringList({"2,05", "2,05", "2,05"}));
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo4")).value(0), QStringLiteral("10,35"));
        const QString diff = keptListDiff(QStringLiteral("voucher-export-3"), report.preparedPages());
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void copyEventsAndCancelledDialog()
    {
        PrintFixture f(6);
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        f.dialogs.answerDialog([](QDialog *) { return int(QDialog::Rejected); });
        view.ButtonPrint->click();
        QCOMPARE(f.events.eventsWithId(0x40007352).size(), 1); // a copy of a carnet not issued
        QVERIFY(!view.Context().PrintOnForm);
        QCOMPARE(HelpLineText(), QString()); // nothing started, nothing said
        QCOMPARE(f.dialogs.dialogTitles().size(), 1);
    }

    void oddDocumentGetsAnEmptyLastPage()
    {
        // 40 goods: the back and a continuation face, three pages in all when counted.
        PrintFixture f(7, 40);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        view.cbDocType->setCurrentIndex(5);
        view.cbDocTypeChange();
        view.ButtonPrintAllPages->click();
        f.printTo(pdf);
        QVERIFY(view.PrintReport(true, 5, QString()));
        QCOMPARE(view.Context().PreparedPageCount, 3);
        const platform::Report &report = DM->frxReportCarnet;
        QCOMPARE(report.preparedPageCount(), 4);
        QCOMPARE(pdfPageCount(pdf), 4);
        // The continuation face brings the sums of the first goods page forward.
        const platform::PreparedPage &third = report.preparedPages().at(2);
        QVERIFY(!itemTexts(third, QStringLiteral("BHDMemo2")).isEmpty());
        QCOMPARE(itemTexts(third, QStringLiteral("BHDMemo2")).first(), QStringLiteral("/123/24/0007"));
        QVERIFY(!itemTexts(third, QStringLiteral("DHMemo1")).value(0).isEmpty());
        // The empty last page has no header.
        QVERIFY(itemTexts(report.preparedPages().at(3), QStringLiteral("XHMemo1")).isEmpty());
        const QString diff = keptListDiff(QStringLiteral("voucher-transit-40"), report.preparedPages());
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // Only the odd pages when asked.
        view.ButtonPrintOddPages->click();
        f.printTo(pdf);
        QVERIFY(view.PrintReport(true, 5, QString()));
        QCOMPARE(pdfPageCount(pdf), 2);
        // A page list.
        view.ButtonOncePage->click();
        f.printTo(pdf);
        QVERIFY(view.PrintReport(true, 5, QStringLiteral("2-3")));
        QCOMPARE(pdfPageCount(pdf), 2);
    }

    void failingPrint()
    {
        PrintFixture f(7);
        QVERIFY(QFile::remove(f.dataFile(QStringLiteral("AnotherFull.fr3"))));
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        view.cbDocType->setCurrentIndex(3);
        view.cbDocTypeChange();
        view.ButtonPrint->click();
        QCOMPARE(HelpLineText(), QStringLiteral("Произошла ошибка при печати"));
        QCOMPARE(f.errors(QStringLiteral("FormPrint.TfPrint.PrintReport")).size(), 1);
        QVERIFY(f.dialogs.dialogTitles().isEmpty());
        QVERIFY(view.Context().SavedPositions == nullptr);
    }

    void coverOfOneGoodsRow()
    {
        CoverPrint f(1);
        const platform::PreparedPages pages = f.print(false);
        QCOMPARE(pages.size(), 2); // the face and the back, already even
        QCOMPARE(f.view.Context().PreparedPageCount, 2);
        const platform::PreparedPage &back = pages.at(1);
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo5")), QStringList{"Goods 1"});
        QCOMPARE(itemTexts(back, QStringLiteral("DWMemo1")), QStringList{"RUB"}); // currency of the value column
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo9")), QStringList{"Шесть рублей"});
        QCOMPARE(itemTexts(back, QStringLiteral("DataMemo11")), QStringList{"RUB"});
        QVERIFY(!itemTexts(back, QStringLiteral("AHMemo1")).isEmpty()); // the cover's back
        QVERIFY(itemTexts(back, QStringLiteral("BHMemo1")).isEmpty());
        QVERIFY(itemTexts(back, QStringLiteral("DHMemo1")).isEmpty()); // nothing brought forward
        QCOMPARE(itemTexts(back, QStringLiteral("DFMemo1")), QStringList{QString()}); // the list ended before it
        const QString diff = keptListDiff(QStringLiteral("cover-copy-1"), pages);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void coverOfFortyGoodsRows()
    {
        CoverPrint f(40);
        const platform::PreparedPages pages = f.print(false);
        // The back takes 32 rows of 6 mm within its 193 mm, the continuation face the other 8 and
        // the total; three pages are padded to four.
        QCOMPARE(f.view.Context().PreparedPageCount, 3);
        QCOMPARE(pages.size(), 4);
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DataMemo5")).size(), 32);
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DataMemo5")).size(), 8);
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DataMemo5")).first(), QStringLiteral("Goods 33"));
        const platform::PreparedItem *lastRow = nullptr;
        for (const platform::PreparedItem &item : pages.at(1).items)
            if (item.name == QLatin1String("DataMemo5"))
                lastRow = &item;
        const platform::PreparedItem *totals = itemOf(pages.at(1), QStringLiteral("XFLine1"));
        QVERIFY(lastRow && totals);
        QVERIFY(lastRow->rect.bottom() <= totals->rect.top());
        // The back's footer carries the sums of its rows (counts 1..32, weights 2,05, values 10,35)
        // to the continuation face's header, with the comma of the rows themselves.
        const QStringList sums{"528", "65,6", "331,2"};
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DataMemo3")).value(0), QStringLiteral("2,05"));
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DFMemo1")) + itemTexts(pages.at(1), QStringLiteral("DFMemo2"))
                     + itemTexts(pages.at(1), QStringLiteral("DFMemo3")),
                 sums);
        const platform::PreparedPage &face = pages.at(2);
        QCOMPARE(itemTexts(face, QStringLiteral("DHMemo1")) + itemTexts(face, QStringLiteral("DHMemo2"))
                     + itemTexts(face, QStringLiteral("DHMemo3")),
                 sums);
        QCOMPARE(itemTexts(face, QStringLiteral("BHDMemo2")), QStringList{"/123/24/0007"}); // the number box
        QVERIFY(!itemTexts(face, QStringLiteral("BHMemo1")).isEmpty());
        QVERIFY(itemTexts(face, QStringLiteral("AHMemo1")).isEmpty());
        QCOMPARE(itemTexts(face, QStringLiteral("DataMemo9")), QStringList{"Шесть рублей"});
        QCOMPARE(itemTexts(face, QStringLiteral("DFMemo1")), QStringList{QString()});
        // A continuation face sits 5 mm further right than the back.
        QCOMPARE(itemOf(face, QStringLiteral("DataMemo1"))->rect.left(), itemOf(pages.at(1), QStringLiteral("DataMemo1"))->rect.left() + 5);
        // The padding page: no header, no goods.
        QVERIFY(itemOf(pages.at(3), QStringLiteral("XHMemo1")) == nullptr);
        QVERIFY(itemOf(pages.at(3), QStringLiteral("DataMemo1")) == nullptr);
        const QString diff = keptListDiff(QStringLiteral("cover-copy-40"), pages);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void coverOntoTheBlankPrintsOnlyTheData()
    {
        CoverPrint f(40);
        const platform::PreparedPages pages = f.print(true);
        QVERIFY(f.view.Context().PrintOnForm);
        QCOMPARE(pages.size(), 4);
        for (int p = 0; p < pages.size(); ++p) {
            for (const platform::PreparedItem &item : pages.at(p).items) {
                const QString where = QStringLiteral("page %1: %2").arg(p + 1).arg(item.name);
                QVERIFY2(item.kind == platform::ReportObject::Memo || item.kind == platform::ReportObject::Rich, qPrintable(where));
                QVERIFY2(!item.frame, qPrintable(where));
                static const QRegularExpression face(QStringLiteral("^(d\\d|Rich)"));
                // The captions of the total in words are on the blank already.
                static const QRegularExpression data(QStringLiteral("^(DataMemo([1-6]|9|11)$|BHD|DHM|DFM)"));
                QVERIFY2((p == 0 ? face : data).match(item.name).hasMatch(), qPrintable(where));
            }
        }
        // The data itself is all there.
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DataMemo5")).size(), 32);
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("BHDMemo2")), QStringList{"/123/24/0007"});
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DHMemo3")), QStringList{"331,2"});
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DFMemo3")), QStringList{"331,2"});
        QCOMPARE(itemTexts(pages.at(0), QStringLiteral("d1")), QStringList{"/123/24/0007"});
        const QString diff = keptListDiff(QStringLiteral("cover-blank-40"), pages);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void coverPagesMoveByTheirOffsets()
    {
        CoverPrint f(80); // the continuation back carries rows too
        const platform::PreparedPages plain = f.print(false);
        const int g[4] = {3, -2, 4, 6}, v[4] = {-4, 5, 2, -3};
        for (int side = 0; side < 4; ++side) {
            f.view.OffsetFields.value(QStringLiteral("gGreen%1").arg(side + 1))->setText(QString::number(g[side]));
            f.view.OffsetFields.value(QStringLiteral("vGreen%1").arg(side + 1))->setText(QString::number(v[side]));
        }
        const platform::PreparedPages moved = f.print(false);
        QCOMPARE(moved.size(), 4);
        // Each page kind moves by its own offsets: the face, the back, the continuation face and back.
        const char *const probe[4] = {"d1", "DataMemo1", "DataMemo1", "DataMemo1"};
        for (int p = 0; p < 4; ++p) {
            const platform::PreparedItem *before = itemOf(plain.at(p), QLatin1String(probe[p]));
            const platform::PreparedItem *after = itemOf(moved.at(p), QLatin1String(probe[p]));
            QVERIFY(before && after);
            QCOMPARE(after->rect.left() - before->rect.left(), double(g[p]));
            QCOMPARE(after->rect.top() - before->rect.top(), double(v[p]));
        }
        // The rows per page stay as they were.
        QCOMPARE(itemTexts(moved.at(1), QStringLiteral("DataMemo5")).size(), 32);
        QCOMPARE(itemTexts(moved.at(2), QStringLiteral("DataMemo5")).size(), 28);
        QCOMPARE(itemTexts(moved.at(3), QStringLiteral("DataMemo5")).size(), 20);
        const QString diff = keptListDiff(QStringLiteral("cover-offsets-80"), moved);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void tallRowsPrintEveryWord_data()
    {
        QTest::addColumn<int>("docTypeIndex");
        QTest::addColumn<bool>("onBlank");
        QTest::newRow("cover copy") << 0 << false;
        QTest::newRow("cover onto the blank") << 0 << true;
        QTest::newRow("export") << 1 << true;
        QTest::newRow("transit") << 5 << true;
    }

    // Descriptions of one to six lines: every row is as tall as its description, all its boxes
    // with it, rows stay above the sums of their page, and the sums go on from page to page.
    void tallRowsPrintEveryWord()
    {
        QFETCH(int, docTypeIndex);
        QFETCH(bool, onBlank);
        CoverPrint f(30, tallDescription);
        const platform::PreparedPages pages = printCover(f, f.view, onBlank, docTypeIndex);
        QVERIFY(pages.size() >= 4);
        QStringList printed;
        double sums[3] = {0, 0, 0};
        double fewestLines = 99, mostLines = 0;
        bool ended = false;
        for (int p = 1; p < pages.size(); ++p) {
            const platform::PreparedPage &page = pages.at(p);
            const QString where = QStringLiteral("page %1").arg(p + 1);
            if (p >= 2 && !ended) {
                for (int i = 0; i < 3; ++i)
                    QVERIFY2(qAbs(numberOf(itemTexts(page, QStringLiteral("DHMemo%1").arg(i + 1)).value(0)) - sums[i]) < 1e-6,
                             qPrintable(where + QStringLiteral(" brought forward")));
            }
            const platform::PreparedItem *footerSums = itemOf(page, QStringLiteral("DFMemo1"));
            double above = 0;
            for (const auto &row : goodsRows(page)) {
                QCOMPARE(row.size(), 6);
                const platform::PreparedItem *description = row.at(1);
                QCOMPARE(description->name, QStringLiteral("DataMemo5"));
                const QString at = where + QLatin1Char(' ') + description->text.right(4);
                for (const platform::PreparedItem *box : row) {
                    QVERIFY2(box->rect.top() == description->rect.top() && box->rect.height() == description->rect.height(),
                             qPrintable(at + QStringLiteral(": ") + box->name + QStringLiteral(" is not as tall as its row")));
                    QVERIFY2(neededHeight(*box) <= box->rect.height() + 1e-6, qPrintable(at + QStringLiteral(": ") + box->name + QStringLiteral(" cut")));
                }
                QVERIFY2(description->rect.top() >= above - 1e-6, qPrintable(at + QStringLiteral(" overlaps the row above")));
                above = description->rect.bottom();
                QVERIFY2(footerSums && above <= footerSums->rect.top() + 1e-6, qPrintable(at + QStringLiteral(" runs into the sums")));
                const double lines = neededHeight(*description) / lineHeight(*description);
                fewestLines = std::min(fewestLines, lines);
                mostLines = std::max(mostLines, lines);
                printed << description->text;
                for (int i = 0; i < 3; ++i)
                    sums[i] += numberOf(row.at(i + 2)->text);
            }
            ended = ended || !itemTexts(page, QStringLiteral("DataMemo9")).isEmpty();
            if (footerSums && !ended) {
                for (int i = 0; i < 3; ++i)
                    QVERIFY2(qAbs(numberOf(itemTexts(page, QStringLiteral("DFMemo%1").arg(i + 1)).value(0)) - sums[i]) < 1e-6,
                             qPrintable(where + QStringLiteral(" sums")));
            }
        }
        QStringList expected;
        for (int i = 1; i <= 30; ++i)
            expected << tallDescription(i);
        QCOMPARE(printed, expected);
        QVERIFY2(fewestLines < 1.5 && mostLines > 5.5, qPrintable(QStringLiteral("%1 to %2 lines").arg(fewestLines).arg(mostLines)));
        QCOMPARE(sums[0], 465.0);
        if (docTypeIndex == 0 && !onBlank) {
            const QString diff = keptListDiff(QStringLiteral("cover-copy-tall-30"), pages);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    // On the blank the rows stand where the copy prints them, in the blank's goods table.
    void tallRowsOnTheBlankStandWhereTheCopysDo()
    {
        CoverPrint f(30, tallDescription);
        const platform::PreparedPages copy = f.print(false);
        const platform::PreparedPages blank = f.print(true);
        QCOMPARE(blank.size(), copy.size());
        for (int p = 1; p < copy.size(); ++p) {
            QList<QRectF> a, b;
            for (const auto &row : goodsRows(copy.at(p)))
                for (const platform::PreparedItem *box : row)
                    a << box->rect;
            for (const auto &row : goodsRows(blank.at(p)))
                for (const platform::PreparedItem *box : row)
                    b << box->rect;
            QCOMPARE(b, a);
        }
    }

    // Plain boxes, rich text naming Arial and the goods rows print in one family.
    void printedPagesUseOneFontFamily()
    {
        CoverPrint f(3, tallDescription);
        for (bool onBlank : {false, true}) {
            const QStringList fonts = pdfFonts(platform::pdfBytes(f.print(onBlank)));
            QVERIFY(!fonts.isEmpty());
            for (const QString &font : fonts)
                QVERIFY2(font.startsWith(QLatin1String("LiberationSans")), qPrintable(fonts.join(QLatin1Char(' '))));
        }
    }

    void vouchersOntoTheBlankPrintOnlyTheData_data()
    {
        QTest::addColumn<int>("docTypeIndex");
        QTest::newRow("export") << 1;
        QTest::newRow("re-import") << 2;
        QTest::newRow("import") << 3;
        QTest::newRow("re-export") << 4;
        QTest::newRow("transit") << 5;
    }

    // The voucher template holds only data: whatever the kind, its pages on the blank show no
    // line, frame or caption, no value runs into the next box, the continuation note stands only
    // where a sheet follows, the continuation sheet carries its number and the padding page is empty.
    void vouchersOntoTheBlankPrintOnlyTheData()
    {
        QFETCH(int, docTypeIndex);
        CoverPrint f(40);
        const platform::PreparedPages pages = f.printVoucher(docTypeIndex);
        QVERIFY(f.view.Context().PrintOnForm);
        QCOMPARE(pages.size(), 4); // face, back, continuation face, empty back
        static const QRegularExpression data(QStringLiteral(
            "^(d[1-5]|Rich[1-4]|AHMemo1|BHDMemo[12]|DWMemo[12]|DHMemo[1-3]|DataMemo([1-6]|9|11)|DFMemo[1-4])$"));
        for (int p = 0; p < pages.size(); ++p) {
            QList<QRectF> boxes;
            for (const platform::PreparedItem &item : pages.at(p).items) {
                const QString where = QStringLiteral("page %1: %2").arg(p + 1).arg(item.name);
                QVERIFY2(item.kind == platform::ReportObject::Memo || item.kind == platform::ReportObject::Rich, qPrintable(where));
                QVERIFY2(!item.frame, qPrintable(where));
                QVERIFY2(data.match(item.name).hasMatch(), qPrintable(where));
                for (const QRectF &other : boxes)
                    QVERIFY2(!other.intersects(item.rect), qPrintable(where + QStringLiteral(" overlaps another value")));
                boxes << item.rect;
            }
            const QString ink = inkOutside(pages.at(p), boxes);
            QVERIFY2(ink.isEmpty(), qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(ink)));
        }
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DFMemo4")), QStringList{"Продолжение на следующем листе"});
        QVERIFY(itemTexts(pages.at(2), QStringLiteral("DFMemo4")).isEmpty()); // the list ends on it
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("BHDMemo1")), QStringList{"1"});
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("BHDMemo2")), QStringList{"/123/24/0007"});
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DHMemo2")), QStringList{"65,6"});
        QCOMPARE(itemTexts(pages.at(1), QStringLiteral("DataMemo4")).size(), 32);
        QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DataMemo4")).size(), 8);
        QVERIFY(pages.at(3).items.isEmpty());
        QVERIFY(f.errors(QString()).isEmpty());
    }

    // Every memo of the voucher template is filled from the carnet; the one fixed text is the
    // continuation note.
    void voucherTemplateHasNoCaptions()
    {
        platform::Report report;
        report.loadFromFile(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/AnotherFull.fr3"));
        for (const auto &page : report.pages) {
            for (const platform::ReportObject *o : page->allObjects()) {
                QVERIFY2(o->kind == platform::ReportObject::Memo || o->kind == platform::ReportObject::Rich || !o->visible,
                         qPrintable(o->name));
                QVERIFY2(!o->frame, qPrintable(o->name));
                if (o->kind == platform::ReportObject::Memo && o->name != QLatin1String("DFMemo4"))
                    QVERIFY2(o->text.isEmpty() || o->text.startsWith(QLatin1Char('[')), qPrintable(o->name));
            }
        }
    }

    void continuationSheetsAreNumbered()
    {
        // 120 goods: the back and three continuation sheets, copy and blank alike.
        CoverPrint f(120);
        for (bool onBlank : {false, true}) {
            const platform::PreparedPages pages = f.print(onBlank);
            QVERIFY(pages.size() >= 6);
            QStringList numbers, expected;
            for (int p = 1; p <= pages.size(); ++p) {
                numbers << itemTexts(pages.at(p - 1), QStringLiteral("BHDMemo1")).value(0, QStringLiteral("-"));
                expected << (p >= 3 && p % 2 == 1 ? QString::number((p - 1) / 2) : QStringLiteral("-"));
            }
            QCOMPARE(numbers, expected);
        }
    }

    // The continuation offsets are asked for at every goods row; each preparation reads each
    // value once. Without the registry key every read is reported, so the reports count the reads.
    void offsetsReadOncePerPreparation()
    {
        PrintFixture f(7, 120);
        TfPrint view(DM->Services());
        view.PrintCarnet(1);
        view.show();
        QFile::remove(platform::registryFilePath());
        f.events.clear();
        QTemporaryDir dir;
        f.printTo(dir.filePath(QStringLiteral("transit.pdf")));
        QVERIFY(view.PrintReport(true, 5, QString()));
        QVERIFY(DM->frxReportCarnet.preparedPageCount() >= 6);
        // Transit: gBlue2..4 and vBlue2..4, in each of the two preparations.
        const int reads = int(f.events.eventsWithId(0x40000404).size());
        QVERIFY2(reads > 0 && reads <= 12, qPrintable(QString::number(reads)));
    }

    void pageLists()
    {
        QCOMPARE(ParsePageList(QStringLiteral("1,5")), QList<int>({1, 5}));
        QCOMPARE(ParsePageList(QStringLiteral("3-5, 1")), QList<int>({3, 4, 5, 1}));
        QCOMPARE(ParsePageList(QString()), QList<int>());
        QVERIFY_THROWS_EXCEPTION(std::exception, ParsePageList(QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(std::exception, ParsePageList(QStringLiteral("5-3")));
    }
};

QTEST_MAIN(tst_FormPrint)
#include "tst_FormPrint.moc"
