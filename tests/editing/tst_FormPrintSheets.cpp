// The goods list over the sheets of a printed carnet, cover and vouchers, copy and blank: the
// sums at the foot of each page and the sums brought forward at the head of the next, the note
// that the list goes on, a word wider than the description box, and a description taller than
// a page. Checked on the laid-out pages the printer is given.
#include "PrintedCarnet.h"

#include "platform/ReportRenderer.h"

#include <QTest>

namespace {

// Whether a page carries goods rows or the closing band (the total in words).
bool hasListContent(const platform::PreparedPage &page)
{
    return itemOf(page, QStringLiteral("DataMemo1")) || itemOf(page, QStringLiteral("DataMemo9"));
}

// The three sums of a row of memos named prefix1..prefix3 on the page (0 where absent or empty).
QList<double> sumsOf(const platform::PreparedPage &page, const QString &prefix)
{
    QList<double> sums;
    for (int i = 1; i <= 3; ++i)
        sums << numberOf(itemTexts(page, prefix + QString::number(i)).value(0));
    return sums;
}

bool sameSums(const QList<double> &a, const QList<double> &b)
{
    for (int i = 0; i < 3; ++i)
        if (qAbs(a.value(i) - b.value(i)) > 1e-6)
            return false;
    return true;
}

QString sumsText(const QList<double> &sums)
{
    QStringList texts;
    for (double s : sums)
        texts << QString::number(s);
    return texts.join(QLatin1Char('/'));
}

// Checks the goods pages: each page's "Итого" is the sum of every row up to its own last one, and
// stands with the continuation note exactly where another sheet carries goods or the closing
// band; each "Перенесено" is the "Итого" of the page before. Returns the first fault, empty when
// none; rows counts the goods rows printed (a row continued on the next page counts once).
QString checkSheetSums(const platform::PreparedPages &pages, int *rows = nullptr)
{
    QList<double> running{0, 0, 0};
    QList<double> previousFoot{0, 0, 0};
    QStringList numbers;
    for (int p = 1; p < pages.size(); ++p) {
        const platform::PreparedPage &page = pages.at(p);
        const QString where = QStringLiteral("page %1: ").arg(p + 1);
        if (!hasListContent(page)) {
            if (!page.items.isEmpty())
                return where + QStringLiteral("a page without the list is not empty");
            continue;
        }
        const QList<double> head = sumsOf(page, QStringLiteral("DHMemo"));
        if (!sameSums(head, previousFoot))
            return where + QStringLiteral("brought forward %1, the page before ended with %2").arg(sumsText(head), sumsText(previousFoot));
        for (const auto &row : goodsRows(page)) {
            if (row.size() != 6)
                return where + QStringLiteral("a goods row of %1 boxes").arg(row.size());
            if (!row.at(0)->text.isEmpty() && !numbers.contains(row.at(0)->text))
                numbers << row.at(0)->text;
            for (int i = 0; i < 3; ++i)
                running[i] += numberOf(row.at(i + 2)->text);
        }
        bool followed = false;
        for (int q = p + 1; q < pages.size(); ++q)
            followed = followed || hasListContent(pages.at(q));
        const QList<double> foot = sumsOf(page, QStringLiteral("DFMemo"));
        if (followed && !sameSums(foot, running))
            return where + QStringLiteral("\"Итого\" %1, its rows sum to %2").arg(sumsText(foot), sumsText(running));
        if (!followed && !sameSums(foot, {0, 0, 0}))
            return where + QStringLiteral("the last page of the list shows sums %1").arg(sumsText(foot));
        const bool note = itemTexts(page, QStringLiteral("DFMemo4")) == QStringList{QStringLiteral("Продолжение на следующем листе")};
        if (note != followed)
            return where + (followed ? QStringLiteral("no continuation note") : QStringLiteral("a continuation note with no sheet after it"));
        previousFoot = followed ? foot : QList<double>{0, 0, 0};
    }
    if (rows)
        *rows = int(numbers.size());
    return {};
}

// The words of every description printed, in order.
QStringList printedWords(const platform::PreparedPages &pages)
{
    QStringList words;
    for (const platform::PreparedPage &page : pages)
        for (const auto &row : goodsRows(page))
            words << row.at(1)->text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words;
}

const QString kLongWord = QStringLiteral("SN:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz0123456789XYZ");

QString withLongWord(int i)
{
    return i == 2 ? QStringLiteral("Прибор измерительный %1 в футляре").arg(kLongWord) : QStringLiteral("Goods %1").arg(i);
}

// Seventy lines of the goods box: numbered words, so that each can be found once.
QString seventyLines(int i)
{
    if (i != 2)
        return QStringLiteral("Goods %1").arg(i);
    QStringList words;
    for (int w = 1; w <= 360; ++w)
        words << QStringLiteral("слово%1").arg(w);
    return words.join(QLatin1Char(' '));
}

} // namespace

class tst_FormPrintSheets : public QObject
{
    Q_OBJECT

private slots:
    void sumsAndNotesFollowTheSheets_data()
    {
        QTest::addColumn<int>("docTypeIndex");
        QTest::addColumn<bool>("onBlank");
        QTest::addColumn<int>("goods");
        struct Kind
        {
            const char *name;
            int index;
            bool blank;
        };
        const Kind kinds[] = {{"cover copy", 0, false}, {"cover blank", 0, true}, {"export", 1, true},
                              {"re-import", 2, true},   {"import", 3, true},      {"re-export", 4, true},
                              {"transit", 5, true}};
        // The back takes 32 rows of 6 mm, a continuation face 28 more: 29 leave room for the
        // closing band, 30 to 32 push the closing band alone onto the next sheet, 33 one row; 61
        // one row more than the back and the face hold.
        for (const Kind &kind : kinds)
            for (int goods : {29, 30, 32, 33, 61})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 rows").arg(QLatin1String(kind.name)).arg(goods)))
                    << kind.index << kind.blank << goods;
    }

    void sumsAndNotesFollowTheSheets()
    {
        QFETCH(int, docTypeIndex);
        QFETCH(bool, onBlank);
        QFETCH(int, goods);
        CoverPrint f(goods);
        const platform::PreparedPages pages = printCover(f, f.view, onBlank, docTypeIndex);
        QVERIFY(pages.size() >= 2);
        QCOMPARE(f.view.Context().PrintOnForm, onBlank);
        int rows = 0;
        const QString fault = checkSheetSums(pages, &rows);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(rows, goods);
        // Where the closing band alone moved on, it stands on a sheet of its own.
        if (goods >= 30 && goods <= 32) {
            QVERIFY(itemTexts(pages.at(1), QStringLiteral("DataMemo9")).isEmpty());
            QVERIFY(itemTexts(pages.at(2), QStringLiteral("DataMemo1")).isEmpty());
            QCOMPARE(itemTexts(pages.at(2), QStringLiteral("DataMemo9")), QStringList{"Шесть рублей"});
        }
        QVERIFY(f.errors(QString()).isEmpty());
    }

    void wordWiderThanTheBoxIsBrokenInsideIt_data()
    {
        QTest::addColumn<int>("docTypeIndex");
        QTest::addColumn<bool>("onBlank");
        QTest::newRow("cover copy") << 0 << false;
        QTest::newRow("cover blank") << 0 << true;
        QTest::newRow("export") << 1 << true;
    }

    // At the layout's and at a printer's resolution the word is painted in pieces, each inside
    // the description box, that read back as the word; the row is tall enough for them.
    void wordWiderThanTheBoxIsBrokenInsideIt()
    {
        QFETCH(int, docTypeIndex);
        QFETCH(bool, onBlank);
        CoverPrint f(3, withLongWord);
        const platform::PreparedPages pages = printCover(f, f.view, onBlank, docTypeIndex);
        QVERIFY(pages.size() >= 2);
        const auto rows = goodsRows(pages.at(1));
        QCOMPARE(rows.size(), 3);
        const platform::PreparedItem &box = *rows.at(1).at(1);
        QCOMPARE(box.text, withLongWord(2));
        for (double dpi : {300.0, 600.0, 1200.0}) {
            const QString painted = platform::memoTextAsPainted(box, dpi);
            const QString at = QStringLiteral("%1 dpi: ").arg(dpi) + painted;
            QVERIFY2(painted.count(QLatin1Char('\n')) >= 1, qPrintable(at));
            QCOMPARE(QString(painted).remove(QLatin1Char('\n')), box.text);
            QFont font(box.fontFamily);
            font.setPointSizeF(box.fontSize);
            QImage device(1, 1, QImage::Format_RGB32);
            device.setDotsPerMeterX(qRound(dpi / 0.0254));
            device.setDotsPerMeterY(qRound(dpi / 0.0254));
            const QFontMetricsF metrics(font, &device);
            const double perMm = dpi / 25.4;
            for (const QString &piece : painted.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                QVERIFY2(metrics.boundingRect(piece).width() <= box.rect.width() * perMm + 1e-6, qPrintable(at + QStringLiteral(" | ") + piece));
            const QRectF used = metrics.boundingRect(QRectF(0, 0, box.rect.width() * perMm, 1e7), Qt::TextWordWrap, painted);
            QVERIFY2(used.width() <= box.rect.width() * perMm + 1e-6, qPrintable(at));
            QVERIFY2(used.height() <= box.rect.height() * perMm + 1e-6, qPrintable(at + QStringLiteral(": the row is too short")));
        }
        // The rows below make room for the taller row.
        QVERIFY(rows.at(2).at(1)->rect.top() >= box.rect.bottom() - 1e-6);
        const QString fault = checkSheetSums(pages);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void descriptionTallerThanAPageGoesOn_data()
    {
        QTest::addColumn<int>("docTypeIndex");
        QTest::addColumn<bool>("onBlank");
        QTest::newRow("cover copy") << 0 << false;
        QTest::newRow("cover blank") << 0 << true;
        QTest::newRow("export") << 1 << true;
        QTest::newRow("transit") << 5 << true;
    }

    // Seventy lines on the second of three rows: every word on paper once, in order, each part
    // inside its box; the row's figures are printed and counted once.
    void descriptionTallerThanAPageGoesOn()
    {
        QFETCH(int, docTypeIndex);
        QFETCH(bool, onBlank);
        CoverPrint f(3, seventyLines);
        const platform::PreparedPages pages = printCover(f, f.view, onBlank, docTypeIndex);
        QVERIFY(pages.size() >= 4);
        QStringList expected{"Goods", "1"};
        expected << seventyLines(2).split(QLatin1Char(' ')) << "Goods" << "3";
        QCOMPARE(printedWords(pages), expected);
        int parts = 0;
        QStringList counts;
        for (int p = 1; p < pages.size(); ++p) {
            const platform::PreparedItem *footer = itemOf(pages.at(p), QStringLiteral("DFMemo1"));
            for (const auto &row : goodsRows(pages.at(p))) {
                const platform::PreparedItem &description = *row.at(1);
                if (description.text.startsWith(QStringLiteral("слово")))
                    ++parts;
                counts << row.at(2)->text;
                const QString at = QStringLiteral("page %1").arg(p + 1);
                QVERIFY2(neededHeight(description) <= description.rect.height() + 1e-6, qPrintable(at + QStringLiteral(": a part is cut")));
                QVERIFY2(footer && description.rect.bottom() <= footer->rect.top() + 1e-6, qPrintable(at + QStringLiteral(": runs into the sums")));
            }
        }
        QVERIFY2(parts >= 2, qPrintable(QString::number(parts)));
        counts.removeAll(QString());
        QCOMPARE(counts, QStringList({"1", "2", "3"}));
        QCOMPARE(f.view.Context().RunningTotals[0], 6.0);
        int rows = 0;
        const QString fault = checkSheetSums(pages, &rows);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(rows, 3);
    }
};

QTEST_MAIN(tst_FormPrintSheets)
#include "tst_FormPrintSheets.moc"
