/*
 * Times three pieces of Word work and notes the seconds with the file sizes: a goods table read
 * into goods rows, a search export written row by row, and the register's export run through the
 * list form on a filled database. The blocks run in that order and share a temporary folder,
 * removed when the function ends, and one result flag. Filling the database and checking the
 * output stay outside the timed spans. No time is held against a goal: the result rests on row
 * counts and on the register's file being there.
 */
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/ListForm.h"
#include "editing/EditFormImport.h"
#include "platform/DocxDocument.h"
#include "platform/DocxTemplate.h"
#include "store/CarnetList.h"
#include "support/CarnetFixture.h"
#include "support/OfficeTestFiles.h"

#include <QFile>
#include <QUrl>
#include <QTemporaryDir>

namespace bench {

// rows sizes the import alone, carnets both exports.
bool wordBenchmark(int rows, int carnets)
{
    QTemporaryDir dir;
    bool ok = true;

    // The editor's Word import: the goods table read and made goods rows.
    {
        QList<QStringList> goods{{"№", "Наименование", "Кол-во", "Вес", "Стоимость", "Страна"}, {"1", "2", "3", "4", "5", "6"}};
        for (int i = 0; i < rows; ++i)
            goods.append({QString::number(i + 1), QStringLiteral("Ноутбук Lenovo ThinkPad X1 Carbon, серийный номер %1").arg(i),
                          "1", "1,5", "1500,00", "CN"});
        const QString path = dir.filePath(QStringLiteral("project.docx"));
        // The two one-cell tables put the goods third in the document. Of the rows + 2 rows in the
        // goods table the import must return exactly rows, so the heading and the line of column
        // numbers must not come back as goods.
        writeDocx(path, {{{"a"}}, {{"b"}}, goods});
        const double t0 = now();
        const QList<TGoodsRow> read = WordGoodsRows(WordProjectTable(path), 1);
        const double seconds = now() - t0;
        ok = read.size() == rows && ok;
        note(QStringLiteral("Word import, %1 goods rows (%2 KB): %3 s").arg(rows).arg(QFile(path).size() / 1024).arg(seconds, 0, 'f', 3));
    }

    // The search export's writing: each carnet a row and two goods rows.
    {
        const QString target = dir.filePath(QStringLiteral("search.docx"));
        const double t0 = now();
        platform::DocxTemplate doc;
        doc.load(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/SearchTemplate.docx"));
        for (int i = 0; i < carnets; ++i) {
            doc.appendRow(2, {QStringLiteral("RU/123/24/%1").arg(i, 5, 10, QLatin1Char('0')), "31.12.2025",
                              "Москва 01.02.2024", "ООО «Ромашка» Москва, ул. Тверская, д. 1", "Иванов И. И.", "выставка",
                              QString(), "Администратор", "выдан"});
            for (int g = 0; g < 2; ++g) {
                // Nine cells like the carnet's row above, with only the seventh filled, the one
                // that row leaves empty.
                QStringList row(9);
                row[6] = QStringLiteral("Ноутбук Lenovo ThinkPad, серийный № %1").arg(g);
                doc.appendRow(2, row);
            }
        }
        // Removed after the appending, so the row that goes is one the template brought, not a
        // carnet's.
        doc.deleteRow(2, 2);
        doc.save(target);
        const double seconds = now() - t0;
        // Read back while within what the reader of outside documents accepts.
        if (carnets <= 10000) {
            platform::DocxDocument check;
            check.load(target);
            // One template row stays and each carnet adds three: 10000 carnets give 30001 rows.
            ok = check.rowCount(2) == 1 + 3 * carnets && ok;
        }
        note(QStringLiteral("Word export, %1 carnets (%2 KB): %3 s").arg(carnets).arg(QFile(target).size() / 1024).arg(seconds, 0, 'f', 3));
    }
    // The register's export of the whole list, from the database to the written file.
    {
        CarnetFixture fx;
        fx.loadAll();
        fillDatabase(DM->ASQLite3DBd, carnets, 2, QString::fromLatin1(CarnetFixture::kXoqn));
        copyFile(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/SearchTemplate.docx"),
                 fx.dataFile(QStringLiteral("SearchTemplate.docx")));
        // The administrator's list holds every carnet.
        CurrentUser().id = 1;
        CurrentUser().name = QStringLiteral("Главный");
        TfList list(DM->Services());
        store::CarnetList &carnetList = DM->carnetList;
        store::CarnetListQuery everyone = carnetList.query();
        everyone.mineOnlyUser.reset();
        // Closed while the query changes and opened again before the clock starts, so opening the
        // list is not timed.
        carnetList.close();
        carnetList.setQuery(everyone);
        carnetList.open();
        // Reports success without opening anything.
        list.OpenDocument = [](const QUrl &) { return true; };
        const QString target = dir.filePath(QStringLiteral("register.docx"));
        fx.dialogs.answerPath(target);
        const double t0 = now();
        list.aSearchWordExecute();
        const double seconds = now() - t0;
        ok = QFile::exists(target) && ok;
        note(QStringLiteral("register export, %1 carnets in the list (%2 KB): %3 s")
                 .arg(carnetList.carnets().recordCount())
                 .arg(QFile(target).size() / 1024)
                 .arg(seconds, 0, 'f', 3));
    }
    if (!ok)
        note(QStringLiteral("the Word documents read back differ"));
    return ok;
}

} // namespace bench
