/*
 * Shows and saves the workstation's carnet number range and its archive settings. FormShow copies
 * the values from Session() into the controls, and edits stay in the controls until one of the two
 * save buttons is pressed. A save handler checks the user and the input, writes to the dataset
 * workstation_.cdsK, calls SaveWorkstation and then updates Session(), so the run state changes
 * after the stored settings. The range and the archive group are saved independently of each
 * other. The free functions convert and check field text without touching the view.
 */
#include "carnet/OptionsForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CheckEdit.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/Workstation.h"
#include "globals/EventIds.h"
#include "globals/StringTools.h"
#include "globals/SelectDirDialog.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/Dialogs.h"
#include "store/CarnetQueries.h"
#include "store/CarnetRepository.h"

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// ArchPathError compares this with the encoded size of the path: 256 bytes pass, 257 are refused.
const int kArchPathBytes = 256; // the width of the setting's field
// Serves as the padding width, the longest text ParseRangeNumber accepts and the length limit of
// both range fields, so the three stay in step. It also caps the range at 9999.
const int kRangeDigits = 4;

// For input the user can correct in the range fields; a range already in use and an unusable
// archive path are shown with MsgKind::Error instead.
void tell(const QString &text)
{
    platform::showMessage(platform::MsgKind::Information, text);
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

// The result is text that ParseRangeNumber reads back: 7 becomes "0007", which parses to 7 again.
// A stored 0 becomes "0000", which the parser refuses, so such a range has to be changed before it
// can be saved.
QString RangeFieldText(quint32 value)
{
    return PadLeftToW(QString::number(value), QLatin1Char('0'), kRangeDigits);
}

// The output is written once the text has passed the length and digit checks, so "12a" leaves
// value as it was, while "0000" sets it to 0 and still returns false. Callers must look at the
// result before using value.
bool ParseRangeNumber(const QString &text, quint32 &value)
{
    const QString digits = text.trimmed();
    // The length test also keeps toUInt from overflowing, since four digits give at most 9999.
    if (digits.isEmpty() || digits.size() > kRangeDigits)
        return false;
    // Compares with '0' to '9' directly because QChar::isDigit would also accept the digits of
    // other scripts.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    value = digits.toUInt();
    return value > 0;
}

// Returns a message ready to be shown to the user. The character test comes first, so the length
// is measured on a path the code page can hold.
QString ArchPathError(const QString &path)
{
    if (!platform::representableInCp1251(path))
        return QStringLiteral("Путь к архиву содержит символы, которые программа не может сохранить. "
                              "Выберите другую папку.");
    // Code page 1251 uses one byte for a character, which is why the message can give the byte
    // limit as a number of characters.
    if (platform::toCp1251(path).size() > kArchPathBytes)
        return QStringLiteral("Путь к архиву не может быть длиннее %1 символов. Выберите другую папку.")
            .arg(kArchPathBytes);
    return {};
}

// Builds the controls and connects them but loads no settings; the fields stay blank until
// showEvent calls FormShow. The workstation and the repository are kept by reference and must
// outlive the view. The widgets have Qt parents, which delete them.
TfOptions::TfOptions(TWorkstation &workstation, store::CarnetRepository &carnets, QWidget *parent)
    : QWidget(parent), workstation_(workstation), carnets_(carnets)
{
    setObjectName(QStringLiteral("fOptions"));

    LabelArm = new QLabel(QStringLiteral("АРМ"), this);
    LabelArm->setObjectName(QStringLiteral("LabelArm"));
    LabelNumLocale = new QLabel(this);
    LabelNumLocale->setObjectName(QStringLiteral("LabelNumLocale"));

    GroupBoxRef = new QGroupBox(QStringLiteral("Диапазон допустимых номеров карнетов"), this);
    GroupBoxRef->setObjectName(QStringLiteral("GroupBoxRef"));
    GroupBoxRef->setToolTip(QStringLiteral("На диапазон проверяются только вновь создаваемые документы."));
    EditRefMin = new QLineEdit(GroupBoxRef);
    EditRefMin->setObjectName(QStringLiteral("EditRefMin"));
    // Limits typing to four characters. ParseRangeNumber still has to check the content, because
    // letters and signs can be entered here.
    EditRefMin->setMaxLength(kRangeDigits);
    EditRefMax = new QLineEdit(GroupBoxRef);
    EditRefMax->setObjectName(QStringLiteral("EditRefMax"));
    EditRefMax->setMaxLength(kRangeDigits);
    BitBtnRefOk = button(GroupBoxRef, "BitBtnRefOk", QStringLiteral("Сохранить"), QStringLiteral("Подтверждает ввод"));
    BitBtnRefCancel = button(GroupBoxRef, "BitBtnRefCancel", QStringLiteral("Отмена"), QStringLiteral("Отказ от ввода"));
    auto *ref = new QGridLayout(GroupBoxRef);
    ref->addWidget(new QLabel(QStringLiteral("Минимальный"), GroupBoxRef), 0, 0);
    ref->addWidget(EditRefMin, 0, 1);
    ref->addWidget(new QLabel(QStringLiteral("Максимальный"), GroupBoxRef), 1, 0);
    ref->addWidget(EditRefMax, 1, 1);
    ref->addWidget(BitBtnRefOk, 0, 2);
    ref->addWidget(BitBtnRefCancel, 1, 2);

    GroupBoxArch = new QGroupBox(QStringLiteral("Архив"), this);
    GroupBoxArch->setObjectName(QStringLiteral("GroupBoxArch"));
    EditArchPath = new QLineEdit(GroupBoxArch);
    EditArchPath->setObjectName(QStringLiteral("EditArchPath"));
    ButtonFolder = button(GroupBoxArch, "ButtonFolder", QStringLiteral("..."), QStringLiteral("Выбор папки с архивами"));
    BitBtnArchSave = button(GroupBoxArch, "BitBtnArchSave", QStringLiteral("Сохранить"),
                            QStringLiteral("Сохраняет результат выбора для дальнейшего использования программой"));
    CheckBoxBegin = new QCheckBox(QStringLiteral("Автоматически создавать архив при старте программы"), GroupBoxArch);
    CheckBoxBegin->setObjectName(QStringLiteral("CheckBoxBegin"));
    CheckBoxEnd = new QCheckBox(QStringLiteral("Автоматически создавать архив при завершении программы"), GroupBoxArch);
    CheckBoxEnd->setObjectName(QStringLiteral("CheckBoxEnd"));
    auto *arch = new QGridLayout(GroupBoxArch);
    arch->addWidget(new QLabel(QStringLiteral("Путь к архиву"), GroupBoxArch), 0, 0);
    arch->addWidget(EditArchPath, 0, 1);
    arch->addWidget(ButtonFolder, 0, 2);
    arch->addWidget(BitBtnArchSave, 0, 3);
    arch->addWidget(CheckBoxBegin, 1, 0, 1, 4);
    arch->addWidget(CheckBoxEnd, 2, 0, 1, 4);

    // One dialog object serves every click on ButtonFolder and is deleted with the view.
    SelectDirDialog = new TSelectDirDialog(this);

    auto *arm = new QHBoxLayout;
    arm->addWidget(LabelArm);
    arm->addWidget(LabelNumLocale);
    arm->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(arm);
    layout->addWidget(GroupBoxRef);
    layout->addWidget(GroupBoxArch);
    layout->addStretch();

    connect(BitBtnRefOk, &QPushButton::clicked, this, &TfOptions::BitBtnRefOkClick);
    connect(BitBtnRefCancel, &QPushButton::clicked, this, &TfOptions::BitBtnRefCancelClick);
    connect(ButtonFolder, &QPushButton::clicked, this, &TfOptions::ButtonFolderClick);
    connect(BitBtnArchSave, &QPushButton::clicked, this, &TfOptions::BitBtnArchSaveClick);
    // An archive copy is made at start or at end, never both.
    connect(CheckBoxBegin, &QCheckBox::toggled, this, [this](bool on) {
        // Acts on a tick alone. Clearing the other box emits toggled(false), which stops at this
        // test, so the two handlers do not keep calling each other and both boxes may be off.
        if (on)
            CheckBoxEnd->setChecked(false);
    });
    connect(CheckBoxEnd, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            CheckBoxBegin->setChecked(false);
    });
}

// Runs on each show event, so text typed but not saved is replaced by the values in Session() when
// the view is shown again.
void TfOptions::showEvent(QShowEvent *event)
{
    FormShow();
    QWidget::showEvent(event);
}

void TfOptions::FormShow()
{
    SetHelpLine(QStringLiteral("Здесь можно настроить параметры программы"));
    // Cancelling means reloading the range from Session(), which is also what filling the fields
    // for the first time needs.
    BitBtnRefCancelClick();
    LabelNumLocale->setText(QString::number(Workstation().NumLocale));
    EditArchPath->setText(Session().ArchPatch);
    // Shown as stored, without the one-or-the-other rule of a tick.
    const QSignalBlocker blockBegin(CheckBoxBegin);
    // With signals live and both stored flags true, ticking CheckBoxBegin and then CheckBoxEnd
    // would clear the first again and show a state that was not stored. Both blockers last until
    // the method returns.
    const QSignalBlocker blockEnd(CheckBoxEnd);
    CheckBoxBegin->setChecked(Session().beginSave);
    CheckBoxEnd->setChecked(Session().endSave);
}

void TfOptions::BitBtnRefCancelClick()
{
    EditRefMin->setText(RangeFieldText(Session().ReferMin));
    EditRefMax->setText(RangeFieldText(Session().ReferMax));
}

// Checks run from the cheapest to the database query, and a failed one returns before any setting
// is touched. Zero is refused with the same message as a non-digit, because ParseRangeNumber gives
// false for both.
void TfOptions::BitBtnRefOkClick()
{
    Guarded(QStringLiteral("OptionsForm.TfOptions.BitBtnRefOkClick"), [this] {
        // Users with another id get no message; the click simply has no effect.
        // BitBtnArchSaveClick applies the same test.
        if (CurrentUser().id != 1)
            return;
        quint32 low = 0;
        quint32 high = 0;
        if (!ParseRangeNumber(EditRefMin->text(), low)) {
            tell(QStringLiteral("При вводе минимального значения допустимы только десятичные цифры"));
            return;
        }
        if (!ParseRangeNumber(EditRefMax->text(), high)) {
            tell(QStringLiteral("При вводе максимального значения допустимы только десятичные цифры"));
            return;
        }
        // Equal limits are accepted and give a range of a single number.
        if (high < low) {
            tell(QStringLiteral("Минимальное значение не может быть больше максимального"));
            return;
        }
        // Only a range that holds no carnet of this year may be given, whatever their status.
        const std::optional<QString> used =
            store::FirstCarnetInRange(carnets_.connection(), QDate::currentDate().year() % 100, low, high);
        // A value here is the number of a carnet found in the range, shown to the user as the
        // reason; no value means the range is free.
        if (used) {
            platform::showMessage(platform::MsgKind::Error,
                                  QStringLiteral("№ карнета ") + *used
                                      + QStringLiteral(" попадает в новый диапазон.") + QStringLiteral("\r\n")
                                      + QStringLiteral("Разрешено задавать только пустой диапазон!"));
            return;
        }
        platform::ClientDataSet &settings = workstation_.cdsK;
        if (!settings.isActive())
            return;
        CheckEdit(settings);
        settings.setValue(QStringLiteral("ReferMin"), low);
        settings.setValue(QStringLiteral("ReferMax"), high);
        settings.post();
        // Session() is assigned after this call, so if posting or saving raises, the running
        // program keeps working with the old range.
        workstation_.SaveWorkstation();
        Session().ReferMin = low;
        Session().ReferMax = high;
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::NumberRangeSet,
                   {CurrentUser().name, EditRefMin->text(), EditRefMax->text()});
    });
}

// Changes the field and nothing else: the chosen folder is checked and stored by
// BitBtnArchSaveClick. When Execute returns false, the text stays as it was.
void TfOptions::ButtonFolderClick()
{
    SelectDirDialog->setCaption(QStringLiteral("Выберите каталог с архивами"));
    if (SelectDirDialog->Execute(EditArchPath->text()))
        EditArchPath->setText(SelectDirDialog->Directory());
}

// Stores the path and both check boxes together, so a changed tick has no effect until this button
// is pressed, and a refused path keeps the ticks from being saved too.
void TfOptions::BitBtnArchSaveClick()
{
    Guarded(QStringLiteral("OptionsForm.TfOptions.BitBtnArchSaveClick"), [this] {
        if (CurrentUser().id != 1)
            return;
        const QString path = EditArchPath->text();
        const QString error = ArchPathError(path);
        if (!error.isEmpty()) {
            platform::showMessage(platform::MsgKind::Error, error);
            EditArchPath->setFocus();
            return;
        }
        platform::ClientDataSet &settings = workstation_.cdsK;
        // Raised before a setting or Session() is changed, and inside Guarded, which receives it
        // together with the handler's name.
        if (!settings.isActive())
            throw platform::Exception(QStringLiteral("the workstation settings are not open"));
        CheckEdit(settings);
        settings.setValue(QStringLiteral("ArchPatch"), path);
        settings.setValue(QStringLiteral("beginSave"), CheckBoxBegin->isChecked());
        settings.setValue(QStringLiteral("endSave"), CheckBoxEnd->isChecked());
        settings.post();
        workstation_.SaveWorkstation();
        Session().ArchPatch = path;
        Session().beginSave = CheckBoxBegin->isChecked();
        Session().endSave = CheckBoxEnd->isChecked();
    });
}
