// The editor's cover: dates and their picker, the carnet number, the language and currency, boxes
// A, B and C with their dictionaries, and the sum in words.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/EditBuffer.h"
#include "carnet/Workstation.h"
#include "store/CarnetList.h"
#include "carnet/GuardedHandler.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormRules.h"
#include "editing/PartiesView.h"
#include "editing/PhrasesView.h"
#include "globals/DataSetRoutines.h"
#include "platform/Dialogs.h"
#include "platform/RichEdit.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Guarded receives this prefix plus the handler's name, so an entry reads, for example,
// "EditForm.TfEdit.PanelIClick". Keep the names in step when a handler is renamed.
const QString kPlace = QStringLiteral("EditForm.TfEdit.");

} // namespace

// ==================================================================== dates

void TfEdit::SetGEndDate(const QDate &date)
{
    // The date is kept beside the label because the label holds only the locale's short text,
    // which is never parsed back. An invalid date empties the label.
    gEndDate_ = date;
    TextGEndDate->setText(date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString());
}

void TfEdit::SetIStartDate(const QDate &date)
{
    iStartDate_ = date;
    TextIStartDate->setText(date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString());
}

// Runs the dialog modally and writes *date only after an accept, so a caller can pass a working
// copy and simply drop it on a cancel. date may be null; the calendar then opens on minDate and
// the choice is not handed back.
int TfEdit::PickDate(QWidget *parent, const QDate &minDate, QDate *date)
{
    QDialog dialog(parent, Qt::Tool);
    dialog.setObjectName(QStringLiteral("PickDate"));
    dialog.setWindowTitle(QStringLiteral("Выбор даты"));
    dialog.setFixedSize(200, 225);

    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("MonthCalendar"));
    calendar->setMinimumDate(minDate);
    calendar->setSelectedDate(date && date->isValid() ? *date : minDate);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);

    auto *panel = new QFrame(&dialog);
    panel->setObjectName(QStringLiteral("PanelButtons"));
    panel->setFixedHeight(36);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    const int width = dialog.width();
    const auto button = [panel](const char *name, const QString &caption, QStyle::StandardPixmap glyph, int centre) {
        auto *b = new QPushButton(caption, panel);
        b->setObjectName(QLatin1String(name));
        b->setIcon(b->style()->standardIcon(glyph));
        // The width is 200, so the centres are 50 and 150. 75 / 2 is 37 in integers, which puts
        // the left edges at 13 and 113, the same margin of about 13 pixels on both sides.
        b->setGeometry(centre - 75 / 2, 6, 75, 25);
        return b;
    };
    QPushButton *select = button("ButtonSelect", QStringLiteral("Выбрать"), QStyle::SP_DialogOkButton, width / 4);
    QPushButton *cancel = button("ButtonCancel", QStringLiteral("Отмена"), QStyle::SP_DialogCancelButton, width * 3 / 4);
    QObject::connect(select, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(calendar, 1);
    layout->addWidget(panel);

    // The dialog is centred on the free area of the primary screen, not on its parent. Without a
    // screen it keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());

    const int result = platform::dialogs().exec(&dialog);
    if (result == QDialog::Accepted && date)
        *date = calendar->selectedDate();
    return result;
}

void TfEdit::PanelValidUntilClick()
{
    Guarded(kPlace + QStringLiteral("PanelValidUntilClick"), [this] {
        const QDate today = QDate::currentDate();
        // The picker works on a local copy. A cancel therefore leaves the shown date as it was and
        // does not mark the carnet as changed.
        QDate date = PickerStartDate(gEndDate_, today);
        if (PickDate(this, today, &date) != QDialog::Accepted)
            return;
        SetGEndDate(date);
        aOnChangeExecute();
    });
}

void TfEdit::PanelIClick()
{
    Guarded(kPlace + QStringLiteral("PanelIClick"), [this] {
        const QDate today = QDate::currentDate();
        QDate date = PickerStartDate(iStartDate_, today);
        if (PickDate(this, today, &date) != QDialog::Accepted)
            return;
        SetIStartDate(date);
        // A new start date also recomputes the end date, replacing one picked earlier.
        // PanelValidUntilClick changes the end date alone, so an end that differs from the
        // computed one has to be picked after the start.
        SetGEndDate(ValidityEndFor(date));
        aOnChangeExecute();
    });
}

// ==================================================================== number, language, currency

void TfEdit::EditRefNumChange()
{
    Guarded(kPlace + QStringLiteral("EditRefNumChange"), [this] {
        // The mask's blanks count: "12__" is not a number yet.
        const QString text = EditRefNum->displayText();
        // While the entry is incomplete the label keeps the last full number. Once all characters
        // are digits the text is read as a number, so "0012" is passed on as 12, together with the
        // workstation's xoqn and today's date.
        if (!IsDigitsOnly(text))
            return;
        TextRefNum->setText(MakeFullNumber(Workstation().xoqn, text.toUInt(), QDate::currentDate()));
    });
}

void TfEdit::fillCurrencies(int language, const QString &current)
{
    // Cleared before the check, so a closed currency dictionary leaves an empty list and not the
    // names of the previous language.
    ComboBoxMoney->clear();
    if (!services_.dictionaries.cdsMoney.isActive())
        return;
    platform::ClientDataSet &money = services_.dictionaries.cdsMoney;
    // The filter stays on the dataset after the return. Later walks over cdsMoney, such as the one
    // in aSummaExecute, then see the rows of this language and not those of the others.
    money.setFilter({{QStringLiteral("LangId"), language}});
    QStringList names;
    for (money.first(); !money.eof(); money.next())
        names << money.value(QStringLiteral("MoneyL")).toString();
    ComboBoxMoney->addItems(names);
    const int index = int(names.indexOf(current));
    ComboBoxMoney->setCurrentIndex(index >= 0 ? index : 0);
    // The dataset stays on the matching row (past the end when none matches).
    money.first();
    while (!money.eof() && money.value(QStringLiteral("MoneyL")).toString() != current)
        money.next();
}

// Reads the rows by index and not through the dataset's cursor, so a lookup does not move cdsLangs
// off the row that RadioGroupLanguageClick located. A closed dictionary, an unknown field and a
// language without a row all give an empty string.
QString TfEdit::languageText(const QString &field) const
{
    if (!services_.dictionaries.cdsLangs.isActive())
        return QString();
    const platform::ClientDataSet &languages = services_.dictionaries.cdsLangs;
    const int idIndex = languages.fieldIndex(QStringLiteral("LangId"));
    const int valueIndex = languages.fieldIndex(field);
    if (idIndex < 0 || valueIndex < 0)
        return QString();
    for (int row = 0; row < languages.recordCount(); ++row)
        if (languages.valueAt(row, idIndex).toInt() == CarnetLanguage)
            return languages.valueAt(row, valueIndex).toString();
    return QString();
}

// name and city are written only when the result is true. A missing name or city column does not
// fail the lookup, but a missing LangID column does. After a match city is at least an empty
// string, while name may still be an invalid QVariant.
bool TfEdit::identityRow(int language, QVariant *name, QVariant *city) const
{
    if (!services_.workstation.cdsI.isActive() || services_.workstation.cdsI.isEmpty())
        return false;
    platform::ClientDataSet *rows = services_.workstation.cdsI.nestedDataSet(QStringLiteral("L"));
    const int idIndex = rows->fieldIndex(QStringLiteral("LangID"));
    const int nameIndex = rows->fieldIndex(QStringLiteral("xoqName"));
    const int cityIndex = rows->fieldIndex(QStringLiteral("xoqCity"));
    if (idIndex < 0)
        return false;
    for (int row = 0; row < rows->recordCount(); ++row) {
        if (rows->valueAt(row, idIndex).toInt() != language)
            continue;
        *name = nameIndex >= 0 ? rows->valueAt(row, nameIndex) : QVariant();
        *city = cityIndex >= 0 ? rows->valueAt(row, cityIndex) : QVariant();
        if (!city->isValid())
            *city = QString();
        return true;
    }
    return false;
}

void TfEdit::RadioGroupLanguageClick()
{
    // Setting the radio item while the carnet is being loaded lands here too. Without this exit it
    // would refill the currency list, losing the loaded carnet's currency, and mark a carnet as
    // changed that the user has not touched.
    if (showing_)
        return;
    Guarded(kPlace + QStringLiteral("RadioGroupLanguageClick"), [this] {
        if (!services_.dictionaries.cdsMoney.isActive() || !services_.list.isOpen())
            return;
        ComboBoxMoney->setCurrentIndex(-1);
        // Id 1 is French. Every other result is English, including the -1 that QButtonGroup gives
        // when no button is checked.
        CarnetLanguage = RadioGroupLanguageItems->checkedId() == 1 ? clFrench : clEnglish;
        if (services_.dictionaries.cdsLangs.isActive())
            LocateByKeys(services_.dictionaries.cdsLangs, "LangId", int(CarnetLanguage), 0);
        // No current name is passed because the currency names belong to one language. The first
        // currency of the new language is selected, and the earlier choice is not carried over.
        fillCurrencies(CarnetLanguage, QString());
        QVariant name, city;
        // Both values are reset when the identity file has no row for the language, so the labels
        // go empty and do not keep the chamber name and city of the previous language.
        if (!identityRow(CarnetLanguage, &name, &city))
            name = city = QVariant();
        StaticXoqName->setText(name.toString());
        StaticI->setText(city.toString());
        // The goods page holds its own copy of the language, which it uses to pick goods phrases
        // and to store new ones. It has to follow every change made here.
        GoodsPage->CarnetLanguage = CarnetLanguage;
        aOnChangeExecute();
    });
}

// ==================================================================== sum in words

void TfEdit::aSummaExecute()
{
    Guarded(kPlace + QStringLiteral("aSummaExecute"), [this] {
        // Marked before anything is computed, so the carnet counts as changed even if filling in
        // the sum raises an exception.
        markModified();
        TSummaInput input;
        input.summaTemplate = languageText(QStringLiteral("SummaTemplate"));
        // With no goods the two sums keep the defaults of TSummaInput, and the template is still
        // filled in.
        if (!GoodsPage->cdsD.IsEmpty()) {
            input.countSum = GoodsPage->SumCount();
            input.valueSum = GoodsPage->SumValue();
        }
        input.currencyName = ComboBoxMoney->currentText();
        // The code of the currency shown (the currency list is filled from cdsMoney's rows).
        if (services_.dictionaries.cdsMoney.isActive()) {
            platform::ClientDataSet &money = services_.dictionaries.cdsMoney;
            // The combo box holds only names, so the code is looked up by name and the first match
            // wins. The break leaves the dataset on that row. Without a match currencyCode keeps
            // its default.
            for (money.first(); !money.eof(); money.next())
                if (money.value(QStringLiteral("MoneyL")).toString() == input.currencyName) {
                    input.currencyCode = money.value(QStringLiteral("Money")).toString();
                    break;
                }
        }
        input.language = CarnetLanguage;
        input.decimalSeparator = QLocale().decimalPoint().at(0);
        MemoSumma->setPlainText(FillSummaTemplate(input));
    });
}

// ==================================================================== boxes A, B, C

void TfEdit::aHolderSelectExecute()
{
    // The first number is the dictionary part: 1 for holders and 2 for representatives, the same
    // values that addToParties writes. A cancelled pick leaves both rich edits untouched, so name
    // and address always come from the same entry.
    Guarded(kPlace + QStringLiteral("aHolderSelectExecute"), [this] {
        QByteArray name, address;
        if (!TfC::Pick(services_.dictionaries, 1, CarnetLanguage, this, &name, &address))
            return;
        RichEditHN->loadFrom(name);
        RichEditHA->loadFrom(address);
    });
}

// Only the name is requested, since this box has no address edit. aRepresentedAddExecute passes a
// null address for the same reason.
void TfEdit::aRepresentedSelectExecute()
{
    Guarded(kPlace + QStringLiteral("aRepresentedSelectExecute"), [this] {
        QByteArray name;
        if (TfC::Pick(services_.dictionaries, 2, CarnetLanguage, this, &name))
            RichEditRN->loadFrom(name);
    });
}

// Phrases of part 2 are the ones aIntendedAddExecute stores. The goods page uses part 1 of the
// same dictionary, so the number keeps the two lists apart.
void TfEdit::PanelIntendedSelectClick()
{
    Guarded(kPlace + QStringLiteral("PanelIntendedSelectClick"), [this] {
        QByteArray phrase;
        if (TfUse::Pick(services_.dictionaries, 2, CarnetLanguage, this, &phrase))
            RichEditIntended->loadFrom(phrase);
    });
}

// Shared by the holder and the representative. The language selects the columns: for an English
// carnet the search runs on wsNameEn and the entry goes to rcNameEn, for a French one the suffix
// is Fr. address is null for a party without one.
void TfEdit::addToParties(int part, platform::RichEdit *name, platform::RichEdit *address, const QString &question,
                          const char *handler)
{
    Guarded(kPlace + QLatin1String(handler), [=, this] {
        platform::ClientDataSet &parties = services_.dictionaries.cdsC;
        const bool english = CarnetLanguage == clEnglish;
        const bool french = CarnetLanguage == clFrench;
        if ((english || french) && parties.isActive()) {
            const QString suffix = english ? QStringLiteral("En") : QStringLiteral("Fr");
            // The comparison uses the plain text and ignores case, so formatting does not hide a
            // duplicate. A hit leaves the dataset on the found row, whose name and address the
            // message then shows. It only warns: the question below is asked all the same, and a
            // second entry is allowed.
            if (LocateByKey(parties, QStringLiteral("wsName") + suffix, name->plainText(), loCaseInsensitive)) {
                platform::showMessage(platform::MsgKind::Warning,
                                      QStringLiteral("Справочник уже содержит похожие данные.\n\n")
                                          + parties.value(QStringLiteral("wsName") + suffix).toString()
                                          + QStringLiteral("\n\n")
                                          + parties.value(QStringLiteral("wsAddress") + suffix).toString(),
                                      platform::mbYes);
            }
        }
        if (platform::showMessage(platform::MsgKind::Confirmation, question, platform::mbYes | platform::mbNo)
            != platform::mbYes)
            return;
        if (!(english || french) || !parties.isActive())
            return;
        const QString suffix = english ? QStringLiteral("En") : QStringLiteral("Fr");
        parties.append();
        parties.setValue(QStringLiteral("part"), part);
        ControlToField(*name, parties.field(QStringLiteral("rcName") + suffix));
        // For a representative the address column of the new row is left unset.
        if (address)
            ControlToField(*address, parties.field(QStringLiteral("rcAddress") + suffix));
        // The entry is posted and merged right here, apart from the carnet's own save, which does
        // not write the dictionaries' new rows through this method.
        parties.post();
        parties.mergeChangeLog();
    });
}

void TfEdit::aHolderAddExecute()
{
    addToParties(1, RichEditHN, RichEditHA, QStringLiteral("Добавить держателя в справочник?"), "aHolderAddExecute");
}

void TfEdit::aRepresentedAddExecute()
{
    addToParties(2, RichEditRN, nullptr, QStringLiteral("Добавить представителя в справочник?"),
                 "aRepresentedAddExecute");
}

// Follows the same steps as addToParties, but a phrase carries its language in the LangId column,
// where parties have a set of columns for each language. The duplicate search therefore uses one
// name column, and its key does not include the language.
void TfEdit::aIntendedAddExecute()
{
    Guarded(kPlace + QStringLiteral("aIntendedAddExecute"), [this] {
        platform::ClientDataSet &phrases = services_.dictionaries.cdsUse;
        if (phrases.isActive()
            && LocateByKey(phrases, QStringLiteral("wsName"), RichEditIntended->plainText(), loCaseInsensitive))
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("Справочник уже содержит похожие данные.\n\n")
                                      + phrases.value(QStringLiteral("wsName")).toString(),
                                  platform::mbYes);
        if (platform::showMessage(platform::MsgKind::Confirmation, QStringLiteral("Добавить использование в справочник?"),
                                  platform::mbYes | platform::mbNo)
            != platform::mbYes)
            return;
        if (!phrases.isActive())
            return;
        phrases.append();
        // Part 2 keeps the phrase in the list that PanelIntendedSelectClick offers. With part 1 it
        // would appear among the goods descriptions.
        phrases.setValue(QStringLiteral("part"), 2);
        phrases.setValue(QStringLiteral("LangId"), int(CarnetLanguage));
        ControlToField(*RichEditIntended, phrases.field(QStringLiteral("rcName")));
        phrases.post();
        phrases.mergeChangeLog();
    });
}
