/*
 * Checks how a carnet editor is filled from a project answer in XML, a Word table or an Excel
 * book, and how refusals show up in texts, dialogs and the event log. The first slots call the
 * parsing functions directly. The editor slots build an EditEnv, open a new carnet, put the input
 * in a data file or a scripted dialog, run one handler and read the widgets, the edit buffer or
 * the database. Goods from the three sources are flattened by goodsTexts() to one text form, so
 * the same expectations serve them all. DM, the status text and the help line are global state
 * shared with the editor.
 */
#include "editing/EditForm.h"
#include "editing/EditFormImport.h"
#include "editing/EditView.h"

#include "carnet/HelpLine.h"
#include "editing/EditFormGoods.h"
#include "globals/DayNumbers.h"
#include "platform/BuildBudget.h"
#include "platform/FileLimits.h"
#include "platform/DataProtection.h"
#include "platform/BackgroundWork.h"
#include "platform/OfficeConverter.h"
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"

#include "carnet/ShellTestEnv.h"
#include "support/OfficeTestFiles.h"
#include "support/TempProgramFolder.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens the shell and also keys the options in login(), so the values saved there are the ones the
// dialog has to show.
const QString kUser = QStringLiteral("Иванов");

// Keeps the shell alive for one test slot. The reference from newCarnet() belongs to a view in the
// shell's main window, so it must not be used after this object is gone.
struct EditEnv
{
    EditEnv() : shell(kUser, 2)
    {
        // The shell is opened first because the registration dereferences both the main window and
        // DM.
        shell.open();
        RegisterEditView(*shell.main, DM->Services());
    }

    ShellTestEnv shell;
    ScriptedDialogs &dialogs() { return shell.fx.dialogs; }
    QString data(const QString &name) const { return shell.fx.dataFile(name); }

    // Goes through the list's own action for a new carnet, so the editor is reached as a user
    // reaches it. The lookup by the name "fEdit" relies on the registration made in the
    // constructor.
    TfEdit &newCarnet()
    {
        fList->aNewExecute();
        // Runs what the action left in the event queue before the view is looked up.
        QCoreApplication::processEvents();
        return *qobject_cast<TfEdit *>(shell.main->View(QStringLiteral("fEdit")));
    }

    // The strings of an event are joined by a blank before the search, so a text may span two of
    // them. The match is a case-sensitive substring, and events from the whole life of the
    // environment are searched.
    bool logged(const QString &text) const
    {
        for (const platform::Event &event : shell.fx.events.events())
            if (event.strings.join(' ').contains(text))
                return true;
        return false;
    }
};

QString plain(const QByteArray &rtf)
{
    // Trimming drops the paragraph end that RTF text may carry, so blanks at the edges of a field
    // are not compared.
    return platform::rtfToPlainText(rtf).trimmed();
}

// The items keep their order in the box, because the tests compare the position of a currency as
// well as its presence.
QStringList currencies(const QComboBox *box)
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    return names;
}

QStringList currenciesOf(int language)
{
    QStringList names;
    platform::ClientDataSet &money = DM->dictionaries.cdsMoney;
    // The filter stays set on the shared dictionary after the return, so later readers of cdsMoney
    // see this language until another filter replaces it.
    money.setFilter({{QStringLiteral("LangId"), language}});
    for (money.first(); !money.eof(); money.next())
        names << money.value(QStringLiteral("MoneyL")).toString();
    return names;
}

// One line per row, fields split by "|": number, number text, description, count, weight, value,
// country. A row "3-5" of lamps reads "3|3-5|Lamp|3|1.5|0|DE". Missing and unreadable amounts both
// show as 0 in the expected texts.
QString goodsTexts(const TGoodsRows &rows)
{
    QStringList lines;
    // The number goes in by its own arg() call; the six strings then go in together in one pass,
    // so a "%1" inside a description would stay as text and not be taken for a place marker.
    for (const TGoodsRow &row : rows.Rows())
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(row.Intf1Num)
                     .arg(row.f1Num, plain(row.rcf2Goods), row.f3Count.toString(), row.f4Weight.toString(),
                          row.f5Value.toString(), row.f6Country);
    return lines.join(QLatin1Char('\n'));
}

// The text as RTF source: ASCII as it stands, the rest as \uN escapes.
QByteArray rtfText(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 128)
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(qint16(c.unicode())) + "?";
    }
    return out;
}

// A goods table starts with two rows that are not goods, the captions and the column numbers. The
// second looks like data, with "1" in the number cell, yet it must not become a goods row.
const QList<QStringList> kHead = {{"Номер", "Описание", "Кол-во", "Вес", "Стоимость", "Страна"},
                                  {"1", "2", "3", "4", "5", "6"}};

} // namespace

// Qt Test runs the private slots one by one and feeds a slot from its namesake ending in _data.
// Editor slots build their own EditEnv, so they do not rely on what an earlier slot left in an
// editor.
class tst_EditFormImport : public QObject
{
    Q_OBJECT

private slots:
    // ---- rules without widgets
    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "1.5" << true << 1.5;
        QTest::newRow("comma") << "1,5" << true << 1.5;
        QTest::newRow("blanks around") << " 2 " << true << 2.0;
        QTest::newRow("negative") << "-3,25" << true << -3.25;
        // Point and comma both count as the decimal separator, so this text has two of them and is
        // refused instead of being read as 1234.5.
        QTest::newRow("two separators") << "1.234,5" << false << 0.0;
        QTest::newRow("group blank") << "1 000" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "kg" << false << 0.0;
        // Qt's own text-to-double conversion accepts this word, so it needs a case of its own: an
        // infinite weight or cost must not get into the goods.
        QTest::newRow("infinite") << "inf" << false << 0.0;
    }
    void decimals()
    {
        QFETCH(QString, text);
        // Starts at 0, the value the refused rows expect, so a refusal may either leave the
        // variable alone or set it to 0.
        double value = 0;
        QTEST(ImportStrToFloat(text, &value), "ok");
        QTEST(value, "value");
    }

    void projectDocumentRules()
    {
        // The row stands after another element and the goods are mixed with a <note/>, so both
        // have to be found by name and not by position. The bad values in it are of the forgiven
        // kind: they fall back to a default.
        const TProjectDocument doc(
            "<p><other/><row language=\"x\" expiration=\"45000,75\" insuranceCertificateDate=\"05.03.2024\">"
            "<uGoodsList><commodity itemOrder=\"3-5\" description=\"Lamp\" itemCount=\"3\" weight=\"1,5\" "
            "cost=\"x\" country=\"DEU\"/><note/><commodity itemOrder=\"6\"/></uGoodsList></row></p>");
        // The language "x" is not a number, so the default 1033 is taken.
        QCOMPARE(doc.Language(), 1033);
        // The fraction of a day number is dropped: "45000,75" is day 45000.
        QCOMPARE(doc.DayNumberDate("expiration"), std::optional<QDate>(DayNumberToDate(45000)));
        QVERIFY(!doc.DayNumberDate("issued"));
        QCOMPARE(doc.InsuranceDate(), std::optional<QDate>(QDate(2024, 3, 5)));
        TGoodsRows rows;
        // The argument ends up as idC of the rows, checked below as 7. "3-5" gives the number 3
        // and keeps its full text, the cost "x" becomes 0 and "DEU" is cut to "DE".
        for (const TGoodsRow &row : doc.Goods(7))
            rows.Append(row);
        QCOMPARE(goodsTexts(rows), QStringLiteral("3|3-5|Lamp|3|1.5|0|DE\n6|6||0|0|0|"));
        QCOMPARE(rows.At(1).idC, 7);

        QCOMPARE(TProjectDocument("<p><row language=\"1049\"/></p>").Language(), 1049);
        // Blanks serve as well as dots between the parts of a date, and one digit is enough for
        // day or month.
        QCOMPARE(TProjectDocument("<p><row insuranceCertificateDate=\"5 3 2024\"/></p>").InsuranceDate(),
                 std::optional<QDate>(QDate(2024, 3, 5)));
        // From here on the input is not forgiven: an impossible date, letters in itemOrder, a
        // document without a row and text that is no XML all throw, where a bad amount would only
        // become 0.
        QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                 TProjectDocument("<p><row insuranceCertificateDate=\"31.02.2024\"/></p>").InsuranceDate());
        QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                 TProjectDocument("<p><row><uGoodsList><commodity itemOrder=\"abc\"/></uGoodsList></row></p>")
                                     .Goods(1));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TProjectDocument("<p><nothing/></p>"));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TProjectDocument("not xml"));
    }

    // A project answer at the worker's 16 MB of empty elements would build a gigabyte of DOM: it
    // is refused by what its document would build, before the DOM is made.
    void projectDocumentWithinTheCeiling()
    {
        // The sizes add up to 9 + 4 194 300 * 4 + 4 = 16 777 213 bytes, three short of 16 MB, so
        // the size of the text alone gives no ground for refusal.
        const QByteArray elements = "<p><row/>" + QByteArray("<a/>").repeated(4 * 1024 * 1024 - 4) + "</p>";
        QVERIFY(elements.size() <= 16 * 1024 * 1024);
        // Caught by hand because the message matters too: it has to name the size of the built
        // document as the cause, not a syntax error.
        try {
            TProjectDocument document(elements);
            QFAIL("the document was built");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Документ проекта не читается: Документ XML в прочитанном "
                                                           "виде больше допустимого размера (128 МБ)")),
                     qPrintable(e.message()));
        }
        // The same shape with 10 000 elements has to be built, which shows that empty elements as
        // such are not refused. An absent attribute reads as nullopt, not as an empty string.
        QVERIFY(TProjectDocument("<p><row/>" + QByteArray("<a/>").repeated(10000) + "</p>").Attribute("x") == std::nullopt);
    }

    void wordRows()
    {
        // Either kind of line break becomes \r\n, and a run of breaks becomes a single one. A cell
        // mark \x07 vanishes, a tab turns into a blank, and a trailing \x0b leaves nothing behind.
        QCOMPARE(WordDescriptionText("a\rb"), QStringLiteral("a\r\nb"));
        QCOMPARE(WordDescriptionText("a\nb\n\nc"), QStringLiteral("a\r\nb\r\nc"));
        QCOMPARE(WordDescriptionText(QString("x\x07y\tz\x0b")), QStringLiteral("xy z"));

        QList<QStringList> table = kHead;
        // Word cells are typed by people, so they are read more loosely: "№ 1" is 1, "2 шт" is 2,
        // "1.5 kg" is 1.5, "abc" is 0 and "Germany" becomes "GE". The last row has one cell only;
        // its absent cells count as empty.
        table << QStringList{"№ 1", "Camera\nLens", "2 шт", "1.5 kg", "1,25", "de"}
              << QStringList{"3-5", "Tripod", "", "", "abc", "Germany"} << QStringList{"x"};
        TGoodsRows rows;
        for (const TGoodsRow &row : WordGoodsRows(table, 4))
            rows.Append(row);
        // The row "x" was last in the table but comes first here: it has no digits, so its number
        // is 0, and the collected rows run by number.
        QCOMPARE(goodsTexts(rows), QStringLiteral("0|0||0|0|0|\n1|1|Camera\nLens|2|1.5|1.25|DE\n3|3-5|Tripod|0|0|0|GE"));
        QVERIFY(WordGoodsRows(kHead, 1).isEmpty());
        // A number cell with a dash and nothing before it is refused, while one without digits, as
        // above, passes as 0.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, WordGoodsRows(kHead + QList<QStringList>{{"-5"}}, 1));
    }

    // Every row's rich text is a copy of its cell: one long description in every row of a table
    // is refused by what the rows would hold together, a few such rows are read.
    void goodsCopiesWithinTheCeiling()
    {
        // 100 000 characters in each of 2 000 rows make 200 million characters of descriptions. No
        // single cell is out of bounds; only the total is.
        const QString description(100000, QLatin1Char('x'));
        QList<QStringList> table = kHead;
        for (int r = 1; r <= 2000; ++r)
            table.append({QString::number(r), description, "1", "1", "1", "IT"});
        try {
            WordGoodsRows(table, 1);
            QFAIL("2 000 copies of the description were made");
        } catch (const platform::EBuildLimit &e) {
            QVERIFY2(e.message().contains(QStringLiteral("больше допустимого размера")), qPrintable(e.message()));
        }
        // Cutting from the end keeps the two head rows and the first ten goods rows, about a
        // million characters. The last description is then compared whole, so a silently shortened
        // copy would fail.
        table.resize(kHead.size() + 10);
        const QList<TGoodsRow> rows = WordGoodsRows(table, 1);
        QCOMPARE(rows.size(), 10);
        QCOMPARE(platform::rtfToPlainText(rows.last().rcf2Goods), description);
    }

    void wordTableFromEachFormat()
    {
        QTemporaryDir dir;
        // The goods are expected in the third table of the document. The two before it are
        // fillers, and with only one filler the document must be refused, although its last table
        // holds goods.
        const QList<QStringList> goods = kHead + QList<QStringList>{{"1", "Camera", "1", "2", "3", "FR"}};
        const QString docx = dir.filePath("p.docx");
        QVERIFY(writeDocx(docx, {{{"a"}}, {{"b"}}, goods}));
        QCOMPARE(WordProjectTable(docx), goods);
        QVERIFY(writeDocx(docx, {{{"a"}}, goods}));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, WordProjectTable(docx));

        const QString rtf = dir.filePath("p.rtf");
        QByteArray text = "{\\rtf1\\ansi\\ansicpg1251 ";
        for (int t = 0; t < 3; ++t) {
            // The paragraph between the tables matters: RTF has no mark for the end of a table, so
            // rows that follow each other directly would read as one table.
            text += "\\pard Table\\par ";
            const QList<QStringList> rows = t == 2 ? goods : QList<QStringList>{{"x", "y"}};
            for (const QStringList &row : rows) {
                // Two cell bounds are declared for every row, though a goods row carries six \cell
                // marks. The cells must therefore be taken from the marks and not from the bounds.
                text += "\\trowd\\cellx1000\\cellx2000 ";
                for (const QString &cell : row)
                    text += "\\pard\\intbl " + rtfText(cell) + "\\cell ";
                text += "\\row ";
            }
        }
        text += "\\pard\\par}";
        QVERIFY(writeTestFile(rtf, text));
        QCOMPARE(WordProjectTable(rtf), goods);
    }

    // ---- the project document into the editor
    void projectFillsTheEditor()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        const QStringList french = currenciesOf(1036);
        // The second currency is chosen below, since the first would also be the current one if
        // the attribute were ignored.
        QVERIFY(french.size() > 1);
        const QString xml =
            QStringLiteral("<project><row ingoingCountriesCount=\"3\" transitCountriesCount=\"2\" "
                           "outgoingCountriesCount=\"4\" language=\"1036\" currency=\"%1\" holder=\"Société &amp; Co\" "
                           "address=\"1 rue\" usage=\"Salon\" expiration=\"45500\" issued=\"45100,5\" "
                           "sumText=\"cent\" insuranceCertificateDate=\"05.03.2024\" insuranceCertificate=\"INS-1\">"
                           "<uGoodsList><commodity itemOrder=\"1\" description=\"Caméra\" itemCount=\"1\" "
                           "weight=\"2,5\" cost=\"100.5\" country=\"FR\"/><commodity itemOrder=\"2-4\" "
                           "description=\"Lampes\" itemCount=\"3\" weight=\"x\" country=\"DEU\"/></uGoodsList>"
                           "</row></project>")
                .arg(french.at(1));
        // GetProject() takes no text; it reads the answer from this file in the user's data
        // folder, so the file must be there before the call.
        QVERIFY(writeTestFile(env.data("serv.xml"), xml.toUtf8()));
        // Normally the download action disables itself when it starts. Here the last step is
        // called directly, so the test sets that state to see that GetProject() lifts it.
        edit.aDownLoadOskam2->setEnabled(false);
        // This pair of codes stands for a finished request, the only one of those tried in
        // chainReplies() that gets as far as reading the answer.
        edit.GetProject(0, 2);

        QCOMPARE(StatusText(), QStringLiteral("Загрузка завершена"));
        QVERIFY(edit.aDownLoadOskam2->isEnabled());
        QVERIFY(edit.IsModified());
        QCOMPARE(edit.MaskCountCountryInput->text(), QStringLiteral("3"));
        QCOMPARE(edit.MaskCountCountryTransit->text(), QStringLiteral("2"));
        QCOMPARE(edit.MaskCountCountryOutput->text(), QStringLiteral("4"));
        QCOMPARE(edit.CarnetLanguage, quint16(1036));
        QVERIFY(edit.RadioGroupLanguageItems->button(1)->isChecked());
        QCOMPARE(currencies(edit.ComboBoxMoney), french);
        QCOMPARE(edit.ComboBoxMoney->currentText(), french.at(1));
        QCOMPARE(edit.RichEditHN->toPlainText(), QStringLiteral("Société & Co"));
        // The text has to reach the edit buffer as well as the widget, with the entity &amp;
        // decoded to a plain ampersand.
        QCOMPARE(plain(DM->editBuffer.carnet.rcMasterHolder.value_or(QByteArray())), QStringLiteral("Société & Co"));
        QCOMPARE(edit.RichEditHA->toPlainText(), QStringLiteral("1 rue"));
        // No attribute for the representative means no value at all in the buffer, which differs
        // from an empty rich text.
        QVERIFY(!DM->editBuffer.carnet.rcRepresentativeName);
        QVERIFY(edit.RichEditRN->toPlainText().isEmpty());
        QCOMPARE(edit.RichEditIntended->toPlainText(), QStringLiteral("Salon"));
        QCOMPARE(edit.GEndDate(), DayNumberToDate(45500));
        QCOMPARE(edit.IStartDate(), DayNumberToDate(45100));
        QCOMPARE(edit.MemoSumma->toPlainText(), QStringLiteral("cent"));
        // Neither this name nor the city below is in the XML, so both have to come from the
        // program's own data.
        QCOMPARE(edit.StaticXoqName->text(), QStringLiteral("Chambre de commerce de test"));
        QCOMPARE(edit.StaticI->text(), QStringLiteral("Moscou"));
        QCOMPARE(edit.DateTimePickerInsurance->date(), QDate(2024, 3, 5));
        QCOMPARE(edit.EditInsurance->text(), QStringLiteral("INS-1"));
        // The second row has the weight "x" and no cost; both end as 0 without stopping the
        // import.
        QCOMPARE(goodsTexts(edit.GoodsPage->cdsD),
                 QStringLiteral("1|1|Caméra|1|2.5|100.5|FR\n2|2-4|Lampes|3|0|0|DE"));
        QCOMPARE(edit.GoodsPage->cdsD.At(1).idC, qint32(DM->editBuffer.carnet.id));
        // The saved carnet holds what was imported.
        QVERIFY(edit.aOKExecute());
        // Asks the database and not the editor, so a value that was shown but not written would be
        // noticed. The goods are counted by the same carnet id, which also checks their link to
        // it.
        QCOMPARE(ShellTestEnv::column(QStringLiteral("select Language from Ccod where id = %1").arg(DM->editBuffer.EditId)).toInt(), 1036);
        QCOMPARE(ShellTestEnv::count("Gcod", QStringLiteral("idC = %1").arg(DM->editBuffer.EditId)), 2);
    }

    void projectWithoutOptionalAttributes()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        // Absent attributes are not treated alike: the end date keeps what the new carnet had, the
        // sum text is emptied, and the language goes back to 1033 with its first currency. Old
        // values are set beforehand to tell these cases apart.
        const QDate end = edit.GEndDate();
        edit.MemoSumma->setPlainText("old sum");
        edit.RichEditHN->setPlainText("old holder");
        QVERIFY(writeTestFile(env.data("serv.xml"), "<p><row holder=\"H\"/></p>"));
        edit.GetProject(0, 2);
        QCOMPARE(StatusText(), QStringLiteral("Загрузка завершена"));
        QCOMPARE(edit.CarnetLanguage, quint16(1033));
        QVERIFY(edit.RadioGroupLanguageItems->button(0)->isChecked());
        QCOMPARE(currencies(edit.ComboBoxMoney), currenciesOf(1033));
        QCOMPARE(edit.ComboBoxMoney->currentIndex(), 0);
        QCOMPARE(edit.GEndDate(), end);
        QVERIFY(edit.MemoSumma->toPlainText().isEmpty());
        QCOMPARE(edit.RichEditHN->toPlainText(), QStringLiteral("H"));
        QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 0);
    }

    void projectFailures_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("status");
        // Shows how far the import got. "H" means the cover was already written when the goods or
        // the insurance date failed, and it is not rolled back; "old" means that nothing was
        // written.
        QTest::addColumn<QString>("holder"); // the cover after the failure
        QTest::addColumn<bool>("errorEvent");
        QTest::newRow("letters in itemOrder")
            << QByteArray("<p><row holder=\"H\"><uGoodsList><commodity itemOrder=\"ab\"/></uGoodsList></row></p>")
            << "Сбой при разборе проекта" << "H" << true;
        QTest::newRow("bad date") << QByteArray("<p><row holder=\"H\" insuranceCertificateDate=\"40.1.2024\"/></p>")
                                  << "Сбой при разборе проекта" << "H" << true;
        QTest::newRow("no row") << QByteArray("<p/>") << "Сбой при разборе проекта" << "old" << true;
        // Made larger than the bound below (a sparse file): refused before it is read.
        QTest::newRow("too large") << QByteArray("<p/>") << "Сбой при разборе проекта" << "old" << true;
        // A refusal by the server is a well-formed answer, so it has its own status and no error
        // event of GetProject, but the server's words still go to the log.
        QTest::newRow("refused") << QByteArray("<dataPacket name=\"authfailed\"><message>нет</message></dataPacket>")
                                 << "ошибка получения проекта" << "old" << false;
    }

    void projectFailures()
    {
        QFETCH(QByteArray, xml);
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        edit.RichEditHN->setPlainText("old");
        QVERIFY(writeTestFile(env.data("serv.xml"), xml));
        // The text is written first and the file then stretched to one byte over the bound, so the
        // size is the only thing special about it.
        if (QByteArray(QTest::currentDataTag()) == "too large")
            QVERIFY(QFile::resize(env.data("serv.xml"), platform::sizeLimit::kProject + 1));
        edit.aDownLoadOskam2->setEnabled(false);
        edit.GetProject(0, 2);
        QTEST(StatusText(), "status");
        QTEST(edit.RichEditHN->toPlainText(), "holder");
        QVERIFY(edit.aDownLoadOskam2->isEnabled());
        QTEST(env.logged("]TfEdit.GetProject"), "errorEvent");
        if (QByteArray(QTest::currentDataTag()) == "refused")
            QVERIFY(env.logged("ошибка из oskam:  нет"));
    }

    void chainReplies()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        // Disables the action and empties the status before each call, so what is read afterwards
        // comes from this call and not from the one before.
        const auto run = [&edit](void (TfEdit::*handler)(int, int), int wParam, int lParam) {
            edit.aDownLoadOskam2->setEnabled(false);
            SetStatusText(QString());
            (edit.*handler)(wParam, lParam);
            return StatusText();
        };
        // With 1 as the second code the worker did not start; with 2 it ran, and a negative first
        // code tells that its request failed. Each handler words the second case differently.
        QCOMPARE(run(&TfEdit::GetMessageOskam, 0, 1), QStringLiteral("Ошибка запуска в программе"));
        QCOMPARE(run(&TfEdit::GetMessageOskam, -3, 2), QStringLiteral("Ошибка обращения GetMessageOskam(hello)"));
        QCOMPARE(run(&TfEdit::GetProject, 0, 1), QStringLiteral("Ошибка запуска в программе"));
        QCOMPARE(run(&TfEdit::GetProject, -1, 2), QStringLiteral("Ошибка обращения к Oskam"));
        // run() disables the action every time, so this speaks for the last of the four calls.
        QVERIFY(edit.aDownLoadOskam2->isEnabled());
        // A refused hello shows the server's message.
        QVERIFY(writeTestFile(env.data("hello.xml"),
                              "<dataPacket name=\"authfailed\"><message>Доступ закрыт</message></dataPacket>"));
        // Earlier messages are dropped so that the list holds this reply only. A bad hello is told
        // in a message box, which is why the status returned by run() is not looked at.
        env.dialogs().clear();
        run(&TfEdit::GetMessageOskam, 0, 2);
        QCOMPARE(env.dialogs().messageTexts(), QStringList("Доступ закрыт"));
        QVERIFY(edit.aDownLoadOskam2->isEnabled());
        QVERIFY(writeTestFile(env.data("hello.xml"), ""));
        env.dialogs().clear();
        run(&TfEdit::GetMessageOskam, 0, 2);
        QCOMPARE(env.dialogs().messageTexts(), QStringList("Сервер вернул пустую строку на hello"));
    }

    // The login dialog: pre-filled from the options, the password stored protected, a project
    // number with letters starts nothing, a worker that cannot start tells why.
    void login()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        DM->options.SaveOption(kUser, "AccountOskam", "expert");
        // Stored without protection on purpose: such a value must still be shown in the dialog as
        // it is.
        DM->options.SaveOption(kUser, "PasswordOskam", "plain-old");
        QString shownPassword;
        // Only queues the answer; the inner function runs later, when the dialog opens. It
        // therefore holds its own copy of the project number but writes the password into the
        // variable of the test.
        const auto answer = [&](const QString &project) {
            env.dialogs().answerDialog([&shownPassword, project](QDialog *d) {
                // Read before the next line overwrites the field, so this is what the dialog was
                // pre-filled with.
                shownPassword = d->findChild<QLineEdit *>("edExpertPassword")->text();
                d->findChild<QLineEdit *>("edExpertPassword")->setText("s3,cret");
                d->findChild<QLineEdit *>("edOwnerLogin")->setText("owner");
                d->findChild<QLineEdit *>("edProjectNumber")->setText(project);
                return QDialog::Accepted;
            });
        };
        answer("12a");
        edit.aDownLoadOskam2Execute();
        QCOMPARE(shownPassword, QStringLiteral("plain-old"));
        QCOMPARE(env.dialogs().messageTexts(), QStringList("Номер заготовки вводится цифрами."));
        QVERIFY(edit.aDownLoadOskam2->isEnabled());
        // The dialog was accepted with a new password, yet the old one is still stored: the
        // project number is checked before anything is saved.
        QCOMPARE(DM->options.ReadOption(kUser, "PasswordOskam"), QStringLiteral("plain-old"));

        answer("007");
        edit.aDownLoadOskam2Execute();
        // The start is only queued, so the action is still disabled right after the call.
        // QTRY_VERIFY below runs the event loop until the failed start enables it again.
        QVERIFY(!edit.aDownLoadOskam2->isEnabled());
        const QString stored = DM->options.ReadOption(kUser, "PasswordOskam");
        // The prefix tells a protected value from a plain one such as "plain-old".
        QVERIFY(stored.startsWith("P1:"));
        QCOMPARE(platform::UnprotectText(stored), QStringLiteral("s3,cret"));
        QCOMPARE(edit.OskamPassword, QStringLiteral("s3,cret"));
        // The number is kept as text, so its leading zeros survive.
        QCOMPARE(edit.OskamProjectId, QStringLiteral("007"));
        // No worker in the test's program folder: the queued start fails and says so.
        QTRY_VERIFY(edit.aDownLoadOskam2->isEnabled());
        QVERIFY(StatusText().startsWith("Ошиблись с загрузкой: "));
        // Also covers the events of the failed start, where the values meant for the worker could
        // easily slip into a message.
        for (const platform::Event &event : env.shell.fx.events.events())
            QVERIFY(!event.strings.join(' ').contains("s3,cret"));

        // The next dialog shows the stored password in clear.
        answer("7");
        edit.aDownLoadOskam2Execute();
        QCOMPARE(shownPassword, QStringLiteral("s3,cret"));
        QTRY_VERIFY(edit.aDownLoadOskam2->isEnabled());
    }

    // ---- Word and Excel into the editor
    void wordImport()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        QTemporaryDir dir;
        const QString good = dir.filePath("project.docx");
        const QString bad = dir.filePath("two.docx");
        const QList<QStringList> goods = kHead + QList<QStringList>{{"1", "Camera", "2", "1.5 kg", "10", "it"}};
        QVERIFY(writeDocx(good, {{{"a"}}, {{"b"}}, goods}));
        QVERIFY(writeDocx(bad, {{{"a"}}, goods}));
        // Word supplies goods only, so the cover must survive the import, unlike with a project
        // answer or an Excel book.
        edit.RichEditHN->setPlainText("cover stays");

        env.dialogs().answerPath(good);
        edit.aDownLoadWordExecute();
        QCOMPARE(goodsTexts(edit.GoodsPage->cdsD), QStringLiteral("1|1|Camera|2|1.5|10|IT"));
        QVERIFY(edit.IsModified());
        QCOMPARE(edit.RichEditHN->toPlainText(), QStringLiteral("cover stays"));
        QVERIFY(StatusText().isEmpty());

        // A refusal reaches the user in its own words; the event stays.
        env.dialogs().answerPath(bad);
        edit.aDownLoadWordExecute();
        QCOMPARE(HelpLineText(), QStringLiteral("В документе \"%1\" меньше трёх таблиц").arg(bad));
        QVERIFY(env.logged("EditForm.TfEdit.aDownLoadWordExecute"));
        // The one row is from the first import: a failed file leaves the goods as they were.
        QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 1);

        const QString damaged = dir.filePath("damaged.docx");
        QFile file(damaged);
        // Starts with the ZIP signature but holds no archive, so the failure arises while the
        // container is being opened. The user must then see a text naming the file and not the
        // general one.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("PK\x03\x04 no archive") > 0);
        file.close();
        env.dialogs().answerPath(damaged);
        edit.aDownLoadWordExecute();
        QVERIFY2(HelpLineText().contains(damaged), qPrintable(HelpLineText()));
        QVERIFY(HelpLineText() != QStringLiteral("Сбой в программе. Смотри Event Log."));
        QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 1);

        // An empty path stands for a file dialog that was cancelled; the goods must stay.
        env.dialogs().answerPath(QString());
        SetHelpLine("x");
        edit.aDownLoadWordExecute();
        QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 1);
    }

    // The file is read off the window's thread: meanwhile the editor neither saves nor is left
    // nor imports again, and the main window starts nothing that writes the carnets.
    void editorWaitsForTheImport()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        QTemporaryDir dir;
        const QString path = dir.filePath("project.docx");
        QVERIFY(writeDocx(path, {{{"a"}}, {{"b"}}, kHead + QList<QStringList>{{"1", "Camera", "2", "1", "10", "it"}}}));
        QMap<QString, bool> during;
        QStringList mainEnabled;
        // The handler comes back only when the import is over, so the disabled state can be seen
        // only from inside. This signal arrives while the work is running and takes the snapshot.
        const QMetaObject::Connection started = connect(
            &platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged, this, [&](bool running) {
                if (!running)
                    return;
                // Names go with their states in the map, so a failed comparison tells which action
                // was left enabled.
                for (QAction *action : {edit.aOK, edit.aCancel, edit.aDownLoadWord, edit.aDownLoadExcel})
                    during[action->objectName()] = action->isEnabled();
                for (QAction *action : {env.shell.main->aList, env.shell.main->aSearch, env.shell.main->aEdit})
                    if (action->isEnabled())
                        mainEnabled << action->objectName();
            });
        env.dialogs().answerPath(path);
        edit.aDownLoadWordExecute();
        // BackgroundWork is a shared instance that outlives this slot, while the function
        // connected to it refers to local variables, so the connection must not remain.
        disconnect(started);
        // Comparing the whole map also proves that the signal came: without it the map would be
        // empty, whereas the list of main window actions would look right.
        QCOMPARE(during, (QMap<QString, bool>{{"aOK", false}, {"aCancel", false}, {"aDownLoadWord", false},
                                              {"aDownLoadExcel", false}}));
        QCOMPARE(mainEnabled, QStringList());
        QCOMPARE(goodsTexts(edit.GoodsPage->cdsD), QStringLiteral("1|1|Camera|2|1|10|IT"));
        for (QAction *action : {edit.aOK, edit.aCancel, edit.aDownLoadWord, edit.aDownLoadExcel})
            QVERIFY(action->isEnabled());
    }

    void wordLegacyDocThroughTheConverter()
    {
        // Needs a real LibreOffice, so it is skipped outside the office entry and where the
        // program is not installed; a skip is not a failure.
        if (!officeEntry())
            QSKIP("runs in the entry labelled office");
        if (platform::officeConverterProgram().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        env.dialogs().answerPath(fixturePath("projects/goods.doc"));
        edit.aDownLoadWordExecute();
        QCOMPARE(HelpLineText(), QString());
        QCOMPARE(goodsTexts(edit.GoodsPage->cdsD),
                 QStringLiteral("1|1|Фотоаппарат|2|1.5|100|DE\n2|2-3|Lamp|2|0.5|20.25|FR"));
    }

    void excelLegacyXlsThroughTheConverter()
    {
        if (!officeEntry())
            QSKIP("runs in the entry labelled office");
        if (platform::officeConverterProgram().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        // Reads the book without an editor, so only the conversion and the parsing are under test,
        // not the widgets.
        const TExcelProject project = ReadExcelProject(fixturePath("projects/project.xls"), 5);
        QCOMPARE(project.holder, QStringLiteral("ООО «Ромашка»"));
        QCOMPARE(project.countInput, QStringLiteral("2"));
        QCOMPARE(project.language, 1033);
        TGoodsRows rows;
        for (const TGoodsRow &row : project.goods)
            rows.Append(row);
        QCOMPARE(goodsTexts(rows), QStringLiteral("1|1|Ноутбук Lenovo|1|2.3|1500|CN\n2|2-4|Монитор|3|4.5|300|KR"));
    }

    void legacyDocWithoutConverterNamesThePackages()
    {
        // Two ways to lack a converter: a configured program that does not exist, then no
        // configured one and a PATH where none can be found. The second message has to name the
        // package to install.
        platform::setOfficeConverterProgram("/nonexistent/soffice");
        QVERIFY_THROWS_EXCEPTION(platform::Exception, WordProjectTable(fixturePath("projects/goods.doc")));
        platform::setOfficeConverterProgram(QString());
        const QString saved = qEnvironmentVariable("PATH");
        qputenv("PATH", "/nonexistent");
        try {
            WordProjectTable(fixturePath("projects/goods.doc"));
            QFAIL("no failure");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().contains("libreoffice-writer-nogui"), qPrintable(e.message()));
        }
        // PATH belongs to the whole process, so it is put back for the slots that follow.
        qputenv("PATH", saved.toUtf8());
    }

    void excelImport()
    {
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        QTemporaryDir dir;
        const QString book = dir.filePath("project.xlsx");
        // The gaps are part of the test. Without A3 the representative is empty, and without A8
        // the transit count is "0". In the goods sheet row 3 is missing, which ends the list, so
        // the "9" in A4 is not imported; the count "two" and the absent E2 become 0.
        QVERIFY(writeXlsx(book, {{"Обложка",
                                  {{"A1", "Holder"}, {"A2", "Address"}, {"A4", "Fair"}, {"A5", "French"},
                                   {"A6", "EUR"}, {"A7", "2"}, {"A9", "3"}}},
                                 {"Список",
                                  {{"A1", "1"}, {"B1", "Chair"}, {"C1", "1"}, {"D1", "2,5"}, {"E1", "30"}, {"F1", "FR"},
                                   {"A2", "2-3"}, {"B2", "Table"}, {"C2", "two"}, {"D2", "1.25"}, {"F2", "DEU"},
                                   {"A4", "9"}}}}));
        env.dialogs().answerPath(book);
        edit.aDownLoadExcelExecute();
        QCOMPARE(HelpLineText(), QString());
        QCOMPARE(edit.MaskCountCountryInput->text(), QStringLiteral("2"));
        QCOMPARE(edit.MaskCountCountryTransit->text(), QStringLiteral("0"));
        QCOMPARE(edit.MaskCountCountryOutput->text(), QStringLiteral("3"));
        // The cover names the language by the word "French", which has to be turned into the
        // number 1036 used by the editor.
        QCOMPARE(edit.CarnetLanguage, quint16(1036));
        QCOMPARE(currencies(edit.ComboBoxMoney), currenciesOf(1036));
        QCOMPARE(edit.ComboBoxMoney->currentIndex(), 0); // "USD" is no French currency name
        QCOMPARE(edit.RichEditHN->toPlainText(), QStringLiteral("Holder"));
        QCOMPARE(edit.RichEditHA->toPlainText(), QStringLiteral("Address"));
        QVERIFY(edit.RichEditRN->toPlainText().isEmpty());
        QCOMPARE(edit.RichEditIntended->toPlainText(), QStringLiteral("Fair"));
        QCOMPARE(edit.StaticXoqName->text(), QStringLiteral("Chambre de commerce de test"));
        QCOMPARE(goodsTexts(edit.GoodsPage->cdsD), QStringLiteral("1|1|Chair|1|2.5|30|FR\n2|2-3|Table|0|1.25|0|DE"));
        QVERIFY(edit.IsModified());

        // The cover sheet is looked up by its name, so a book with only the goods sheet is refused
        // with a message naming the missing one.
        QVERIFY(writeXlsx(book, {{"Список", {{"A1", "1"}}}}));
        env.dialogs().answerPath(book);
        edit.aDownLoadExcelExecute();
        QCOMPARE(HelpLineText(), QStringLiteral("В книге нет листа \"Обложка\""));
        QVERIFY(env.logged("EditForm.TfEdit.aDownLoadExcelExecute"));
    }
};

// Supplies a main() with a widget application. The class with Q_OBJECT is defined in a .cpp file,
// so the code moc generates for it has to be included after it.
QTEST_MAIN(tst_EditFormImport)
#include "tst_EditFormImport.moc"
