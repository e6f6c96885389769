// The editor's construction, show and hide, page switching, change tracking and the format bar.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/EditBuffer.h"
#include "platform/QueryParams.h"
#include "carnet/EditBuffer.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormRules.h"
#include "globals/StringTools.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "platform/BackgroundWork.h"
#include "platform/Dialogs.h"
#include "platform/RichEdit.h"
#include "platform/WideBytes.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMetaMethod>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the carnet editor as one widget, with a cover page and a goods page under a shared
// toolbar, and fills them from the edit buffer. The constructor creates the actions first, because
// the toolbar and pages are made from them, and connects the change signals last. The first show
// loads the carnet; the editor's own hide offers to save pending edits, then either leaves and
// clears the buffer's mode and id, or queues its own return. While fields are being filled
// showing_ suppresses change tracking; after that an edit sets Modified. The format bar works on
// the rich-text box that last reported a selection or cursor move.
TfEdit *fEdit = nullptr;

namespace {

// Prefix of the place names handed to Guarded, so the load runs under
// "EditForm.TfEdit.TntFormShow".
const QString kPlace = QStringLiteral("EditForm.TfEdit.");

// A small red "+" or "..." button of boxes A, B and C.
QToolButton *boxButton(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // Drops the action's leading letter: aHolderAdd gives the object name ButtonHolderAdd.
    button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
    // As the button's default action it supplies text, hint and enabled state, and a click
    // triggers it, so no separate connection is needed.
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: red; font-weight: bold; }"));
    return button;
}

QGroupBox *group(const QString &caption, const char *name, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Makes a framed label for values the user can select and copy but not edit; the load or a picker
// button changes them.
QLabel *staticText(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameShape(QFrame::StyledPanel);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

platform::RichEdit *richEdit(const char *name, const QString &hint, QWidget *parent)
{
    auto *edit = new platform::RichEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(hint);
    // The same hint goes to the tooltip and to the status tip, so it can appear both at the
    // pointer and in a status bar.
    edit->setStatusTip(hint);
    edit->setAcceptRichText(true);
    return edit;
}

} // namespace

// ==================================================================== construction

TfEdit::TfEdit(const TCarnetServices &services, QWidget *parent) : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("fEdit"));
    // The first live editor takes the global pointer. Another instance created meanwhile leaves it
    // alone, and the destructor clears it only when it points to the object being destroyed.
    if (!fEdit)
        fEdit = this;

    // Must come before the toolbar and the pages: they bind buttons to these actions and copy text
    // and hints from them, so a null action would be dereferenced.
    buildActions();
    buildToolBar();
    PanelOptions = buildCover();
    Panel1 = buildGoodsPage();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(ToolBarBold);
    // Both pages get stretch 1 but only one is visible at a time. A hidden widget takes no room in
    // the layout, so the visible page fills the whole area under the toolbar.
    layout->addWidget(PanelOptions, 1);
    layout->addWidget(Panel1, 1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(aEditPaste);
    PopupMenu->addAction(aBold);

    // Dereferences the page widgets and the popup menu, so all of them must exist by now.
    connectChangeHandlers();

    // TntFormCreate: the cover page first.
    ToolButtonMain->setChecked(true);
    // Called directly because setChecked does not emit clicked, the signal that triggers the page
    // action; checking the button alone would leave both pages visible.
    aMainInfoExecute();
}

TfEdit::~TfEdit()
{
    if (fEdit == this)
        fEdit = nullptr;
}

void TfEdit::buildActions()
{
    // Creates an action and routes its trigger to a member function. A null handler leaves it
    // unconnected, for actions that need their own lambda, such as bold and paste.
    const auto make = [this](const char *name, const QString &caption, const QString &hint, void (TfEdit::*handler)()) {
        QAction *action = MakeAction(this, name, caption, hint);
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        // Adding the action to the widget itself is what makes its shortcut work here, even when
        // no button shows it.
        addAction(action);
        return action;
    };
    aOK = make("aOK", QStringLiteral("Сохранить"), QStringLiteral("Сохраняет изменения в ЛБД"), nullptr);
    connect(aOK, &QAction::triggered, this, [this] { aOKExecute(); });
    aCancel = make("aCancel", QStringLiteral("Отмена"), QStringLiteral("Отказ от внесения изменений в ЛБД"),
                   &TfEdit::aCancelExecute);
    aBold = make("aBold", QStringLiteral("Шрифт"), QStringLiteral("Полужирный шрифт"), nullptr);
    aBold->setShortcut(QKeySequence::Bold);
    // Limits the shortcut to times when the focus is in the editor or one of its children, so the
    // same keys stay free in other parts of the window.
    aBold->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(aBold, &QAction::triggered, this, [this] {
        if (!formatTarget_)
            return;
        // The action is not checkable, so the present weight is read from the text and inverted.
        // On normal text bold is false, the button becomes checked, and ToolButtonBoldClick
        // applies bold from that state. The explicit call is needed because setChecked emits no
        // clicked.
        const bool bold = formatTarget_->currentCharFormat().fontWeight() >= QFont::Bold;
        ToolButtonBold->setChecked(!bold);
        ToolButtonBoldClick();
    });
    aEditPaste = make("aEditPaste", QStringLiteral("Вставить"), QStringLiteral("Вставить из буфера обмена"), nullptr);
    aEditPaste->setShortcut(QKeySequence::Paste);
    aEditPaste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(aEditPaste, &QAction::triggered, this, [] {
        // Looks the slot up by name, so one action serves line edits, plain text and rich text,
        // which all have a paste slot. A focused widget without one is left unchanged.
        if (QWidget *focused = QApplication::focusWidget())
            QMetaObject::invokeMethod(focused, "paste");
    });
    aMainInfo = make("aMainInfo", QStringLiteral("Обложка"), QStringLiteral("Основная информация по карнету"),
                     &TfEdit::aMainInfoExecute);
    aGoodsInfo = make("aGoodsInfo", QStringLiteral("Общий список"), QStringLiteral("Список товаров карнета"),
                      &TfEdit::aGoodsInfoExecute);
    aDownLoadOskam2 = make("aDownLoadOskam2", QStringLiteral("Oskam"), QStringLiteral("Загрузить проект из Oskam"),
                           &TfEdit::aDownLoadOskam2Execute);
    followExchange();
    aDownLoadWord = make("aDownLoadWord", QStringLiteral("Word"), QStringLiteral("Загрузить проект из Word"),
                         &TfEdit::aDownLoadWordExecute);
    aDownLoadExcel = make("aDownLoadExcel", QStringLiteral("Excel"), QStringLiteral("Загрузить проект из Excel"),
                          &TfEdit::aDownLoadExcelExecute);
    // While long work runs (an import, an export, a search) nothing saves, leaves or imports again.
    connect(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged, this, [this](bool busy) {
        // Buttons that have one of these as default action grey out with it, so the toolbar needs
        // no handling of its own.
        for (QAction *action : {aOK, aCancel, aDownLoadWord, aDownLoadExcel})
            action->setEnabled(!busy);
    });
    aHolderAdd = make("aHolderAdd", QStringLiteral("+"), QStringLiteral("Добавить в справочник"),
                      &TfEdit::aHolderAddExecute);
    aRepresentedAdd = make("aRepresentedAdd", QStringLiteral("+"),
                           QStringLiteral("Добавить представителя в справочник"), &TfEdit::aRepresentedAddExecute);
    aIntendedAdd = make("aIntendedAdd", QStringLiteral("+"),
                        QStringLiteral("Добавить в справочник предполагаемое использование товара"),
                        &TfEdit::aIntendedAddExecute);
    aHolderSelect = make("aHolderSelect", QStringLiteral("..."), QStringLiteral("Взять из справочника"),
                         &TfEdit::aHolderSelectExecute);
    aRepresentedSelect = make("aRepresentedSelect", QStringLiteral("..."), QStringLiteral("Выбрать из справочника"),
                              &TfEdit::aRepresentedSelectExecute);
    aIntendedSelect = make("aIntendedSelect", QStringLiteral("..."), QStringLiteral("Загрузить из справочника"),
                           &TfEdit::PanelIntendedSelectClick);
    // A button takes an action's icon text, which Qt derives by dropping a trailing "...": the
    // buttons would show nothing.
    for (QAction *select : {aHolderSelect, aRepresentedSelect, aIntendedSelect})
        select->setIconText(QStringLiteral("..."));
    aSumma = make("aSumma", QStringLiteral("Сформировать"),
                  QStringLiteral("Автоматическое формирование стандартной фразы"), &TfEdit::aSummaExecute);
    aOnChange = make("aOnChange", QStringLiteral("Внесли изменения"), QStringLiteral("В документ внесли изменения"),
                     &TfEdit::aOnChangeExecute);
    aNotChange = make("aNotChange", QStringLiteral("Нет изменений в проекте"), QString(), &TfEdit::aNotChangeExecute);
}

void TfEdit::buildToolBar()
{
    ToolBarBold = new QWidget(this);
    ToolBarBold->setObjectName(QStringLiteral("ToolBarBold"));
    auto *rows = new QVBoxLayout(ToolBarBold);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);
    auto *first = new QHBoxLayout;
    auto *second = new QHBoxLayout;
    rows->addLayout(first);
    rows->addLayout(second);

    // Makes a text-only toolbar button bound to an action and names it from the action: aOK gives
    // ToolButtonOK. Buttons for which that name does not fit are renamed by the caller.
    const auto actionButton = [this](QAction *action) {
        auto *button = new QToolButton(ToolBarBold);
        button->setObjectName(QStringLiteral("ToolButton") + action->objectName().mid(1));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    };
    first->addWidget(actionButton(aOK));
    first->addWidget(actionButton(aCancel));
    ToolButtonBold = new QToolButton(ToolBarBold);
    ToolButtonBold->setObjectName(QStringLiteral("ToolButtonBold"));
    ToolButtonBold->setText(QStringLiteral("Шрифт"));
    ToolButtonBold->setToolTip(QStringLiteral("Полужирный шрифт"));
    ToolButtonBold->setCheckable(true);
    // clicked fires for the user's clicks and not for setChecked, so showing the weight under the
    // cursor does not reformat the text.
    connect(ToolButtonBold, &QToolButton::clicked, this, [this] { ToolButtonBoldClick(); });
    first->addWidget(ToolButtonBold);
    EditFontSize = new QSpinBox(ToolBarBold);
    EditFontSize->setObjectName(QStringLiteral("EditFontSize"));
    EditFontSize->setToolTip(QStringLiteral("Меняет размер шрифта"));
    EditFontSize->setRange(9, 12);
    EditFontSize->setValue(9);
    // Unlike clicked, valueChanged also fires when code sets the value. EditFontSizeChange
    // therefore tests SyncingFormat, and it does nothing until a rich-text box has become the
    // format target.
    connect(EditFontSize, &QSpinBox::valueChanged, this, [this] { EditFontSizeChange(); });
    first->addWidget(EditFontSize);
    first->addWidget(actionButton(aEditPaste));
    first->addStretch(1);

    // Makes a page button that copies the action's text and hint instead of taking it as default
    // action. The action is not checkable, and a default action would impose that on the button,
    // which has to stay pressed for the current page.
    const auto checkButton = [this](const char *name, QAction *action) {
        auto *button = new QToolButton(ToolBarBold);
        button->setObjectName(QLatin1String(name));
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        return button;
    };
    ToolButtonMain = checkButton("ToolButtonMain", aMainInfo);
    ToolButtonGoods = checkButton("ToolButtonGoods", aGoodsInfo);
    second->addWidget(ToolButtonMain);
    second->addWidget(ToolButtonGoods);
    ToolButtonOskam = actionButton(aDownLoadOskam2);
    // Replaces the name ToolButtonDownLoadOskam2 that actionButton derived from the action.
    ToolButtonOskam->setObjectName(QStringLiteral("ToolButtonOskam"));
    ToolButtonWord = actionButton(aDownLoadWord);
    ToolButtonWord->setObjectName(QStringLiteral("ToolButtonWord"));
    ToolButtonExcel = actionButton(aDownLoadExcel);
    ToolButtonExcel->setObjectName(QStringLiteral("ToolButtonExcel"));
    // Only the button is hidden; the action still exists and is still enabled and disabled with
    // the others.
    ToolButtonExcel->setVisible(false);
    second->addWidget(ToolButtonOskam);
    second->addWidget(ToolButtonWord);
    second->addWidget(ToolButtonExcel);
    second->addStretch(1);
}

QWidget *TfEdit::buildCover()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("PanelOptions"));
    auto *columns = new QHBoxLayout(page);
    columns->setContentsMargins(2, 2, 2, 2);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    // The columns share the width 3 to 2, the wider one holding the rich-text boxes.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);

    // A rich-text box with its "+" and "..." buttons on the right.
    const auto richBox = [page](QGroupBox *box, QList<platform::RichEdit *> edits, QAction *add, QAction *select) {
        // Stacks the given edits in one column that takes the spare width, so box A can hold name
        // and address beside a single pair of buttons. The stretch below the buttons keeps them at
        // the top.
        auto *row = new QHBoxLayout(box);
        auto *texts = new QVBoxLayout;
        for (platform::RichEdit *edit : edits)
            texts->addWidget(edit);
        row->addLayout(texts, 1);
        auto *buttons = new QVBoxLayout;
        buttons->addWidget(boxButton(add, page));
        buttons->addWidget(boxButton(select, page));
        buttons->addStretch(1);
        row->addLayout(buttons);
    };

    QGroupBox *boxA = group(QStringLiteral("[A] HOLDER AND ADDRESS / Держатель"), "GroupBoxA", page);
    RichEditHN = richEdit("RichEditHN", QStringLiteral("Держатель"), boxA);
    RichEditHA = richEdit("RichEditHA", QStringLiteral("Адрес держателя"), boxA);
    richBox(boxA, {RichEditHN, RichEditHA}, aHolderAdd, aHolderSelect);
    QGroupBox *boxB = group(QStringLiteral("[B] REPRESENTED BY* / Представитель*"), "GroupBoxB", page);
    RichEditRN = richEdit("RichEditRN", QStringLiteral("Наименование представителя"), boxB);
    richBox(boxB, {RichEditRN}, aRepresentedAdd, aRepresentedSelect);
    QGroupBox *boxC = group(QStringLiteral("[C] INTENDED USE OF GOODS / использование"), "GroupBoxC", page);
    RichEditIntended = richEdit("RichEditIntended", QString(), boxC);
    richBox(boxC, {RichEditIntended}, aIntendedAdd, aIntendedSelect);
    left->addWidget(boxA, 2);
    left->addWidget(boxB, 1);
    left->addWidget(boxC, 1);

    // [G] number, issuer, validity end.
    QGroupBox *boxG = group(QStringLiteral("[G] FOR ISSUING ASSOTIATION USE"), "GroupBoxG", page);
    auto *g = new QGridLayout(boxG);
    EditRefNum = new QLineEdit(boxG);
    EditRefNum->setObjectName(QStringLiteral("EditRefNum"));
    // The mask asks for four digits and shows an underscore for each one not yet typed. The load
    // formats the number to the same width of 4.
    EditRefNum->setInputMask(QStringLiteral("9999;_"));
    TextRefNum = staticText("TextRefNum", boxG);
    StaticXoqName = staticText("StaticXoqName", boxG);
    StaticXoqName->setWordWrap(true);
    TextGEndDate = staticText("TextGEndDate", boxG);
    PanelValidUntil = new QToolButton(boxG);
    PanelValidUntil->setObjectName(QStringLiteral("PanelValidUntil"));
    PanelValidUntil->setText(QStringLiteral("..."));
    PanelValidUntil->setToolTip(QStringLiteral("Выбирает срок действия карнета"));
    connect(PanelValidUntil, &QToolButton::clicked, this, [this] { PanelValidUntilClick(); });
    g->addWidget(new QLabel(QStringLiteral("a) Карнет N"), boxG), 0, 0);
    g->addWidget(EditRefNum, 0, 1);
    g->addWidget(TextRefNum, 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("b) Кем выдан"), boxG), 2, 0);
    g->addWidget(StaticXoqName, 2, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("c) Действителен до"), boxG), 3, 0);
    g->addWidget(TextGEndDate, 3, 1);
    g->addWidget(PanelValidUntil, 3, 2);

    // [I] place and date of issue.
    QGroupBox *boxI = group(QStringLiteral("[I] Место и дата выдачи"), "GroupBoxI", page);
    auto *i = new QGridLayout(boxI);
    StaticI = staticText("StaticI", boxI);
    TextIStartDate = staticText("TextIStartDate", boxI);
    PanelI = new QToolButton(boxI);
    PanelI->setObjectName(QStringLiteral("PanelI"));
    PanelI->setText(QStringLiteral("..."));
    PanelI->setToolTip(QStringLiteral("Выбирает дату выдачи карнета"));
    connect(PanelI, &QToolButton::clicked, this, [this] { PanelIClick(); });
    i->addWidget(new QLabel(QStringLiteral("Город"), boxI), 0, 0);
    i->addWidget(StaticI, 0, 1, 1, 2);
    i->addWidget(new QLabel(QStringLiteral("Дата"), boxI), 1, 0);
    i->addWidget(TextIStartDate, 1, 1);
    i->addWidget(PanelI, 1, 2);

    // Language (only the imports change it), currency, country counts.
    auto *languageBox = group(QStringLiteral("Язык"), "RadioGroupLanguage", page);
    RadioGroupLanguage = languageBox;
    auto *languageRow = new QHBoxLayout(languageBox);
    // The group makes the two radio buttons exclusive and gives each an id equal to its index: 0
    // for English, 1 for French. The load picks buttons by these ids, so the order of the list
    // matters.
    RadioGroupLanguageItems = new QButtonGroup(this);
    const QStringList languages{QStringLiteral("Английский"), QStringLiteral("Французский")};
    for (int index = 0; index < languages.size(); ++index) {
        auto *item = new QRadioButton(languages.at(index), languageBox);
        item->setObjectName(QStringLiteral("RadioGroupLanguageItem%1").arg(index));
        RadioGroupLanguageItems->addButton(item, index);
        languageRow->addWidget(item);
    }
    // Blocks user input only. Code can still check a button here, and that still emits idToggled.
    languageBox->setEnabled(false);
    // A switch emits this twice, once for the button going off and once for the one going on.
    // Testing checked makes the handler run once per switch.
    connect(RadioGroupLanguageItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            RadioGroupLanguageClick();
    });

    QGroupBox *moneyBox = group(QStringLiteral("Валюта"), "GroupBoxMoney", page);
    ComboBoxMoney = new QComboBox(moneyBox);
    ComboBoxMoney->setObjectName(QStringLiteral("ComboBoxMoney"));
    (new QHBoxLayout(moneyBox))->addWidget(ComboBoxMoney);

    // Takes the member pointer by reference and fills it in, so one lambda creates three fields.
    // The limit of two characters matches the width of 2 used when the counts are loaded.
    const auto countBox = [page](const QString &caption, const char *name, QLineEdit *&edit) {
        QGroupBox *box = group(caption, "", page);
        edit = new QLineEdit(box);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(2);
        (new QHBoxLayout(box))->addWidget(edit);
        return box;
    };
    auto *counts = new QHBoxLayout;
    counts->addWidget(countBox(QStringLiteral("Количество стран пребывания"), "MaskCountCountryInput",
                               MaskCountCountryInput));
    counts->addWidget(countBox(QStringLiteral("Количество стран транзита"), "MaskCountCountryTransit",
                               MaskCountCountryTransit));
    counts->addWidget(countBox(QStringLiteral("Количество выездов"), "MaskCountCountryOutput",
                               MaskCountCountryOutput));

    QGroupBox *summaBox = group(QStringLiteral("Сумма прописью"), "GroupBoxSumma", page);
    auto *summaRow = new QHBoxLayout(summaBox);
    MemoSumma = new QPlainTextEdit(summaBox);
    MemoSumma->setObjectName(QStringLiteral("MemoSumma"));
    MemoSumma->setToolTip(QStringLiteral("Стандартная фраза"));
    // A push button has no default action, so text and hint are copied once here and the click is
    // passed on to the action.
    ButtonSumma = new QPushButton(aSumma->text(), summaBox);
    ButtonSumma->setObjectName(QStringLiteral("ButtonSumma"));
    ButtonSumma->setToolTip(aSumma->toolTip());
    connect(ButtonSumma, &QPushButton::clicked, aSumma, &QAction::trigger);
    summaRow->addWidget(MemoSumma, 1);
    summaRow->addWidget(ButtonSumma, 0, Qt::AlignTop);

    QGroupBox *insuranceBox = group(QStringLiteral("Страховка"), "GroupBoxInsurance", page);
    auto *insuranceRow = new QHBoxLayout(insuranceBox);
    DateTimePickerInsurance = new QDateEdit(insuranceBox);
    DateTimePickerInsurance->setObjectName(QStringLiteral("DateTimePickerInsurance"));
    DateTimePickerInsurance->setCalendarPopup(true);
    EditInsurance = new QLineEdit(insuranceBox);
    EditInsurance->setObjectName(QStringLiteral("EditInsurance"));
    insuranceRow->addWidget(DateTimePickerInsurance);
    insuranceRow->addWidget(EditInsurance, 1);

    auto *languageAndMoney = new QHBoxLayout;
    languageAndMoney->addWidget(languageBox);
    languageAndMoney->addWidget(moneyBox, 1);
    right->addWidget(boxG);
    right->addWidget(boxI);
    right->addLayout(languageAndMoney);
    right->addLayout(counts);
    right->addWidget(summaBox, 1);
    right->addWidget(insuranceBox);
    return page;
}

QWidget *TfEdit::buildGoodsPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("Panel1"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *caption = new QLabel(QStringLiteral("GENERAL LIST / ОБЩИЙ СПИСОК"), page);
    caption->setObjectName(QStringLiteral("LabelGeneralList"));
    caption->setAlignment(Qt::AlignCenter);
    QFont font = caption->font();
    font.setBold(true);
    caption->setFont(font);
    layout->addWidget(caption);
    // The page starts without goods; language, carnet id and rows are set on each load in
    // TntFormShow.
    GoodsPage = new TGoodsPage(services_.dictionaries, page);
    GoodsPage->setObjectName(QStringLiteral("GoodsPage"));
    layout->addWidget(GoodsPage, 1);
    return page;
}

void TfEdit::connectChangeHandlers()
{
    // Shared by the field signals. While TntFormShow fills the form showing_ is true and the
    // signals are ignored; otherwise merely opening a carnet would mark it as modified.
    const auto changed = [this] {
        if (!showing_)
            aOnChangeExecute();
    };
    for (platform::RichEdit *edit : {RichEditHN, RichEditHA, RichEditRN, RichEditIntended}) {
        connect(edit, &QTextEdit::textChanged, this, changed);
        // Selecting and moving the cursor are separate signals, and both are needed: a plain
        // cursor move with no selection also has to update the format bar. The box is captured so
        // that it becomes the format target.
        connect(edit, &QTextEdit::selectionChanged, this, [this, edit] { aRichSelectionChangeExecute(edit); });
        connect(edit, &QTextEdit::cursorPositionChanged, this, [this, edit] { aRichSelectionChangeExecute(edit); });
        // Turns off the box's built-in menu, so the shared popup with paste and bold appears
        // instead.
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
                [this, edit](const QPoint &at) { PopupMenu->popup(edit->mapToGlobal(at)); });
    }
    connect(ComboBoxMoney, &QComboBox::currentIndexChanged, this, changed);
    connect(MaskCountCountryInput, &QLineEdit::textChanged, this, changed);
    connect(MaskCountCountryTransit, &QLineEdit::textChanged, this, changed);
    connect(MemoSumma, &QPlainTextEdit::textChanged, this, changed);
    connect(DateTimePickerInsurance, &QDateEdit::dateChanged, this, changed);
    connect(EditInsurance, &QLineEdit::textChanged, this, changed);
    // Has its own handler rather than the shared one, so the showing_ test above does not apply
    // here: the handler also runs when the load sets the number.
    connect(EditRefNum, &QLineEdit::textChanged, this, [this] { EditRefNumChange(); });
    // Edits in the goods list go through the same filter, so both pages share one Modified flag.
    connect(GoodsPage, &TGoodsPage::changed, this, changed);
    connect(GoodsPage, &TGoodsPage::richSelectionChanged, this,
            [this](platform::RichEdit *edit) { aRichSelectionChangeExecute(edit); });
}

// ==================================================================== show and hide

void TfEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show after a hide loads the buffer (not a show of the main window).
    if (loaded_)
        return;
    // Set before the load, so a show event that arrives while the form is being filled does not
    // start a second one.
    loaded_ = true;
    TntFormShow();
}

void TfEdit::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the editor's own hide counts (the view switch), not the main window's.
    if (!isHidden() || !loaded_ || hiding_)
        return;
    hiding_ = true;
    const bool left = TntFormHide();
    hiding_ = false;
    if (left) {
        // The next show then reads the buffer again. After a failed save loaded_ stays true, so
        // the returning editor keeps the user's edits instead of loading over them.
        loaded_ = false;
        return;
    }
    // The save asked for failed: the editor comes back with its changes and the reason stays in
    // the help line (the view shown meanwhile wrote its own text).
    const QString reason = HelpLineText();
    // Queued so that it runs after the current hide and the view switch around it have finished;
    // showing the widget from inside its own hide event would interfere with both.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            // If something is connected to ShowAgain it is left to bring the editor back, which
            // lets an owner of several views switch properly. With no listener the editor shows
            // itself.
            if (isSignalConnected(QMetaMethod::fromSignal(&TfEdit::ShowAgain)))
                emit ShowAgain();
            else
                show();
            SetHelpLine(reason);
        },
        Qt::QueuedConnection);
}

void TfEdit::TntFormShow()
{
    // Has to be set before the first field is touched, since setting text, dates or the currency
    // emits the same signals as typing does.
    showing_ = true;
    Guarded(kPlace + QStringLiteral("TntFormShow"), [this] {
        SetHelpLine(QStringLiteral("Вносите необходимые изменения в документ"));
        TEditBuffer &buffer = services_.editBuffer;
        store::Carnet &carnet = buffer.carnet;
        const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
        // The widths follow the fields: 4 for the four-digit number mask, 2 for the counts, whose
        // boxes accept two characters.
        const auto padded = [](qint64 value, int width) {
            return PadLeftToW(QString::number(value), QLatin1Char('0'), width);
        };
        // A missing value gives an invalid date. A negative one is raised to 0 before the cast to
        // unsigned, where -1 would otherwise become 4294967295, a day far in the future.
        const auto day = [](const std::optional<qint64> &value) {
            return value ? DayNumberToDate(quint32(qMax<qint64>(0, *value))) : QDate();
        };
        // A missing text is loaded as empty bytes rather than skipped, so the box is addressed on
        // every load.
        const auto rich = [](const std::optional<QByteArray> &rtf, platform::RichEdit &edit) {
            edit.loadFrom(rtf.value_or(QByteArray()));
        };

        EditRefNum->setText(padded(carnet.GNumber, 4));
        MaskCountCountryInput->setText(padded(carnet.CountCountryInput, 2));
        MaskCountCountryTransit->setText(padded(carnet.CountCountryTransit, 2));

        // Set before a radio button is checked, because checking one can run
        // RadioGroupLanguageClick at once. The currency list, the issuer lookup and the goods page
        // below use this value too.
        CarnetLanguage = quint16(carnet.Language);
        if (services_.dictionaries.cdsLangs.isActive())
            LocateByKeys(services_.dictionaries.cdsLangs, "LangId", int(CarnetLanguage), 0);
        if (CarnetLanguage == clEnglish)
            RadioGroupLanguageItems->button(0)->setChecked(true);
        else if (CarnetLanguage == clFrench)
            RadioGroupLanguageItems->button(1)->setChecked(true);
        // Called explicitly because a radio button that is already checked emits nothing: opening
        // two English carnets in a row would not run the language handler for the second.
        fillCurrencies(CarnetLanguage, text(carnet.Money));

        rich(carnet.rcMasterHolder, *RichEditHN);
        rich(carnet.rcMasterAddress, *RichEditHA);
        rich(carnet.rcRepresentativeName, *RichEditRN);
        rich(carnet.rcUse, *RichEditIntended);

        SetGEndDate(day(carnet.GEndDate));
        SetIStartDate(day(carnet.IStartDate));
        TextRefNum->setText(carnet.fullNumber());
        MemoSumma->setPlainText(text(carnet.SumMoneyText));

        // The issuer as the identity file names it now.
        QVariant name, city;
        // When a row is found, its name and city replace those in the buffer's carnet itself, not
        // just on screen, since carnet is a reference. When none is found, the values already in
        // the carnet are shown.
        if (identityRow(CarnetLanguage, &name, &city)) {
            if (name.isValid())
                carnet.xoqName = platform::toWideBytes(name.toString());
            else
                carnet.xoqName.reset();
            carnet.xoqCity = city.toString();
        }
        platform::Param chamberName;
        if (carnet.xoqName)
            chamberName.setAsBlob(*carnet.xoqName);
        StaticXoqName->setText(ParamToWide(chamberName));
        StaticI->setText(text(carnet.xoqCity));

        MaskCountCountryOutput->setText(padded(carnet.CountCountryOutput, 2));
        // Both a missing date and a stored 0 become today, because value_or(0) maps them to the
        // same test. Other values are converted as day numbers. QDateEdit ignores an invalid date,
        // so without this default it would keep the previous carnet's date.
        const QDate insurance = carnet.belay_date.value_or(0) == 0 ? QDate::currentDate() : day(carnet.belay_date);
        DateTimePickerInsurance->setDate(insurance);
        EditInsurance->setText(text(carnet.belay_number));

        // Language and id are handed over before the goods are loaded and the grid is created, so
        // the page has them during both steps.
        GoodsPage->CarnetLanguage = CarnetLanguage;
        GoodsPage->CarnetId = qint32(carnet.id);
        // A new carnet starts with no rows, and the goods in the buffer are not read for it.
        if (buffer.EditMode == emNew)
            GoodsPage->ClearGoods();
        else
            GoodsPage->LoadGoods(buffer.goods);
        // Comes after the rows are filled, so that filling them does not count as an edit.
        GoodsPage->SetModified(false);
        // Leaving the editor calls FreeGrid, so a grid is requested here only when the page has
        // none.
        if (!GoodsPage->GoodsGrid)
            GoodsPage->CreateGrid();

        showing_ = false;
        // A new carnet counts as modified from the start, so leaving it without typing anything
        // still brings up the save question. An existing one starts with no changes pending.
        if (buffer.EditMode == emNew)
            aOnChangeExecute();
        else
            aNotChangeExecute();
    });
    // Repeats the reset for a load that stops before the one inside the lambda and still returns
    // here; with showing_ left on, later edits would go unnoticed.
    showing_ = false;
}

bool TfEdit::TntFormHide()
{
    // Turns false only when a requested save fails. With no changes, after a refusal or after a
    // successful save it stays true and the cleanup runs.
    bool left = true;
    Guarded(kPlace + QStringLiteral("TntFormHide"), [this, &left] {
        if (Modified) {
            SetHelpLine(QStringLiteral("Внимание! Отрицательный ответ вызовет отмену ВСЕХ изменений в данном карнете."));
            // Only an explicit No discards the edits. The test below compares with mbNo, so any
            // other result of the dialog leads to a save.
            const int answer = platform::showMessage(platform::MsgKind::Warning, QStringLiteral("Сохранить изменения?"),
                                                     platform::mbYes | platform::mbNo);
            // Nothing is dropped that the user wanted saved: a failed save keeps the editor.
            if (answer != platform::mbNo && !save(true)) {
                // Leaves before the cleanup, so the grid, the Modified flag and the buffer's mode
                // and id are intact when the editor comes back.
                left = false;
                return;
            }
        }
        SetHelpLine(QString());
        // Reached only once the edits are saved, refused or absent, because the grid holding the
        // goods is released here.
        GoodsPage->FreeGrid();
        aNotChangeExecute();
        // The editor is left: what it was asked to do ends with it. The next opening says anew
        // which carnet it is and whether it is new.
        services_.editBuffer.EditMode = emNone;
        services_.editBuffer.EditId = 0;
    });
    return left;
}

// ==================================================================== pages

void TfEdit::aMainInfoExecute()
{
    // Set on every call, because clicking the button of the current page has just toggled it off;
    // this presses it again.
    ToolButtonMain->setChecked(true);
    ToolButtonGoods->setChecked(false);
    // The outgoing page is hidden first, so the layout does not have to make room for both at
    // once.
    Panel1->setVisible(false);
    PanelOptions->setVisible(true);
}

void TfEdit::aGoodsInfoExecute()
{
    // Mirrors aMainInfoExecute: each handler sets both buttons and both pages, so the result does
    // not depend on which page was showing.
    ToolButtonGoods->setChecked(true);
    ToolButtonMain->setChecked(false);
    PanelOptions->setVisible(false);
    Panel1->setVisible(true);
}

// ==================================================================== change tracking

void TfEdit::aOnChangeExecute()
{
    Guarded(kPlace + QStringLiteral("aOnChangeExecute"), [this] {
        // Moves the currency dictionary to the row whose MoneyL equals the text in the combo box,
        // scanning from the first row; with no match it stops at the end. This happens on every
        // change, not just the first, and moves a cursor shared through the dictionaries, so do
        // not call it while looping over cdsMoney.
        if (services_.dictionaries.cdsMoney.isActive()) {
            platform::ClientDataSet &money = services_.dictionaries.cdsMoney;
            const QString text = ComboBoxMoney->currentText();
            money.first();
            while (!money.eof() && money.value(QStringLiteral("MoneyL")).toString() != text)
                money.next();
        }
        markModified();
    });
}

void TfEdit::markModified()
{
    // Only the step from unmodified to modified emits the signal, so typing ten characters reports
    // pending changes once.
    if (Modified)
        return;
    Modified = true;
    emit ChangesPending(true);
}

void TfEdit::aNotChangeExecute()
{
    Guarded(kPlace + QStringLiteral("aNotChangeExecute"), [this] {
        // Has no early return, unlike markModified: each call emits the signal, so listeners are
        // told at every load of an existing carnet and at every successful leave.
        Modified = false;
        emit ChangesPending(false);
    });
}

// ==================================================================== format bar

void TfEdit::aRichSelectionChangeExecute(platform::RichEdit *edit)
{
    Guarded(kPlace + QStringLiteral("aRichSelectionChangeExecute"), [this, edit] {
        // Stored before the null test, so a null argument clears the target and the format bar
        // then has nothing to act on.
        formatTarget_ = edit;
        if (!edit)
            return;
        // Needed for the size box: setValue emits valueChanged, which would write the displayed
        // size back into the text just because the cursor moved.
        SyncingFormat = true;
        const QTextCharFormat format = edit->currentCharFormat();
        ToolButtonBold->setChecked(format.fontWeight() >= QFont::Bold);
        // Fractions are rounded, so 10.5 shows as 11. The point size is 0 when the format sets
        // none, and the box then keeps its last value. It also clamps to 9 to 12, so 14-point text
        // shows as 12 while the text itself stays at 14.
        const int size = qRound(format.fontPointSize());
        if (size > 0)
            EditFontSize->setValue(size);
        SyncingFormat = false;
    });
    // Clears the flag once more in case the guarded part stopped early; left on, it would disable
    // both format controls.
    SyncingFormat = false;
}

void TfEdit::mergeTargetFormat(const QTextCharFormat &format)
{
    if (!formatTarget_)
        return;
    // With no selection, merging into the current format would affect only what is typed next, so
    // the existing text is changed through a second cursor. That cursor is separate from the box's
    // own, so the user's caret stays where it was.
    if (!formatTarget_->textCursor().hasSelection()) {
        // Nothing selected: the whole text and what is typed next.
        QTextCursor all(formatTarget_->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    // Applies to the selection, or to the typing format when there is none. Merging changes only
    // the properties that are set, so making text bold keeps its size. Formatting also emits
    // textChanged, so in the cover boxes it counts as an edit.
    formatTarget_->mergeCurrentCharFormat(format);
}

void TfEdit::ToolButtonBoldClick()
{
    if (SyncingFormat)
        return;
    Guarded(kPlace + QStringLiteral("ToolButtonBoldClick"), [this] {
        QTextCharFormat format;
        // The button has already toggled when clicked arrives, so its checked state is the wanted
        // weight, not the old one. The bold action prepares the same state before calling this
        // method.
        format.setFontWeight(ToolButtonBold->isChecked() ? QFont::Bold : QFont::Normal);
        mergeTargetFormat(format);
    });
}

void TfEdit::EditFontSizeChange()
{
    // Ignores values that only mirror the cursor's format, and changes made before any box has
    // been the target.
    if (SyncingFormat || !formatTarget_)
        return;
    Guarded(kPlace + QStringLiteral("EditFontSizeChange"), [this] {
        QTextCharFormat format;
        // Only the size is set, so a selection mixing 9 and 11 points becomes uniform while its
        // bold parts stay bold.
        format.setFontPointSize(EditFontSize->value());
        mergeTargetFormat(format);
    });
}
