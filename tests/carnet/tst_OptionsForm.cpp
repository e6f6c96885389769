/*
 * Drives the options window through its own edits, boxes and buttons and checks what reaches the
 * session, the workstation data set, the event log and the recorded dialogs. A case builds an
 * OptionsFixture, which loads a data module, sets a known state and shows the window; the case
 * then types, clicks and compares. Session(), CurrentUser() and DM are global, so the fixture sets
 * them before the window is built and puts the user and the range back afterwards. Session and
 * data set are compared separately, because a setting has to arrive in both.
 */
#include "carnet/OptionsForm.h"

#include "carnet/CheckEdit.h"
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "globals/SelectDirDialog.h"
#include "platform/Dialogs.h"

#include "support/CarnetFixture.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Id of the event expected once after an accepted range and not at all after a refused one. Its
// strings are the user's name, the minimum and the maximum.
const quint32 kRangeSet = 0x40007400;
const QString kAdmin = QStringLiteral("Иванов Иван Иванович");

const QString kMinDigits = QStringLiteral("При вводе минимального значения допустимы только десятичные цифры");
const QString kMaxDigits = QStringLiteral("При вводе максимального значения допустимы только десятичные цифры");
const QString kMinAboveMax = QStringLiteral("Минимальное значение не может быть больше максимального");

// A data module with its workstation settings and an empty database; the administrator is
// logged in; the range is 100 to 200 and no archive folder is set.
struct OptionsFixture
{
    // Declared before view, so the window is destroyed before the fixture that holds its
    // surroundings.
    CarnetFixture fx;
    std::unique_ptr<TfOptions> view;

    OptionsFixture()
    {
        // The order matters: the module has to exist before its workstation file can be read, and
        // everything below goes through DM.
        fx.createDM();
        DM->workstation.LoadWorkstationFile();
        DM->LoadAll();
        // A QVERIFY would only leave this constructor and the case would run on with a half-loaded
        // module, so the whole run is stopped instead.
        if (Session().NeedTerminate)
            qFatal("OptionsFixture: the data module did not load");
        // Set before the window is created, so its first FormShow already meets 100 and 200. A
        // refused entry is later recognised by these two values being unchanged.
        setRange(100, 200);
        Session().ArchPatch.clear();
        Session().beginSave = false;
        Session().endSave = false;
        CurrentUser().id = 1;
        CurrentUser().name = kAdmin;
        // Drops whatever loading has recorded. The cases compare complete message lists and event
        // counts, so only their own actions may be in them.
        fx.dialogs.clear();
        fx.events.clear();
        view = std::make_unique<TfOptions>(DM->workstation, DM->carnets);
        view->FormShow();
    }
    ~OptionsFixture()
    {
        // The window goes first, while the workstation and carnets it was given still exist. Where
        // a case has already released it, the reset does nothing.
        view.reset();
        // These globals outlive the fixture; without the reset the next case would begin with this
        // user and range.
        CurrentUser().id = -1;
        CurrentUser().name = QStringLiteral("unknown");
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
    }

    // Writes the range both to the data set, between CheckEdit and post, and to the session.
    // Setting only one of them would make the later comparisons of stored() and Session() disagree
    // from the start.
    static void setRange(quint32 low, quint32 high)
    {
        CheckEdit(DM->workstation.cdsK);
        DM->workstation.cdsK.setValue(QStringLiteral("ReferMin"), low);
        DM->workstation.cdsK.setValue(QStringLiteral("ReferMax"), high);
        DM->workstation.cdsK.post();
        Session().ReferMin = low;
        Session().ReferMax = high;
    }
    // A carnet of the given two-digit year and serial.
    void carnet(int id, int year, int serial, int status)
    {
        // MakeFullNumber needs a whole date, so the two-digit year is completed: 24 becomes 1 June
        // 2024. G keeps the two digits.
        const QDate day(2000 + year, 6, 1);
        fx.insertCarnet({{QStringLiteral("id"), id},
                         {QStringLiteral("G"), year},
                         {QStringLiteral("GNumber"), serial},
                         {QStringLiteral("STATUS"), status},
                         {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, quint32(serial), day)}});
    }
    // Reads the data set and not the session, so a change that reached only one of them is
    // noticed.
    int stored(const char *field) const { return DM->workstation.cdsK.field(QLatin1String(field)).asInteger(); }
};

int thisYear()
{
    return QDate::currentDate().year() % 100;
}

} // namespace

// Qt Test runs the private slots as cases; a slot ending in _data supplies the rows for the slot
// of the same name. The case body, and with it a new OptionsFixture, runs again for each row.
class TestOptionsForm : public QObject
{
    Q_OBJECT
private slots:
    // Sends the standard paths to Qt's test locations, so a run does not touch the settings of the
    // person running it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void rangeFieldText_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1u << QStringLiteral("0001");
        QTest::newRow("9999") << 9999u << QStringLiteral("9999");
        QTest::newRow("0") << 0u << QStringLiteral("0000");
        QTest::newRow("longer: last four") << 12345u << QStringLiteral("2345");
    }
    void rangeFieldText()
    {
        QFETCH(uint, value);
        QFETCH(QString, text);
        QCOMPARE(RangeFieldText(value), text);
    }

    void showFillsTheControls()
    {
        OptionsFixture o;
        // The fixture has already shown the window with 100 and 200. These later values must
        // appear after show(), which proves that the controls are filled again on each showing.
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        Session().ArchPatch = QStringLiteral("/srv/архив");
        Session().endSave = true;
        SetHelpLine(QString());
        o.view->show();
        QCOMPARE(HelpLineText(), QStringLiteral("Здесь можно настроить параметры программы"));
        QCOMPARE(o.view->EditRefMin->text(), QStringLiteral("0001"));
        QCOMPARE(o.view->EditRefMax->text(), QStringLiteral("9999"));
        QCOMPARE(o.view->LabelNumLocale->text(), QString::number(Workstation().NumLocale));
        QCOMPARE(o.view->EditArchPath->text(), Session().ArchPatch);
        QVERIFY(!o.view->CheckBoxBegin->isChecked());
        QVERIFY(o.view->CheckBoxEnd->isChecked());

        // "Отмена" puts the range back.
        o.view->EditRefMin->setText(QStringLiteral("12"));
        // "x" could not be accepted as a maximum. Cancelling does not care what was typed and
        // brings back the four-digit texts.
        o.view->EditRefMax->setText(QStringLiteral("x"));
        o.view->BitBtnRefCancel->click();
        QCOMPARE(o.view->EditRefMin->text(), QStringLiteral("0001"));
        QCOMPARE(o.view->EditRefMax->text(), QStringLiteral("9999"));
    }

    void range_data()
    {
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("message"); // empty: accepted
        // The year is padded to two digits, so 2026 gives RU/123/26/0007. The whole text is
        // compared, line break included.
        const QString inRange = QStringLiteral("№ карнета RU/123/%1/0007 попадает в новый диапазон.\r\n"
                                               "Разрешено задавать только пустой диапазон!")
                                    .arg(thisYear(), 2, 10, QLatin1Char('0'));
        // The database holds serial 7 of this year (spoiled), serial 3 of this year (issued) and
        // serials 20 to 30 of last year.
        QTest::newRow("letters in the minimum") << QStringLiteral("1a") << QStringLiteral("10") << kMinDigits;
        QTest::newRow("empty minimum") << QString() << QStringLiteral("10") << kMinDigits;
        QTest::newRow("negative minimum") << QStringLiteral("-1") << QStringLiteral("10") << kMinDigits;
        // Zero consists of digits but is still refused, with the same message as letters; the
        // smallest number these rows accept is 5.
        QTest::newRow("zero minimum") << QStringLiteral("0") << QStringLiteral("10") << kMinDigits;
        QTest::newRow("sign in the maximum") << QStringLiteral("10") << QStringLiteral("+12") << kMaxDigits;
        QTest::newRow("zero maximum") << QStringLiteral("10") << QStringLiteral("0000") << kMaxDigits;
        QTest::newRow("blank in the maximum") << QStringLiteral("10") << QStringLiteral("1 2") << kMaxDigits;
        QTest::newRow("20 to 10") << QStringLiteral("20") << QStringLiteral("10") << kMinAboveMax;
        QTest::newRow("covers a spoiled carnet of this year") << QStringLiteral("5") << QStringLiteral("9") << inRange;
        QTest::newRow("one number, a carnet's") << QStringLiteral("0007") << QStringLiteral("0007") << inRange;
        // A range may consist of one number. 5 is free because the neighbouring serials of this
        // year are 3 and 7.
        QTest::newRow("5 to 5") << QStringLiteral("5") << QStringLiteral("5") << QString();
        QTest::newRow("just above a carnet") << QStringLiteral("0008") << QStringLiteral("19") << QString();
        // Covers serials 20 to 30, but those belong to last year. Numbering starts again each
        // year, so they do not block the range.
        QTest::newRow("only last year's carnets") << QStringLiteral("20") << QStringLiteral("9999") << QString();
    }
    void range()
    {
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(QString, message);
        OptionsFixture o;
        o.carnet(1, thisYear(), 7, csSpoiled);
        o.carnet(2, thisYear(), 3, csIssued);
        // Adding 99 and taking the remainder gives the previous year without going negative: 26
        // becomes 25, and 00 becomes 99. The serial doubles as the id, which cannot clash with ids
        // 1 and 2 above.
        for (int serial = 20; serial <= 30; ++serial)
            o.carnet(serial, (thisYear() + 99) % 100, serial, csReturned);

        o.view->EditRefMin->setText(low);
        o.view->EditRefMax->setText(high);
        o.view->BitBtnRefOk->click();

        if (!message.isEmpty()) {
            QCOMPARE(o.fx.dialogs.messageTexts(), QStringList{message});
            // Only the message about an occupied range begins with this sign; the kind of dialog
            // is checked for that one alone.
            if (message.startsWith(QStringLiteral("№")))
                QCOMPARE(o.fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
            // A refusal must leave both bounds alone, in the session and in the data set, even
            // when only one of the two texts was wrong.
            QCOMPARE(Session().ReferMin, 100u);
            QCOMPARE(Session().ReferMax, 200u);
            QCOMPARE(o.stored("ReferMin"), 100);
            QCOMPARE(o.stored("ReferMax"), 200);
            QVERIFY(o.fx.events.eventsWithId(kRangeSet).isEmpty());
            return;
        }
        QVERIFY(o.fx.dialogs.messages().isEmpty());
        QCOMPARE(Session().ReferMin, low.toUInt());
        QCOMPARE(Session().ReferMax, high.toUInt());
        QCOMPARE(o.stored("ReferMin"), low.toInt());
        QCOMPARE(o.stored("ReferMax"), high.toInt());
        const auto events = o.fx.events.eventsWithId(kRangeSet);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_INFORMATION_TYPE);
        QCOMPARE(events[0].category, quint16(7));
        // The event carries the texts as typed, while the stored values are numbers: for "0008" to
        // "19" the log has "0008" and the session has 8.
        QCOMPARE(events[0].strings, (QStringList{kAdmin, low, high}));
    }

    // A lookup that fails is logged and changes nothing.
    void failingLookupChangesNothing()
    {
        OptionsFixture o;
        // With the database closed the search for carnets in the new range cannot run. 1 to 50
        // would otherwise be accepted, as no carnet exists, so the failure alone keeps the range
        // at 100.
        DM->ASQLite3DBd.close();
        o.view->EditRefMin->setText(QStringLiteral("1"));
        o.view->EditRefMax->setText(QStringLiteral("50"));
        o.view->BitBtnRefOk->click();
        QCOMPARE(Session().ReferMin, 100u);
        QCOMPARE(o.stored("ReferMin"), 100);
        QVERIFY(o.fx.events.eventsWithId(kRangeSet).isEmpty());
        const auto errors = o.fx.events.eventsWithId(0x40000103);
        QCOMPARE(errors.size(), 1);
        // The first string names the user in brackets and then the handler in which the failure
        // was caught, so the log tells who was working and where it happened.
        QCOMPARE(errors[0].strings.value(0), QStringLiteral("[") + kAdmin + QStringLiteral("]OptionsForm.TfOptions.BitBtnRefOkClick"));
    }

    void archiveBoxesExcludeEachOther()
    {
        OptionsFixture o;
        // click() is used because setChecked() does not emit clicked, and a handler tied to that
        // signal would not run.
        o.view->CheckBoxBegin->click();
        QVERIFY(o.view->CheckBoxBegin->isChecked());
        o.view->CheckBoxEnd->click();
        QVERIFY(o.view->CheckBoxEnd->isChecked());
        QVERIFY(!o.view->CheckBoxBegin->isChecked());
        o.view->CheckBoxBegin->click();
        QVERIFY(o.view->CheckBoxBegin->isChecked());
        QVERIFY(!o.view->CheckBoxEnd->isChecked());
    }

    void folderButton()
    {
        OptionsFixture o;
        o.view->EditArchPath->setText(QStringLiteral("/old"));
        // No path has been prepared for the dialog yet, which counts as cancelling, so the old
        // text has to stay.
        o.view->ButtonFolder->click(); // cancelled
        QCOMPARE(o.view->EditArchPath->text(), QStringLiteral("/old"));
        o.fx.dialogs.answerPath(QStringLiteral("/srv/архивы"));
        o.view->ButtonFolder->click();
        QCOMPARE(o.view->EditArchPath->text(), QStringLiteral("/srv/архивы"));
        QCOMPARE(o.view->SelectDirDialog->Caption(), QStringLiteral("Выберите каталог с архивами"));
    }

    void archiveSave_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cyrillic folder") << QStringLiteral("/srv/архив") << true;
        QTest::newRow("empty") << QString() << true;
        // The slash and 255 letters make exactly 256, the longest path accepted; the row with 256
        // letters is one over.
        QTest::newRow("256 characters") << QStringLiteral("/") + QString(255, QLatin1Char('a')) << true;
        // 256 bytes in code page 1251, twice as many in UTF-8.
        QTest::newRow("256 cyrillic characters") << QStringLiteral("/") + QString(255, QChar(0x0436)) << true;
        QTest::newRow("257 characters") << QStringLiteral("/") + QString(256, QLatin1Char('a')) << false;
        // Short enough, but with letters that code page 1251 lacks; the length is not the only
        // ground for refusal.
        QTest::newRow("outside the code page") << QStringLiteral("/srv/Ἀρχεῖα") << false;
        QTest::newRow("CJK") << QStringLiteral("/srv/档案") << false;
    }
    void archiveSave()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        OptionsFixture o;
        // Tests the rule by itself first; the same text then goes through the window, which must
        // show exactly what ArchPathError returns.
        QCOMPARE(ArchPathError(path).isEmpty(), accepted);
        o.view->EditArchPath->setText(path);
        // Ticked before saving so that a refused path can be seen to hold back the box as well:
        // path and boxes are saved together or not at all.
        o.view->CheckBoxEnd->click();
        o.view->BitBtnArchSave->click();
        if (!accepted) {
            QCOMPARE(o.fx.dialogs.messageTexts(), QStringList{ArchPathError(path)});
            QCOMPARE(o.fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
            QVERIFY(Session().ArchPatch.isEmpty());
            QVERIFY(!Session().endSave);
            QVERIFY(DM->workstation.cdsK.field(QStringLiteral("ArchPatch")).asString().isEmpty());
            QVERIFY(!DM->workstation.cdsK.field(QStringLiteral("endSave")).asBoolean());
            return;
        }
        QVERIFY(o.fx.dialogs.messages().isEmpty());
        QCOMPARE(Session().ArchPatch, path);
        QVERIFY(!Session().beginSave);
        QVERIFY(Session().endSave);
        QCOMPARE(DM->workstation.cdsK.field(QStringLiteral("ArchPatch")).asString(), path);
        QVERIFY(!DM->workstation.cdsK.field(QStringLiteral("beginSave")).asBoolean());
        QVERIFY(DM->workstation.cdsK.field(QStringLiteral("endSave")).asBoolean());
    }

    // Only the administrator changes the settings, also when the handlers are called directly.
    void ordinaryUserChangesNothing()
    {
        OptionsFixture o;
        CurrentUser().id = 2;
        o.view->EditRefMin->setText(QStringLiteral("5"));
        // 5 to 5 would be accepted in an empty database, so nothing but the user's id can stop it
        // here.
        o.view->EditRefMax->setText(QStringLiteral("5"));
        o.view->BitBtnRefOkClick();
        o.view->EditArchPath->setText(QStringLiteral("/srv"));
        o.view->BitBtnArchSaveClick();
        QCOMPARE(Session().ReferMin, 100u);
        QVERIFY(Session().ArchPatch.isEmpty());
        QCOMPARE(o.stored("ReferMin"), 100);
        QVERIFY(o.fx.events.events().isEmpty());
    }

    // The settings reach the workstation file when the data module writes its files.
    void settingsReachTheWorkstationFile_data()
    {
        QTest::addColumn<bool>("cleanExit");
        QTest::newRow("clean exit") << true;
        // Written when saved: a kill afterwards loses nothing.
        QTest::newRow("killed after saving") << false;
    }
    void settingsReachTheWorkstationFile()
    {
        QFETCH(bool, cleanExit);
        OptionsFixture o;
        o.view->EditRefMin->setText(QStringLiteral("300"));
        o.view->EditRefMax->setText(QStringLiteral("400"));
        o.view->BitBtnRefOk->click();
        o.view->EditArchPath->setText(QStringLiteral("/srv/архив"));
        o.view->CheckBoxBegin->click();
        o.view->BitBtnArchSave->click();
        if (cleanExit)
            DM->SaveAll();
        else
            Session().NeedTerminate = true; // nothing more is written on the way out
        // The window is released before the module it works on. std::exchange sets DM to null
        // before the old module is deleted, and createDM below then starts from none.
        o.view.reset();
        delete std::exchange(DM, nullptr);
        Session().NeedTerminate = false;
        // Overwritten so that the 300, the folder and the ticked box found below can only have
        // come from the file.
        Session().ReferMin = 1;
        Session().ArchPatch.clear();
        Session().beginSave = false;
        o.fx.createDM();
        DM->workstation.LoadWorkstationFile();
        QCOMPARE(Session().ReferMin, 300u);
        QCOMPARE(Session().ReferMax, 400u);
        QCOMPARE(Session().ArchPatch, QStringLiteral("/srv/архив"));
        QVERIFY(Session().beginSave);
        QVERIFY(!Session().endSave);
    }
};

// Supplies main() with the application object that widgets need. As the Q_OBJECT class is defined
// in a .cpp, the generated moc code has to be included after it.
QTEST_MAIN(TestOptionsForm)
#include "tst_OptionsForm.moc"
