/*
 * Drives the carnet editor inside a running main window and checks the outcome in four places: the
 * form's controls, the Ccod and Gcod tables, the event log and the recorded dialogs. A test builds
 * its own EditEnv, opens the editor on a new, existing or copied carnet, fills it through the
 * controls and then calls the form's action methods directly. The form and the tests share
 * DM->editBuffer, so the id and edit mode are read straight from it, while the rows are read back
 * with SQL. Dialog answers are queued before the call that opens the dialog, because that call
 * does not return until the dialog is answered. Database failures are provoked with clashing rows,
 * a trigger or a renamed table.
 */
#include "editing/EditForm.h"
#include "editing/EditView.h"

#include "carnet/HelpLine.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormRules.h"
#include "globals/StringTools.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "globals/FormLayoutStore.h"
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"
#include "platform/WideBytes.h"

#include "carnet/ShellTestEnv.h"
#include "editing/EditorTestEnv.h"

#include <QAction>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

// Qt Test runs the private slots in the order they are declared. There is no init or cleanup slot,
// so a test gets its starting state from the EditEnv it constructs and must not count on what an
// earlier test left behind.
class tst_EditForm : public QObject
{
    Q_OBJECT

private slots:
    // ---- the editor
    void newCarnetOpensModified();
    // A slot named like a test plus "_data" is not a test itself: Qt Test calls it first and then
    // runs blockingQuestion once per row it adds.
    void newSaveEditSaveReplacesTheSameRow();
    void savedColumns();
    void failingInsertRollsBackAndStaysModified();
    void failingReplaceKeepsTheOldRows();
    void blockingQuestion_data();
    void blockingQuestion();
    void holderAddressAloneIsEnough();
    void numberFormatStopsTheSave();
    void documentCheckStopsTheSave();
    void templateSavesAsNew();
    void savedNullsFollowTheMode();
    void editShowsTheProject();
    void issueDatePicksTheValidityEnd();
    void validityEndPicker();
    void sumInWords();
    void languageChangeByImport();
    void hideWithChanges();
    void hideWhenTheSaveFailsKeepsTheEditor();
    void cancelDiscards();
    void closeRefusedWhileModified();
    void holderIntoTheDictionary();
    void formatBar();
    void selectButtonsShowTheirDots();
    void layoutWithTheEditorIsReadAgain();
};

// ==================================================================== the editor

void tst_EditForm::newCarnetOpensModified()
{
    // The environment must outlive the editor reference below, which points into it; both end with
    // the function.
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    QCOMPARE(env.main().ActiveChildForm(), &edit);
    QVERIFY(edit.isVisible());
    QVERIFY(edit.PanelOptions->isVisible());
    QVERIFY(!edit.Panel1->isVisible());
    // A new carnet counts as modified before anything is typed. An opened project or a template
    // copy does not, as their tests show.
    QVERIFY(edit.IsModified());
    // While the document is modified the ways out of the editor are locked; a save or a cancel
    // must unlock them, which later tests check through aList.
    for (QAction *action : {env.main().aView, env.main().aPrint, env.main().aList, env.main().aSearch})
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(!env.main().mnAdmin->menuAction()->isEnabled());
    QVERIFY(!env.main().mnCarnet->menuAction()->isEnabled());
    QCOMPARE(HelpLineText(), QStringLiteral("Вносите необходимые изменения в документ"));

    // The buffer in the controls.
    QCOMPARE(edit.EditRefNum->displayText(), QStringLiteral("0001"));
    // The full number is built from the workstation's xoqn, the running number and today's date,
    // so the expected text is computed and not spelled out.
    QCOMPARE(edit.TextRefNum->text(), MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate()));
    QCOMPARE(edit.MaskCountCountryInput->text(), QStringLiteral("01"));
    QCOMPARE(edit.MaskCountCountryTransit->text(), QStringLiteral("00"));
    QCOMPARE(edit.MaskCountCountryOutput->text(), QStringLiteral("01"));
    QVERIFY(edit.RadioGroupLanguageItems->button(0)->isChecked());
    // The language group is disabled for the user, although the first language is checked in it.
    QVERIFY(!edit.RadioGroupLanguage->isEnabled());
    QCOMPARE(edit.ComboBoxMoney->currentIndex(), 0);
    QCOMPARE(edit.ComboBoxMoney->currentText(), QStringLiteral("Euro"));
    QCOMPARE(edit.StaticXoqName->text(), QStringLiteral("Test Chamber of Commerce"));
    QCOMPARE(edit.StaticI->text(), QStringLiteral("Moscow"));
    QCOMPARE(edit.IStartDate(), QDate::currentDate());
    // The validity end is not entered for a new carnet; it follows from the issue date through
    // ValidityEndFor.
    QCOMPARE(edit.GEndDate(), ValidityEndFor(QDate::currentDate()));
    QCOMPARE(edit.DateTimePickerInsurance->date(), QDate::currentDate());
    QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 0);
    QVERIFY(edit.GoodsPage->GoodsGrid);

    // The number re-forms the full number once it has four digits.
    edit.EditRefNum->setText(QStringLiteral("12"));
    // "12" has two digits, so the full number still shows the 1 from before; "0012" below has four
    // and turns it into 12.
    QCOMPARE(edit.TextRefNum->text(), MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate()));
    edit.EditRefNum->setText(QStringLiteral("0012"));
    QCOMPARE(edit.TextRefNum->text(), MakeFullNumber(Workstation().xoqn, 12, QDate::currentDate()));
}

// Saves a new carnet, then changes and saves it again in the same editor. The first save has to
// switch the buffer from new to edit, otherwise the second would insert another carnet instead of
// replacing the first.
void tst_EditForm::newSaveEditSaveReplacesTheSameRow()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    // The id is already in the buffer before the first save, so it can be noted here and looked
    // for in both tables afterwards.
    const int id = int(DM->editBuffer.carnet.id);
    fillCover(edit);
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("1250.5"));

    QVERIFY(edit.aOKExecute());
    QCOMPARE(env.dialogs().messages().size(), 0);
    // The mode and EditId now describe a stored carnet. The next aOKExecute relies on both to
    // replace this row and to log an edit event, not a new one.
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QCOMPARE(DM->editBuffer.EditId, id);
    QVERIFY(!edit.IsModified());
    QVERIFY(env.main().aList->isEnabled());
    QCOMPARE(env.main().ActiveChildForm(), &edit);
    // The carnet is one row in Ccod; its goods are rows in Gcod that point back to it through idC.
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 1);
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(id)), 1);
    QCOMPARE(env.events(kEventNew), 1);
    QCOMPARE(env.events(kEventEdit), 0);
    QCOMPARE(env.shell.fx.events.eventsWithId(kEventNew).first().strings,
             QStringList({kUser, MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate())}));
    // The register stands on the saved carnet.
    QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), id);

    // Changed and saved again: the same id, its goods replaced.
    edit.RichEditHN->setPlainText(QStringLiteral("Holder Two Ltd"));
    QVERIFY(edit.IsModified());
    // The form still holds the laptop, so the second save writes two goods. Had the old row stayed
    // in the table, the counts below would be 3 and not 2.
    addGoods(edit, QStringLiteral("Camera"), QStringLiteral("1"), QStringLiteral("10"));
    QVERIFY(edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 1);
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 1);
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(id)), 2);
    // Counting without a condition also catches goods left behind under some other id.
    QCOMPARE(rows(QStringLiteral("Gcod"), QString()), 2);
    // The holder is stored as rich text, so it is reduced to plain text before the comparison.
    QCOMPARE(plainOf(column(id, QStringLiteral("rcMasterHolder"))), QStringLiteral("Holder Two Ltd"));
    QCOMPARE(env.events(kEventNew), 1);
    QCOMPARE(env.events(kEventEdit), 1);
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QVERIFY(!edit.IsModified());
}

// Saves one carnet with a value in many fields and reads the columns back singly, checking both
// the value and, where it matters, the form in which it is stored.
void tst_EditForm::savedColumns()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    const int id = int(DM->editBuffer.carnet.id);
    fillCover(edit);
    edit.RichEditRN->setPlainText(QStringLiteral("Agent"));
    // A hex escape in a literal swallows as many hex digits as follow it. The space here and the
    // hyphen in the next text end the escape, so a letter from a to f must not be put in their
    // place.
    edit.MemoSumma->setPlainText(QStringLiteral("three\x07 items"));
    edit.EditInsurance->setText(QStringLiteral("POL\x01-7"));
    edit.MaskCountCountryTransit->setText(QStringLiteral("2"));
    // Picks the second currency. The check below compares with the item's own text, so it does not
    // depend on how the list is worded.
    edit.ComboBoxMoney->setCurrentIndex(1);
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(edit.aOKExecute());

    QCOMPARE(column(id, QStringLiteral("GNumber")).toInt(), 1);
    QCOMPARE(column(id, QStringLiteral("STATUS")).toInt(), 6);
    QCOMPARE(column(id, QStringLiteral("xoqn")).toString(), QStringLiteral("123"));
    QCOMPARE(column(id, QStringLiteral("CountCountryTransit")).toInt(), 2);
    // The language is stored twice, as a number here and as a name in gLanguage. The two must
    // agree; the French test expects 1036 with "Français".
    QCOMPARE(column(id, QStringLiteral("Language")).toInt(), 1033);
    QCOMPARE(column(id, QStringLiteral("gLanguage")).toString(), QStringLiteral("English"));
    QCOMPARE(column(id, QStringLiteral("Money")).toString(), edit.ComboBoxMoney->itemText(1));
    QCOMPARE(plainOf(column(id, QStringLiteral("rcMasterAddress"))), QStringLiteral("1 Main Street"));
    QCOMPARE(plainOf(column(id, QStringLiteral("rcRepresentativeName"))), QStringLiteral("Agent"));
    QCOMPARE(plainOf(column(id, QStringLiteral("rcUse"))), QStringLiteral("Exhibition"));
    // Texts are cleaned of control characters and stored as UTF-8 text.
    QCOMPARE(column(id, QStringLiteral("SumMoneyText")).toString(), QStringLiteral("three items"));
    QCOMPARE(column(id, QStringLiteral("belay_number")).toString(), QStringLiteral("POL-7"));
    // The column helper takes an SQL expression as well as a name. SQLite's typeof gives the
    // storage class of the value itself, so it tells text from a blob, which the string comparison
    // above cannot.
    QCOMPARE(column(id, QStringLiteral("typeof(SumMoneyText)")).toString(), QStringLiteral("text"));
    QCOMPARE(column(id, QStringLiteral("typeof(UserNameStart)")).toString(), QStringLiteral("text"));
    QCOMPARE(column(id, QStringLiteral("UserNameStart")).toString(), kUser);
    // QString comparison treats null and empty as equal, so this line accepts either. Which of the
    // two is stored is checked in savedNullsFollowTheMode.
    QCOMPARE(column(id, QStringLiteral("UserNameReturn")).toString(), QString());
    // Unlike the texts around it, xoqName is stored as wide bytes and has to be compared as a byte
    // array.
    QCOMPARE(column(id, QStringLiteral("xoqName")).toByteArray(),
             platform::toWideBytes(QStringLiteral("Test Chamber of Commerce")));
    QCOMPARE(column(id, QStringLiteral("xoqCity")).toString(), QStringLiteral("Moscow"));
    // Dates are stored as whole day numbers, so they are read as 64-bit integers and compared with
    // today() or DateToDayNumber.
    QCOMPARE(column(id, QStringLiteral("IStartDate")).toLongLong(), today());
    QCOMPARE(column(id, QStringLiteral("GEndDate")).toLongLong(),
             qint64(DateToDayNumber(ValidityEndFor(QDate::currentDate()))));
    QCOMPARE(column(id, QStringLiteral("created")).toLongLong(), today());
    QCOMPARE(column(id, QStringLiteral("LastDate")).toLongLong(), today());
    QCOMPARE(column(id, QStringLiteral("belay_date")).toLongLong(), today());
    QCOMPARE(column(id, QStringLiteral("G")).toInt(), QDate::currentDate().year() % 100);
    QCOMPARE(column(id, QStringLiteral("pFilter")).toString(), QStringLiteral("TRUE"));
}

// A save that fails halfway must leave no trace in the tables and lose nothing in the editor. The
// goods are written before the carnet row, so an empty Gcod shows that the whole transaction was
// undone and not just the failing statement.
void tst_EditForm::failingInsertRollsBackAndStaysModified()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    const int id = int(DM->editBuffer.carnet.id);
    fillCover(edit);
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    // Another carnet already carries the buffer's guid: the Ccod insert fails after the goods.
    env.shell.fx.insertCarnet({{QStringLiteral("id"), 50},
                               {QStringLiteral("GNumber"), 50},
                               {QStringLiteral("guid"), DM->editBuffer.carnet.guid}});

    QVERIFY(!edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 0);
    QCOMPARE(rows(QStringLiteral("Gcod"), QString()), 0);
    // A transaction left open here would also take in the delete further down and the second save.
    QVERIFY(!DM->ASQLite3DBd.inTransaction());
    QVERIFY(edit.IsModified());
    // Still emNew: the repeated save must insert the carnet, as there is no stored row to replace.
    QCOMPARE(DM->editBuffer.EditMode, emNew);
    QCOMPARE(env.dialogs().messages().size(), 1);
    const ScriptedDialogs::Message box = env.dialogs().messages().first();
    QCOMPARE(box.kind, platform::MsgKind::Error);
    QCOMPARE(box.caption, QStringLiteral("Pelmaro"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Сохранить невозможно: ")), qPrintable(box.text));
    // The help line repeats the reason without the fixed beginning of the message, so that
    // beginning is cut off by its length before comparing.
    QCOMPARE(HelpLineText(), box.text.mid(QStringLiteral("Сохранить невозможно: ").size()));
    QVERIFY(!env.main().aList->isEnabled());

    // Once the clash is gone the same changes save.
    DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod where id = 50"));
    // Nothing was typed again in between, so this save can succeed only if the failed one left the
    // buffer and the goods intact.
    QVERIFY(edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 1);
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(id)), 1);
}

// Replacing a carnet deletes its rows and inserts new ones. Two different failures are provoked
// here, one in the insert and one in the delete, and after both the carnet must be stored as it
// was last saved.
void tst_EditForm::failingReplaceKeepsTheOldRows()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    const int id = int(DM->editBuffer.carnet.id);
    fillCover(edit);
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(edit.aOKExecute());

    // The delete runs, then the insert fails: the old rows must come back.
    DM->ASQLite3DBd.exec(QStringLiteral(
        "create trigger refuse before insert on Ccod begin select raise(abort, 'refused'); end"));
    // The trigger acts on inserts only, so the delete passes. In SQLite raise(abort) undoes just
    // the failing statement and leaves the transaction open; the deleted rows come back only
    // because the save rolls back.
    edit.RichEditHN->setPlainText(QStringLiteral("Changed"));
    addGoods(edit, QStringLiteral("Camera"), QStringLiteral("1"), QStringLiteral("10"));
    // Drops the earlier messages, so that the last one below belongs to the failed save.
    env.dialogs().clear();
    QVERIFY(!edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 1);
    QCOMPARE(plainOf(column(id, QStringLiteral("rcMasterHolder"))), QStringLiteral("Holder Ltd"));
    // One row is the laptop of the first save. The camera exists only in the form, which stays
    // modified and so still offers it for saving.
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(id)), 1);
    QVERIFY(edit.IsModified());
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QVERIFY(env.dialogs().messageTexts().last().contains(QStringLiteral("refused")));

    // A dropped goods table fails the delete the same way.
    DM->ASQLite3DBd.exec(QStringLiteral("drop trigger refuse"));
    // The goods dataset reads from Gcod, so it is closed before the table is renamed under it.
    DM->carnetList.goods().close();
    DM->ASQLite3DBd.exec(QStringLiteral("alter table Gcod rename to GcodAside"));
    QVERIFY(!edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), 1);
    // The holder is still the first one: neither "Changed" attempt reached the table.
    QCOMPARE(plainOf(column(id, QStringLiteral("rcMasterHolder"))), QStringLiteral("Holder Ltd"));
    QVERIFY(edit.IsModified());
    // The table gets its name back before the environment is torn down.
    DM->ASQLite3DBd.exec(QStringLiteral("alter table GcodAside rename to Gcod"));
}

// The two rows are the two buttons of the question. They are passed as int, the form in which the
// answer is queued and compared.
void tst_EditForm::blockingQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no stops") << int(platform::mbNo);
    QTest::newRow("yes saves") << int(platform::mbYes);
}

// Missing entries that the user may accept are gathered into one question. "Yes" saves in spite of
// them and "No" leaves everything unsaved, so the expectations below are all derived from the
// answer.
void tst_EditForm::blockingQuestion()
{
    QFETCH(int, answer);
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    const int id = int(DM->editBuffer.carnet.id);
    // The cover is left empty on purpose, but the sum is filled in; without it the question would
    // gain a further warning, the one documentCheckStopsTheSave looks for.
    edit.MemoSumma->setPlainText(QStringLiteral("the sum"));
    // An empty goods name adds the line that starts with the row's number, 1.
    addGoods(edit, QString(), QStringLiteral("1"), QStringLiteral("5"));
    // The answer is queued first because aOKExecute asks and waits within the call below.
    env.dialogs().answerMessage(answer);

    QCOMPARE(edit.aOKExecute(), answer == platform::mbYes);
    QCOMPARE(env.dialogs().messages().size(), 1);
    const ScriptedDialogs::Message question = env.dialogs().messages().first();
    QCOMPARE(question.kind, platform::MsgKind::Warning);
    QCOMPARE(question.buttons, platform::mbYes | platform::mbNo);
    // The whole text is compared, which also fixes the order: first the fields of the cover, then
    // the goods, then the closing question. Lines are separated by "\r\n".
    QCOMPARE(question.text, QStringLiteral("Обнаружены ошибки: \r\n"
                                           "\r\nПоле [A] не может оставаться пустым."
                                           "\r\nПоле [C] не может оставаться пустым."
                                           "\r\n1  Наименование товара не должно оставаться пустым."
                                           "\r\nВсё равно сохранить?"));
    QCOMPARE(rows(QStringLiteral("Ccod"), QStringLiteral("id = %1").arg(id)), answer == platform::mbYes ? 1 : 0);
    // "Yes" clears the modified flag although the errors are still in the document; being saved
    // counts, not being complete.
    QCOMPARE(edit.IsModified(), answer != platform::mbYes);
    // The event is written only when the save goes on.
    QCOMPARE(env.events(kEventNew), answer == platform::mbYes ? 1 : 0);
}

// The holder field is satisfied by a name or an address. Only the address remains here, so no
// question appears, whereas blockingQuestion leaves both empty and gets the complaint about [A].
void tst_EditForm::holderAddressAloneIsEnough()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    fillCover(edit);
    edit.RichEditHN->clear();
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(edit.aOKExecute());
    QCOMPARE(env.dialogs().messages().size(), 0);
}

// A number or count in the wrong format cannot be waved through: the message is an error and the
// save ends there, unlike the yes-or-no question for empty fields.
void tst_EditForm::numberFormatStopsTheSave()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    fillCover(edit);
    // Two digits instead of the four the number field needs.
    edit.EditRefNum->setText(QStringLiteral("12"));
    QVERIFY(!edit.aOKExecute());
    QCOMPARE(env.dialogs().messageTexts(), QStringList(QStringLiteral("Сохранить нельзя: неверный формат поля \"G a)\"")));
    QCOMPARE(env.dialogs().messages().first().kind, platform::MsgKind::Error);
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 0);
    QCOMPARE(env.events(kEventNew), 0);
    // The refusal is also logged as an event whose first string ends with the method that raised
    // it. The last such event is taken, since others may have been logged before.
    const QList<platform::Event> errors = env.shell.fx.events.eventsWithId(0x40000103);
    QVERIFY(!errors.isEmpty());
    QVERIFY(errors.last().strings.first().endsWith(QStringLiteral("EditForm.TfEdit.aOKExecute")));
    QVERIFY(edit.IsModified());

    // Clears the log so that the list comparison below sees the second message alone.
    env.dialogs().clear();
    // The number is made valid again, so the count of exits is the one thing left to stop the
    // save.
    edit.EditRefNum->setText(QStringLiteral("0001"));
    edit.MaskCountCountryOutput->setText(QStringLiteral("x"));
    QVERIFY(!edit.aOKExecute());
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList(QStringLiteral("Сохранить нельзя: неверный формат поля \"G количество выездов\"")));
}

// The document check asks on its own when the sum in words is missing, even though the cover and
// the goods are complete.
void tst_EditForm::documentCheckStopsTheSave()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    fillCover(edit);
    // fillCover supplies a sum as well, so it has to be removed after that call.
    edit.MemoSumma->clear();
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    // The check's warning about the missing sum in words: "No" stops before anything is written.
    env.dialogs().answerMessage(platform::mbNo);
    QVERIFY(!edit.aOKExecute());
    QCOMPARE(env.dialogs().messages().size(), 1);
    QVERIFY(env.dialogs().messageTexts().first().contains(QStringLiteral("Отсутствует сумма прописью")));
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 0);
    QCOMPARE(env.events(kEventNew), 0);
    QVERIFY(edit.IsModified());
}

// A template copies an existing carnet with its goods into a new one. The copy needs an id of its
// own, is logged as new and must leave the source and its goods alone.
void tst_EditForm::templateSavesAsNew()
{
    EditEnv env;
    env.shell.fx.insertCarnet({{QStringLiteral("id"), 7},
                               {QStringLiteral("GNumber"), 7},
                               {QStringLiteral("UserNameStart"), kUser},
                               {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, 7, QDate::currentDate())},
                               {QStringLiteral("rcMasterHolder"), TextToRich(QStringLiteral("Source"), 9)},
                               {QStringLiteral("rcUse"), TextToRich(QStringLiteral("Fair"), 9)},
                               {QStringLiteral("SumMoneyText"), QStringLiteral("sum")}});
    env.shell.fx.insertGoods(7, {{QStringLiteral("Intf1Num"), 1},
                                 {QStringLiteral("f1Num"), QStringLiteral("1")},
                                 {QStringLiteral("rcf2Goods"), TextToRich(QStringLiteral("Piano"), 9)},
                                 {QStringLiteral("f3Count"), 1},
                                 {QStringLiteral("f5Value"), 100.0},
                                 {QStringLiteral("f6Country"), QStringLiteral("DE")}});
    // The template is taken from the carnet the register stands on, so the register is read again
    // and moved to 7 before the action runs.
    ShellTestEnv::reload();
    ShellTestEnv::locate(7);
    fList->aTemplExecute();
    // Pending events are handled before the editor is fetched from the environment.
    QCoreApplication::processEvents();
    TfEdit &edit = *env.edit();
    QCOMPARE(DM->editBuffer.EditMode, emTemplate);
    // An untouched copy does not count as modified, yet aOKExecute below still saves it; saving
    // does not depend on the flag.
    QVERIFY(!edit.IsModified());
    QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 1);
    QCOMPARE(edit.RichEditHN->plainText().trimmed(), QStringLiteral("Source"));
    const int id = int(DM->editBuffer.carnet.id);
    QVERIFY(id != 7);

    QVERIFY(edit.aOKExecute());
    QCOMPARE(env.events(kEventNew), 1);
    QCOMPARE(env.events(kEventEdit), 0);
    // Two carnets with one goods row each: the piano was copied under the new id and not moved
    // away from 7.
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 2);
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = 7")), 1);
    QCOMPARE(rows(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(id)), 1);
    // From here on the copy is an ordinary stored carnet, and a further save would replace it.
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QCOMPARE(DM->editBuffer.EditId, id);
}

// What a save writes as NULL and what as a value, for a new carnet, an edited project and a copy:
// the columns the editor has no control for keep what the carnet held.
void tst_EditForm::savedNullsFollowTheMode()
{
    EditEnv env;
    // Reading the column as a string gives an empty text for both NULL and "", so the storage
    // class is asked for instead: "null" for the one, "text" for the other.
    const auto type = [](int id, const char *name) {
        return column(id, QStringLiteral("typeof(%1)").arg(QLatin1String(name))).toString();
    };
    TfEdit &fresh = env.newCarnet();
    const int newId = int(DM->editBuffer.carnet.id);
    fillCover(fresh);
    // Count and value are left blank to see what a save makes of them.
    addGoods(fresh, QStringLiteral("Desk"), QString(), QString());
    QVERIFY(fresh.aOKExecute());
    QCOMPARE(type(newId, "modified"), QStringLiteral("integer"));
    QCOMPARE(column(newId, QStringLiteral("modified")).toLongLong(), 0);
    // Nothing was entered for the representative's address, so the column is NULL, whereas the
    // empty UserNameReturn below is stored as text.
    QCOMPARE(type(newId, "rcRepresentativeAdr"), QStringLiteral("null"));
    QCOMPARE(type(newId, "UserNameReturn"), QStringLiteral("text"));
    QSqlQuery goods = DM->ASQLite3DBd.exec(
        QStringLiteral("select typeof(f3Count), f3Count, typeof(f4Weight), typeof(f5Value) from Gcod where idC = %1")
            .arg(newId));
    QVERIFY(goods.next());
    QCOMPARE(goods.value(0).toString(), QStringLiteral("integer")); // a count not typed is written as 0
    QCOMPARE(goods.value(1).toInt(), 0);
    QCOMPARE(goods.value(2).toString(), QStringLiteral("real"));
    // A blank value stays NULL, in contrast to the blank count, which became 0.
    QCOMPARE(goods.value(3).toString(), QStringLiteral("null"));
    // Goes back to the register. The carnet has just been saved, so leaving the editor asks
    // nothing.
    env.main().aList->trigger();
    QCoreApplication::processEvents();

    // This row is written straight into the table without a value for modified, and with a
    // representative's address that the edit below does not touch.
    env.shell.fx.insertCarnet({{QStringLiteral("id"), 4},
                               {QStringLiteral("GNumber"), 4},
                               {QStringLiteral("UserNameStart"), kUser},
                               {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, 4, QDate::currentDate())},
                               {QStringLiteral("SumMoneyText"), QStringLiteral("sum")},
                               {QStringLiteral("rcMasterHolder"), TextToRich(QStringLiteral("Owner"), 9)},
                               {QStringLiteral("rcRepresentativeAdr"), TextToRich(QStringLiteral("Street"), 9)},
                               {QStringLiteral("rcUse"), TextToRich(QStringLiteral("Fair"), 9)}});
    TfEdit &edit = env.editCarnet(4);
    QCOMPARE(DM->editBuffer.EditId, 4);
    edit.MemoSumma->setPlainText(QStringLiteral("another sum"));
    QVERIFY(edit.aOKExecute());
    QCOMPARE(type(4, "modified"), QStringLiteral("integer"));
    // Saving the edited project writes 0 to modified, as it does for a new carnet.
    QCOMPARE(column(4, QStringLiteral("modified")).toLongLong(), 0);
    QCOMPARE(plainOf(column(4, QStringLiteral("rcRepresentativeAdr"))), QStringLiteral("Street"));
    QCOMPARE(type(4, "UserNameReturn"), QStringLiteral("text"));
    env.main().aList->trigger();
    QCoreApplication::processEvents();

    // The register is read again so that the copy starts from the carnet as it was just saved.
    ShellTestEnv::reload();
    ShellTestEnv::locate(4);
    fList->aTemplExecute();
    QCoreApplication::processEvents();
    TfEdit &copy = *env.edit();
    QCOMPARE(DM->editBuffer.EditMode, emTemplate);
    const int copyId = int(DM->editBuffer.carnet.id);
    QVERIFY(copyId != 4);
    QVERIFY(copy.aOKExecute());
    // The third case differs: the source now holds 0 in modified, but the copy gets NULL. The
    // address, by contrast, comes along unchanged.
    QCOMPARE(type(copyId, "modified"), QStringLiteral("null"));
    QCOMPARE(plainOf(column(copyId, QStringLiteral("rcRepresentativeAdr"))), QStringLiteral("Street"));
}

// Opens a stored project, compares the controls with its columns and saves it without a change, to
// see which dates such a save moves.
void tst_EditForm::editShowsTheProject()
{
    EditEnv env;
    // A start three days ahead cannot be mistaken for the default of today. In the same way the
    // end at start plus 100 days differs from what ValidityEndFor would give, so it must come from
    // the row.
    const QDate start = QDate::currentDate().addDays(3);
    env.shell.fx.insertCarnet({{QStringLiteral("id"), 4},
                               {QStringLiteral("GNumber"), 4},
                               {QStringLiteral("UserNameStart"), kUser},
                               {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, 4, QDate::currentDate())},
                               {QStringLiteral("Money"), QStringLiteral("US dollar")},
                               {QStringLiteral("CountCountryInput"), 3},
                               {QStringLiteral("CountCountryOutput"), 2},
                               {QStringLiteral("IStartDate"), qint64(DateToDayNumber(start))},
                               {QStringLiteral("GEndDate"), qint64(DateToDayNumber(start.addDays(100)))},
                               {QStringLiteral("belay_date"), 0},
                               {QStringLiteral("belay_number"), QStringLiteral("Полис 5")},
                               {QStringLiteral("SumMoneyText"), QStringLiteral("сумма")},
                               {QStringLiteral("rcMasterHolder"), TextToRich(QStringLiteral("Owner"), 9)},
                               {QStringLiteral("rcUse"), TextToRich(QStringLiteral("Fair"), 9)},
                               {QStringLiteral("created"), qint64(today() - 10)},
                               {QStringLiteral("modified"), qint64(today() - 5)}});
    TfEdit &edit = env.editCarnet(4);
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QCOMPARE(DM->editBuffer.EditId, 4);
    // Merely showing a project must not mark it as modified, or the register would be locked at
    // once.
    QVERIFY(!edit.IsModified());
    QVERIFY(env.main().aList->isEnabled());
    QCOMPARE(edit.EditRefNum->displayText(), QStringLiteral("0004"));
    // Counts are shown with two digits: the stored 3 appears as "03".
    QCOMPARE(edit.MaskCountCountryInput->text(), QStringLiteral("03"));
    QCOMPARE(edit.MaskCountCountryOutput->text(), QStringLiteral("02"));
    QCOMPARE(edit.ComboBoxMoney->currentText(), QStringLiteral("US dollar"));
    QCOMPARE(edit.IStartDate(), start);
    QCOMPARE(edit.GEndDate(), start.addDays(100));
    QCOMPARE(edit.MemoSumma->toPlainText(), QStringLiteral("сумма"));
    QCOMPARE(edit.EditInsurance->text(), QStringLiteral("Полис 5"));
    // No insurance date: today.
    QCOMPARE(edit.DateTimePickerInsurance->date(), QDate::currentDate());

    QVERIFY(edit.aOKExecute());
    QCOMPARE(env.events(kEventEdit), 1);
    // The row held 0, the control showed today, and the save stores what the control showed.
    QCOMPARE(column(4, QStringLiteral("belay_date")).toLongLong(), today());
    // The former modified value, five days ago, moves into LastDate, while created goes from ten
    // days ago to today.
    QCOMPARE(column(4, QStringLiteral("LastDate")).toLongLong(), today() - 5);
    QCOMPARE(column(4, QStringLiteral("created")).toLongLong(), today());
    QCOMPARE(column(4, QStringLiteral("Money")).toString(), QStringLiteral("US dollar"));
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 1);
}

// Choosing an issue date in the calendar sets the validity end along with it, while cancelling the
// dialog leaves both the dates and the modified flag alone.
void tst_EditForm::issueDatePicksTheValidityEnd()
{
    const QDate leapDay(2028, 2, 29);
    // The calendar does not go back before today, so the leap day can be picked only until it has
    // passed; after that tomorrow stands in for it.
    const QDate chosen = QDate::currentDate() <= leapDay ? leapDay : QDate::currentDate().addDays(1);
    EditEnv env;
    TfEdit &fresh = env.newCarnet();
    // A new carnet starts out modified. Clearing the flag first lets the later check prove that
    // the picked date set it.
    fresh.aNotChangeExecute();
    QDate minimum;
    // The function runs while PanelIClick is waiting on the dialog. It captures by reference, so
    // minimum is filled by the time that call returns.
    env.dialogs().answerDialog([&](QDialog *dialog) {
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("MonthCalendar"));
        minimum = calendar->minimumDate();
        calendar->setSelectedDate(chosen);
        return int(QDialog::Accepted);
    });
    fresh.PanelIClick();
    QCOMPARE(env.dialogs().dialogTitles(), QStringList(QStringLiteral("Выбор даты")));
    QCOMPARE(minimum, QDate::currentDate());
    QCOMPARE(fresh.IStartDate(), chosen);
    QCOMPARE(fresh.GEndDate(), ValidityEndFor(chosen));
    // A worked case: a year after 29 February 2028 comes to 28 February 2029, as 2029 has no leap
    // day, and the day before that, the 27th, is the last valid one.
    if (chosen == leapDay)
        QCOMPARE(fresh.GEndDate(), QDate(2029, 2, 27));
    QVERIFY(fresh.IsModified());
    // The label uses the short date format of the current locale, so the expected text is
    // formatted the same way instead of being written out.
    QCOMPARE(fresh.TextIStartDate->text(), QLocale().toString(chosen, QLocale::ShortFormat));

    // "Отмена" changes nothing.
    fresh.aNotChangeExecute();
    env.dialogs().answerDialog([](QDialog *) { return int(QDialog::Rejected); });
    fresh.PanelIClick();
    QCOMPARE(fresh.IStartDate(), chosen);
    QVERIFY(!fresh.IsModified());

    fillCover(fresh);
    addGoods(fresh, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(fresh.aOKExecute());
    // The first save has put the id of the stored carnet into EditId.
    const int id = DM->editBuffer.EditId;
    QCOMPARE(column(id, QStringLiteral("IStartDate")).toLongLong(), qint64(DateToDayNumber(chosen)));
    QCOMPARE(column(id, QStringLiteral("GEndDate")).toLongLong(), qint64(DateToDayNumber(ValidityEndFor(chosen))));
}

// The validity end can also be picked by itself. The relation runs one way: a new issue date moves
// the end, but a new end leaves the issue date where it was.
void tst_EditForm::validityEndPicker()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    // A shown end before today opens the picker on today.
    edit.SetGEndDate(QDate::currentDate().addDays(-40));
    QDate opened;
    env.dialogs().answerDialog([&](QDialog *dialog) {
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("MonthCalendar"));
        // Noted before the selection is changed, as this is the date the picker opened on. It is
        // today and not the end of 40 days ago.
        opened = calendar->selectedDate();
        calendar->setSelectedDate(QDate::currentDate().addDays(200));
        return int(QDialog::Accepted);
    });
    const QDate start = edit.IStartDate();
    edit.PanelValidUntilClick();
    QCOMPARE(opened, QDate::currentDate());
    QCOMPARE(edit.GEndDate(), QDate::currentDate().addDays(200));
    QCOMPARE(edit.IStartDate(), start);
}

// Composes the sum in words from the goods table. The counts add up to 1 + 2 = 3 and the values to
// 1000 + 250.5 = 1250.5; a value stands for its whole row and is not multiplied by the count,
// which would give 1501.
void tst_EditForm::sumInWords()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("1000"));
    addGoods(edit, QStringLiteral("Camera"), QStringLiteral("2"), QStringLiteral("250.5"));
    // Adding goods marks the document as modified, so the flag is cleared to show that composing
    // the sum sets it again.
    edit.aNotChangeExecute();
    edit.aSummaExecute();
    // The figure is written with the locale's decimal point, so the test takes it from the same
    // source.
    const QChar point = QLocale().decimalPoint().at(0);
    // Only the whole part is put into words: 1250, without the half.
    QCOMPARE(edit.MemoSumma->toPlainText(), QStringLiteral("3 item(s) to the total value of 1250") + point
                                                + QStringLiteral("5 EUR (") + NumberToText(1250, 9)
                                                + QStringLiteral(" Euro)"));
    QVERIFY(edit.IsModified());
    QVERIFY(!env.main().aList->isEnabled());

    // A value sum beyond 32 bits leaves the memo as it was.
    addGoods(edit, QStringLiteral("Ship"), QStringLiteral("1"), QStringLiteral("5000000000"));
    // With the ship the values come to 5,000,001,250.5, more than even an unsigned 32-bit number
    // can hold (4,294,967,295).
    const QString before = edit.MemoSumma->toPlainText();
    edit.aSummaExecute();
    QCOMPARE(edit.MemoSumma->toPlainText(), before);
}

// Switching the language replaces the texts that depend on it, namely the currency names and the
// chamber's name and city, and the save must store the French ones.
void tst_EditForm::languageChangeByImport()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    edit.aNotChangeExecute();
    // The group is disabled for the user, but setChecked works on a disabled button too and sets
    // off the same change.
    edit.RadioGroupLanguageItems->button(1)->setChecked(true);
    QCOMPARE(edit.CarnetLanguage, quint16(1036));
    // The selected place in the list is kept and only the wording changes, from "Euro" to "euro".
    QCOMPARE(edit.ComboBoxMoney->currentIndex(), 0);
    QCOMPARE(edit.ComboBoxMoney->currentText(), QStringLiteral("euro"));
    QCOMPARE(edit.StaticXoqName->text(), QStringLiteral("Chambre de commerce de test"));
    QCOMPARE(edit.StaticI->text(), QStringLiteral("Moscou"));
    QVERIFY(edit.IsModified());

    fillCover(edit);
    addGoods(edit, QStringLiteral("Ordinateur"), QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(edit.aOKExecute());
    QCOMPARE(column(DM->editBuffer.EditId, QStringLiteral("Language")).toInt(), 1036);
    QCOMPARE(column(DM->editBuffer.EditId, QStringLiteral("gLanguage")).toString(), QStringLiteral("Français"));
    QCOMPARE(column(DM->editBuffer.EditId, QStringLiteral("xoqName")).toByteArray(),
             platform::toWideBytes(QStringLiteral("Chambre de commerce de test")));
    QCOMPARE(column(DM->editBuffer.EditId, QStringLiteral("Money")).toString(), QStringLiteral("euro"));
}

// Leaving the editor with unsaved changes asks whether to save. The two blocks have an environment
// each, so the first is torn down completely before the second begins.
void tst_EditForm::hideWithChanges()
{
    {
        // "Yes" (and anything but "No") saves.
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        fillCover(edit);
        addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
        // No answer is queued here, so the scripted dialogs give their default reply, which is not
        // "No" and therefore saves.
        env.main().SetActiveForm_(fList);
        QCOMPARE(env.dialogs().messageTexts(), QStringList(QStringLiteral("Сохранить изменения?")));
        QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 1);
        QVERIFY(!edit.IsModified());
        // Hiding the editor removes the goods grid, while the goods page itself stays.
        QVERIFY(!edit.GoodsPage->GoodsGrid);
        // The switch is complete only after pending events have run, so the active form is checked
        // after this call.
        QCoreApplication::processEvents();
        QCOMPARE(env.main().ActiveChildForm(), fList);
        QVERIFY(env.main().aList->isEnabled());
    }
    {
        // "No" discards; the next show builds the panels again.
        EditEnv env;
        TfEdit &edit = env.newCarnet();
        fillCover(edit);
        addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
        env.dialogs().answerMessage(platform::mbNo);
        env.main().SetActiveForm_(fList);
        QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 0);
        QVERIFY(!edit.IsModified());
        QVERIFY(!edit.GoodsPage->GoodsGrid);
        QCoreApplication::processEvents();
        QCOMPARE(env.main().ActiveChildForm(), fList);

        TfEdit &again = env.newCarnet();
        // The main window reuses the same editor object. What was discarded must therefore be
        // cleared out explicitly, which the empty goods and holder below confirm.
        QCOMPARE(&again, &edit);
        QVERIFY(again.GoodsPage->GoodsGrid);
        QCOMPARE(again.GoodsPage->cdsD.RecordCount(), 0);
        QVERIFY(again.RichEditHN->plainText().isEmpty());
    }
}

// If the user wants to save on leaving and the save fails, the switch to the register must be
// taken back, or the changes would be lost with the hidden form.
void tst_EditForm::hideWhenTheSaveFailsKeepsTheEditor()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    fillCover(edit);
    addGoods(edit, QStringLiteral("Laptop"), QStringLiteral("1"), QStringLiteral("5"));
    DM->ASQLite3DBd.exec(QStringLiteral(
        "create trigger refuse before insert on Ccod begin select raise(abort, 'refused'); end"));
    env.main().SetActiveForm_(fList);
    // Two messages in order: first the question, whose default reply saves, then the report of the
    // failed save.
    QCOMPARE(env.dialogs().messageTexts().first(), QStringLiteral("Сохранить изменения?"));
    QVERIFY(env.dialogs().messageTexts().last().startsWith(QStringLiteral("Сохранить невозможно: ")));
    // The active form is looked at only after the pending events have been handled.
    QCoreApplication::processEvents();
    // The editor is back with every change.
    QCOMPARE(env.main().ActiveChildForm(), &edit);
    QVERIFY(edit.isVisible());
    QVERIFY(edit.IsModified());
    QCOMPARE(edit.RichEditHN->plainText(), QStringLiteral("Holder Ltd"));
    QCOMPARE(edit.GoodsPage->cdsD.RecordCount(), 1);
    // The grid that hiding takes away has to be there again when the editor returns.
    QVERIFY(edit.GoodsPage->GoodsGrid);
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 0);
    // The reason is still in the help line, so showing the editor again has not replaced it with
    // its usual hint.
    QVERIFY2(HelpLineText().contains(QStringLiteral("refused")), qPrintable(HelpLineText()));

    DM->ASQLite3DBd.exec(QStringLiteral("drop trigger refuse"));
    QVERIFY(edit.aOKExecute());
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 1);
}

// Cancelling is an explicit decision to discard, so unlike hiding the form it asks nothing.
void tst_EditForm::cancelDiscards()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    fillCover(edit);
    edit.aCancel->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!edit.IsModified());
    QCOMPARE(env.main().ActiveChildForm(), fList);
    QCOMPARE(env.dialogs().messages().size(), 0);
    QCOMPARE(rows(QStringLiteral("Ccod"), QString()), 0);
    QVERIFY(env.main().aList->isEnabled());
}

// The main window cannot be closed over an unsaved document. A new carnet is enough for that, as
// it counts as modified from the start.
void tst_EditForm::closeRefusedWhileModified()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    QVERIFY(!env.main().close());
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList(QStringLiteral("Перед выходом из программы следует завершить редактирование проекта")));
    // Once the changes are discarded, the same close request is accepted.
    edit.aCancelExecute();
    QVERIFY(env.main().close());
}

// Adds the holder from the cover to the dictionary after a question, and warns first if a similar
// entry already exists.
void tst_EditForm::holderIntoTheDictionary()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    edit.RichEditHN->setPlainText(QStringLiteral("Acme Trading"));
    edit.RichEditHA->setPlainText(QStringLiteral("5 Dock Road"));
    // The dictionary may hold entries already, so the checks compare with this count and not with
    // a fixed number.
    const int before = DM->dictionaries.cdsC.recordCount();
    env.dialogs().answerMessage(platform::mbYes);
    edit.aHolderAddExecute();
    QCOMPARE(env.dialogs().messageTexts(), QStringList(QStringLiteral("Добавить держателя в справочник?")));
    QCOMPARE(DM->dictionaries.cdsC.recordCount(), before + 1);
    // A successful locate also moves the dataset to the found row, and the values read below come
    // from that row.
    QVERIFY(LocateByKey(DM->dictionaries.cdsC, QStringLiteral("wsNameEn"), QStringLiteral("Acme Trading"), 0));
    QCOMPARE(DM->dictionaries.cdsC.value(QStringLiteral("part")).toInt(), 1);
    QCOMPARE(DM->dictionaries.cdsC.value(QStringLiteral("wsAddressEn")).toString().trimmed(), QStringLiteral("5 Dock Road"));
    // No pending changes means the new entry has been applied and is not merely waiting in the
    // dataset.
    QCOMPARE(DM->dictionaries.cdsC.changeCount(), 0);

    // The same name again (any case) is pointed out; "No" adds nothing.
    env.dialogs().clear();
    edit.RichEditHN->setPlainText(QStringLiteral("ACME TRADING"));
    // The answers are used in order: the first closes the notice about the similar entry, which
    // offers nothing but "Yes", and the second refuses the addition.
    env.dialogs().answerMessage(platform::mbYes);
    env.dialogs().answerMessage(platform::mbNo);
    edit.aHolderAddExecute();
    QCOMPARE(env.dialogs().messages().size(), 2);
    QCOMPARE(env.dialogs().messages().first().buttons, int(platform::mbYes));
    QVERIFY(env.dialogs().messageTexts().first().startsWith(
        QStringLiteral("Справочник уже содержит похожие данные.\n\nAcme Trading")));
    QCOMPARE(DM->dictionaries.cdsC.recordCount(), before + 1);
}

// The format bar works in two directions: its controls format the selected text, and moving to
// other text sets the controls. The second direction must not format anything.
void tst_EditForm::formatBar()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    edit.RichEditHN->setPlainText(QStringLiteral("Holder"));
    QTextCursor cursor = edit.RichEditHN->textCursor();
    cursor.select(QTextCursor::Document);
    // textCursor returns a copy, so selecting in it has no effect on the editor until it is set
    // back.
    edit.RichEditHN->setTextCursor(cursor);
    edit.ToolButtonBold->setChecked(true);
    // setChecked changes the button's state without a click, so the click handler is called by
    // hand. Setting the size below needs no such call, as it reports its new value itself.
    edit.ToolButtonBoldClick();
    edit.EditFontSize->setValue(12);
    QTextCursor probe(edit.RichEditHN->document());
    // A cursor reports the format of the character before it, so position 2 reads the "o" of
    // "Holder". A separate cursor leaves the selection alone.
    probe.setPosition(2);
    QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(qRound(probe.charFormat().fontPointSize()), 12);

    // Following the selection sets the bar without changing the text.
    edit.RichEditRN->setPlainText(QStringLiteral("Plain"));
    edit.RichEditRN->setFocus();
    edit.aRichSelectionChangeExecute(edit.RichEditRN);
    QVERIFY(!edit.ToolButtonBold->isChecked());
    // The guard must be down again after the bar has been updated, so that later changes by the
    // user are applied to the text.
    QVERIFY(!edit.SyncingFormat);
    QTextCursor plain(edit.RichEditRN->document());
    plain.setPosition(2);
    // The bar went from bold to plain for this field, and the field's own text kept its format.
    QVERIFY(plain.charFormat().fontWeight() != int(QFont::Bold));
}

void tst_EditForm::selectButtonsShowTheirDots()
{
    EditEnv env;
    TfEdit &edit = env.newCarnet();
    for (const char *name : {"ButtonHolderSelect", "ButtonRepresentedSelect", "ButtonIntendedSelect"}) {
        // The buttons are looked up by object name, so a renamed button shows up here at run time
        // and not when compiling.
        auto *button = edit.findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->text(), QStringLiteral("..."));
        QVERIFY(button->isVisible());
    }
}

// The layout saved by one main window, with the editor's widgets in it, must be well-formed XML
// and must be accepted by the next window.
void tst_EditForm::layoutWithTheEditorIsReadAgain()
{
    // Starts without a stored layout, so that the file read below comes from this run.
    QFile::remove(UserLayoutPath());
    {
        EditEnv env;
        env.newCarnet();
        // Makes sure rich edits exist before the layout is written; otherwise their element could
        // not appear in the file.
        QVERIFY(!env.edit()->findChildren<platform::RichEdit *>().isEmpty());
        // An odd size that a default is unlikely to match, so finding it again in the second
        // window shows that the file was read.
        env.main().resize(1010, 707);
        // The changes are discarded first, as a modified document would keep the main window from
        // closing.
        env.edit()->aCancelExecute();
        QCoreApplication::processEvents();
    } // the main window stores its layout, the editor's widgets in it

    QFile file(UserLayoutPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QStringList names;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            names << reader.name().toString();
    // The loop also ends at the first XML error, so reaching this line does not prove that the
    // file was read to its end.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(names.contains(QStringLiteral("TfMain")));
    // The class name is written with a dot in place of "::", since a colon in an XML name is
    // reserved for namespace prefixes.
    QVERIFY(names.contains(QStringLiteral("platform.RichEdit")));
    // Closed before the second environment opens the same file.
    file.close();

    EditEnv again;
    QCOMPARE(again.main().size(), QSize(1010, 707));
    QVERIFY(!QFile::exists(UserLayoutPath() + QStringLiteral(".bad")));
}

// Supplies main with a QApplication and runs the slots. The include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_EditForm)
#include "tst_EditForm.moc"
