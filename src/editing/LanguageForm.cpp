/*
 * Builds a small dialog offering English or French and remembers the choice in language_. English
 * is selected at the start, each click on a radio button refreshes the value, and the apply button
 * accepts the dialog.
 */
#include "editing/LanguageForm.h"

#include "carnet/CommonCarnet.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfLanguage::TfLanguage(QWidget *parent)
    // A fixed frame with a title and no title-bar buttons: the only way out is "Применить".
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fLanguage"));
    setWindowTitle(QStringLiteral("Выберите язык!"));
    auto *layout = new QVBoxLayout(this);
    // The layout holds the dialog at its size hint, so it follows the captions and cannot be
    // resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    GroupLang = new QGroupBox(this);
    GroupLang->setObjectName(QStringLiteral("GroupLang"));
    auto *groupLayout = new QVBoxLayout(GroupLang);
    RadioEnglish = new QRadioButton(QStringLiteral("Английский"), GroupLang);
    RadioEnglish->setObjectName(QStringLiteral("RadioEnglish"));
    RadioFrench = new QRadioButton(QStringLiteral("Французский"), GroupLang);
    RadioFrench->setObjectName(QStringLiteral("RadioFrench"));
    groupLayout->addWidget(RadioEnglish);
    groupLayout->addWidget(RadioFrench);
    auto *buttons = new QButtonGroup(this);
    buttons->addButton(RadioEnglish);
    buttons->addButton(RadioFrench);
    RadioEnglish->setChecked(true);
    layout->addWidget(GroupLang);

    ButtonApply = new QPushButton(QStringLiteral("Применить"), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setDefault(true);
    layout->addWidget(ButtonApply, 0, Qt::AlignHCenter);

    // Checking a button in code does not emit buttonClicked, so the starting value has to be set
    // here to match the checked button.
    language_ = clEnglish;
    connect(buttons, &QButtonGroup::buttonClicked, this, &TfLanguage::GroupLangClick);
    connect(ButtonApply, &QPushButton::clicked, this, &QDialog::accept);
}

void TfLanguage::GroupLangClick()
{
    // The clicked button is already checked when the signal arrives, so testing one of the
    // exclusive pair is enough.
    language_ = RadioFrench->isChecked() ? clFrench : clEnglish;
}
