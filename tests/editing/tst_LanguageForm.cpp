/*
 * Checks a language chooser that reports 1033 for English and 1036 for French. One case reads a
 * newly built form; the other runs a single form object through three scripted dialog rounds, so
 * each later round starts from the radio button that the previous one left checked.
 */
#include "editing/LanguageForm.h"

#include "support/ScriptedDialogs.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

class tst_LanguageForm : public QObject
{
    Q_OBJECT

private slots:
    void startsWithEnglish();
    void lastChoiceIsOfferedAgain();
};

void tst_LanguageForm::startsWithEnglish()
{
    TfLanguage form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Выберите язык!"));
    QCOMPARE(form.GetLanguage(), quint16(1033));
    QVERIFY(form.RadioEnglish->isChecked());
    QCOMPARE(form.RadioEnglish->text(), QStringLiteral("Английский"));
    QCOMPARE(form.RadioFrench->text(), QStringLiteral("Французский"));
    QCOMPARE(form.ButtonApply->text(), QStringLiteral("Применить"));
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
}

void tst_LanguageForm::lastChoiceIsOfferedAgain()
{
    ScriptedDialogs dialogs;
    TfLanguage form; // lives for the whole run
    // Takes a pointer to the radio button member to click; null stands for a user who applies
    // without choosing.
    auto choose = [&](QRadioButton *TfLanguage::*radio) {
        dialogs.answerDialog([&form, radio](QDialog *) {
            form.show();
            if (radio)
                QTest::mouseClick(form.*radio, Qt::LeftButton);
            QTest::mouseClick(form.ButtonApply, Qt::LeftButton);
            // exec() is still expected to return Accepted, so the click on ButtonApply has to
            // outweigh this scripted result.
            return QDialog::Rejected;
        });
        return platform::dialogs().exec(&form);
    };
    QCOMPARE(choose(&TfLanguage::RadioFrench), int(QDialog::Accepted));
    QCOMPARE(form.GetLanguage(), quint16(1036));
    // The next new carnet: French is preselected and kept when the user just applies.
    QCOMPARE(choose(nullptr), int(QDialog::Accepted));
    QVERIFY(form.RadioFrench->isChecked());
    QCOMPARE(form.GetLanguage(), quint16(1036));
    choose(&TfLanguage::RadioEnglish);
    QCOMPARE(form.GetLanguage(), quint16(1033));
}

QTEST_MAIN(tst_LanguageForm)
#include "tst_LanguageForm.moc"
