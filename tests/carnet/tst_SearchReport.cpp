// The register's search report: data/SearchReport.fr3 over the list, the goods and the search
// conditions, shown in the preview with its print button; a missing template is logged.
#include "carnet/HelpLine.h"
#include "carnet/ListForm.h"
#include "globals/DayNumbers.h"
#include "platform/ClientDataSet.h"
#include "platform/ReportEngine.h"

#include "ShellTestEnv.h"

#include <QAction>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QTest>

namespace {

const QString kAdmin = QStringLiteral("Главный");

// The id also serves as GNumber and as the age of LastDate in days: carnet 1 is dated yesterday,
// carnet 3 three days ago. Ascending numbers and newest-first dates therefore give the same order,
// which is the order the report is checked for.
void addCarnet(CarnetFixture &fx, int id, const QString &number, const QString &sumText = QStringLiteral("сто"))
{
    fx.insertCarnet({{QStringLiteral("id"), id},
                     {QStringLiteral("GNumber"), id},
                     {QStringLiteral("STATUS"), 7},
                     {QStringLiteral("rFullNum"), number},
                     {QStringLiteral("Money"), QStringLiteral("EUR")},
                     {QStringLiteral("SumMoneyText"), sumText},
                     {QStringLiteral("GEndDate"), DateToDayNumber(QDate::currentDate()) + 300},
                     {QStringLiteral("LastDate"), DateToDayNumber(QDate::currentDate()) - id}});
}

// Walks the pages and their items in prepared order, so comparing the result checks the count and
// the print order together. A name that was not printed gives an empty list.
QStringList texts(const platform::Report &report, const QString &name)
{
    QStringList found;
    for (const platform::PreparedPage &page : report.preparedPages())
        for (const platform::PreparedItem &item : page.items)
            if (item.name == name)
                found << item.text;
    return found;
}

} // namespace

class tst_SearchReport : public QObject
{
    Q_OBJECT

private slots:
    void reportOfTheSearchResult()
    {
        ShellTestEnv env(kAdmin, 1);
        const QString file = env.fx.dataFile(QStringLiteral("SearchReport.fr3"));
        // QFile::copy refuses to overwrite, so a template already in the data folder has to go
        // first. The result is ignored because there may be none.
        QFile::remove(file);
        // Needs PELMARO_SOURCE_DIR in the environment; without it the path starts at /data and the
        // test stops here.
        QVERIFY(QFile::copy(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/SearchReport.fr3"), file));
        addCarnet(env.fx, 1, QStringLiteral("RU/123/24/0001"));
        addCarnet(env.fx, 2, QStringLiteral("RU/123/24/0002"));
        addCarnet(env.fx, 3, QStringLiteral("RU/123/24/0003"),
                  QStringLiteral("Один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь евро "
                                 "восемьдесят девять центов; из них страховая сумма двести тысяч евро"));
        env.open();
        platform::ClientDataSet &options = DM->cdsSearchOptions;
        options.append();
        options.setValue(QStringLiteral("OptionName"), QStringLiteral("Владелец"));
        options.setValue(QStringLiteral("Value"), QStringLiteral("acme"));
        options.post();

        bool printOffered = false;
        // The answer runs while the preview is open and writes to printOffered by reference, so
        // the flag is settled when the trigger below returns. Another kind of dialog leaves it
        // false and fails the test.
        env.fx.dialogs.answerDialog([&](QDialog *dialog) {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(dialog);
            if (!preview)
                return int(QDialog::Rejected);
            // The button is looked up by its text in Qt's own translation context, so the match
            // does not depend on the language. A hidden action does not count as offered.
            for (QAction *action : preview->findChildren<QAction *>())
                if (action->text() == QPrintPreviewDialog::tr("Print") && action->isVisible())
                    printOffered = true;
            return int(QDialog::Rejected);
        });
        // Starting from false makes the visible print button prove that the action does not rely
        // on the value it finds here.
        DM->frxReportCarnet.allowPrintInPreview = false;
        fList->aSearchReport->trigger();
        QVERIFY(env.events(0x40000103).isEmpty());
        QCOMPARE(env.fx.dialogs.dialogTitles().size(), 1);
        QVERIFY(printOffered);
        const platform::Report &report = DM->frxReportCarnet;
        QCOMPARE(texts(report, QStringLiteral("CarnetNumber1")), QStringList({"RU/123/24/0001", "RU/123/24/0002", "RU/123/24/0003"}));
        QCOMPARE(texts(report, QStringLiteral("OptionName1")), QStringList{"Владелец"});
        QCOMPARE(texts(report, QStringLiteral("OptionValue1")), QStringList{"acme"});
        QVERIFY(report.dataSet(QStringLiteral("frxDBDatasetSelect")) == nullptr); // detached again

        // A row grows with its longest text: the total in words of the third carnet takes four
        // lines, and every box of its row takes the same height.
        QList<platform::PreparedItem> third;
        // Takes the item with the number and the three prepared right after it, the boxes of one
        // row; index 2 is the sum in words. A second match of the number would make five items and
        // fail the size check.
        for (const platform::PreparedItem &item : report.preparedPages().constFirst().items)
            if (item.text == QLatin1String("RU/123/24/0003") || (!third.isEmpty() && third.size() < 4))
                third << item;
        QCOMPARE(third.size(), 4);
        QVERIFY(third.at(2).rect.height() > 12);
        for (const platform::PreparedItem &item : third)
            QCOMPARE(item.rect.height(), third.at(2).rect.height());
        // Measures the text again at the box's own width and font size 8; a lower box would cut
        // the text off.
        platform::ReportObject sum;
        sum.width = third.at(2).rect.width();
        sum.fontSize = 8;
        QVERIFY(third.at(2).rect.height() >= platform::memoTextHeight(sum, third.at(2).text));

        // Without the template: logged, no preview.
        QVERIFY(QFile::remove(file));
        // Forgets the first preview, so the empty title list below speaks for the second trigger
        // alone. The event log needs no such step, as it held no 0x40000103 before.
        env.fx.dialogs.clear();
        fList->aSearchReport->trigger();
        const auto errors = env.events(0x40000103);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().strings.value(0).endsWith(QStringLiteral("ListForm.TfList.aSearchReportExecute")));
        QVERIFY(env.fx.dialogs.dialogTitles().isEmpty());
    }
};

QTEST_MAIN(tst_SearchReport)
#include "tst_SearchReport.moc"
