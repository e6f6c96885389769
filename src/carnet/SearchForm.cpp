// The search dialog's controls and handlers; the matching and the marks are in SearchFormCore.cpp.
#include "carnet/SearchForm.h"

#include "carnet/CommonCarnet.h"
#include "platform/ClientDataSet.h"
#include "platform/SqlConnection.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "globals/DayNumbers.h"
#include "platform/BackgroundWork.h"
#include "platform/RtfReader.h"
#include "store/CarnetList.h"
#include "store/CarnetQueries.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Prefix of the place names given to the guards and to WriteErrorEvent; the handler's own name is
// appended.
const QString kPlace = QStringLiteral("SearchForm.TfSearch.");
// Number of rows in the goods grid, and so the number of goods entries that Criteria hands to the
// search, blank ones included.
constexpr int kGoodsRows = 10;

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    return button;
}

// The parent given here is provisional for the memos of this dialog: memoGroup moves them into
// their group box.
QPlainTextEdit *memo(QWidget *parent, const char *name, const QString &hint)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(hint);
    edit->setFixedHeight(48);
    return edit;
}

// A masked line edit's text with "?" for each position not entered.
QString maskText(const QLineEdit *edit)
{
    // text() would drop the positions left blank, and with them the information which digit is
    // missing. With the mask "99;?" and only a 2 typed, displayText() gives "2?".
    return edit->displayText();
}

QDate dayNumberDate(const QVariant &value)
{
    // A null becomes day 0, the same date that datePicker sets as the lowest one, so a query
    // without a result still yields a date the picker can hold.
    return DayNumberToDate(value.isNull() ? 0u : quint32(value.toLongLong()));
}

} // namespace

// Builds the controls from top to bottom, connects them and then lets TntFormCreate fill in the
// defaults. From there the controls hold the state: pickers and clear buttons change their texts,
// Criteria collects them, and aOkExecute searches with that copy and reports through signals and
// the list.
TfSearch::TfSearch(const TCarnetServices &services, QWidget *parent)
    : QDialog(parent), list_(services.list), database_(services.database), searchOptions_(services.searchOptions)
{
    setObjectName(QStringLiteral("fSearch"));
    setWindowTitle(QStringLiteral("Поиск"));
    setModal(true);

    // The handlers hang on the actions and the bottom buttons merely trigger them, so setSearching
    // has to disable both the actions and the buttons.
    aOk = MakeAction(this, "aOk", QStringLiteral("Искать"), QString());
    aCancel = MakeAction(this, "aCancel", QStringLiteral("Отмена"), QString());
    aHelpContext = MakeAction(this, "aHelpContext", QStringLiteral("Помощь"), QString());
    aHelpContext->setShortcut(QKeySequence(Qt::Key_F1));
    aHelpContext->setShortcutContext(Qt::WindowShortcut);
    // No button carries the help action, and a shortcut works only for an action that belongs to a
    // widget; without this line F1 would do nothing.
    addAction(aHelpContext);
    connect(aOk, &QAction::triggered, this, [this] { aOkExecute(); });
    // Goes through the overridden reject(), so the action obeys the same rule as the Esc key: no
    // closing while a search runs.
    connect(aCancel, &QAction::triggered, this, [this] { reject(); });
    connect(aHelpContext, &QAction::triggered, this, [this] { aHelpContextExecute(); });

    auto *layout = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    auto *groups = new QVBoxLayout(content);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // ---- number
    auto *number = new QGroupBox(QStringLiteral("№ карнета"), content);
    auto *numberRow = new QHBoxLayout(number);
    auto lineEdit = [number, numberRow](const char *name, const QString &hint) {
        auto *edit = new QLineEdit(number);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(hint);
        numberRow->addWidget(edit);
        return edit;
    };
    Nc1 = lineEdit("Nc1", QStringLiteral("Код страны"));
    Nc1->setText(QStringLiteral("RU"));
    // The country is fixed and cannot be edited, but Criteria still reads it from the field, as it
    // does the chamber code that TntFormCreate puts into Nc2.
    Nc1->setEnabled(false);
    Nc2 = lineEdit("Nc2", QStringLiteral("Код палаты"));
    Nc2->setEnabled(false);
    Nc3 = lineEdit("Nc3", QStringLiteral("Год"));
    // Two digits, with "?" standing in each position not typed. maskText passes these marks on to
    // the search, so changing the blank character here changes the criteria too.
    Nc3->setInputMask(QStringLiteral("99;?"));
    Nc4 = lineEdit("Nc4", QStringLiteral("Номер (в рамках года)"));
    Nc4->setInputMask(QStringLiteral("9999;?"));
    groups->addWidget(number);

    // ---- dates
    auto *valid = new QGroupBox(QStringLiteral("Действителен до"), content);
    auto *validGrid = new QGridLayout(valid);
    dtpBegin = datePicker("dtpBegin", valid, validGrid, 0, QStringLiteral("С"));
    dtpEnd = datePicker("dtpEnd", valid, validGrid, 1, QStringLiteral("По"));
    groups->addWidget(valid);
    auto *issued = new QGroupBox(QStringLiteral("Место и дача выдачи"), content);
    auto *issuedGrid = new QGridLayout(issued);
    dtpIssuedBegin = datePicker("dtpIssuedBegin", issued, issuedGrid, 0, QStringLiteral("С"));
    dtpIssuedEnd = datePicker("dtpIssuedEnd", issued, issuedGrid, 1, QStringLiteral("По"));
    groups->addWidget(issued);

    // ---- parties and use
    auto memoGroup = [content, groups](const QString &caption, QList<QPlainTextEdit *> memos, QToolButton *pick,
                                       QToolButton *clear) {
        auto *box = new QGroupBox(caption, content);
        auto *row = new QHBoxLayout(box);
        auto *column = new QVBoxLayout;
        for (QPlainTextEdit *m : memos) {
            m->setParent(box);
            column->addWidget(m);
        }
        row->addLayout(column, 1);
        auto *buttons = new QVBoxLayout;
        pick->setParent(box);
        clear->setParent(box);
        buttons->addWidget(pick);
        buttons->addWidget(clear);
        buttons->addStretch();
        row->addLayout(buttons);
        groups->addWidget(box);
    };
    MemoHolderMaster = memo(content, "MemoHolderMaster", QStringLiteral("Наименование"));
    MemoHolderAddress = memo(content, "MemoHolderAddress", QStringLiteral("Адрес"));
    ButtonHolder = toolButton(content, "ButtonHolder", QStringLiteral("..."), QStringLiteral("Выбор держателя из списка"));
    auto *holderClear = toolButton(content, "ButtonHolderClear", QStringLiteral("X"), QString());
    memoGroup(QStringLiteral("Держатель"), {MemoHolderMaster, MemoHolderAddress}, ButtonHolder, holderClear);
    MemoRepresMaster = memo(content, "MemoRepresMaster", QString());
    ButtonRepres = toolButton(content, "ButtonRepres", QStringLiteral("..."), QStringLiteral("Выбор представителя из списка"));
    auto *represClear = toolButton(content, "ButtonRepresClear", QStringLiteral("X"), QString());
    memoGroup(QStringLiteral("Представитель"), {MemoRepresMaster}, ButtonRepres, represClear);
    MemoUse = memo(content, "MemoUse", QString());
    ButtonUse = toolButton(content, "ButtonUse", QStringLiteral("..."), QStringLiteral("Выбор использования из списка"));
    auto *useClear = toolButton(content, "ButtonUseClear", QStringLiteral("X"), QString());
    memoGroup(QStringLiteral("Предполагаемое использование товара"), {MemoUse}, ButtonUse, useClear);
    // PickParty and PickPhrase are tested when a button is clicked, not here, so they need not be
    // set while the dialog is being constructed.
    connect(ButtonHolder, &QToolButton::clicked, this, [this] { HolderPick(); });
    connect(ButtonRepres, &QToolButton::clicked, this, [this] { RepresPick(); });
    connect(ButtonUse, &QToolButton::clicked, this, [this] { UsePick(); });
    connect(holderClear, &QToolButton::clicked, this, [this] { HolderClear(); });
    connect(represClear, &QToolButton::clicked, this, [this] { RepresClear(); });
    connect(useClear, &QToolButton::clicked, this, [this] { UseClear(); });

    // ---- expert and status
    auto *expert = new QGroupBox(QStringLiteral("Эксперт"), content);
    auto *expertRow = new QHBoxLayout(expert);
    EditExpert = new QLineEdit(expert);
    EditExpert->setObjectName(QStringLiteral("EditExpert"));
    expertRow->addWidget(EditExpert);
    groups->addWidget(expert);
    auto *status = new QGroupBox(QStringLiteral("Статус"), content);
    auto *statusRow = new QHBoxLayout(status);
    ComboBoxStatus = new QComboBox(status);
    ComboBoxStatus->setObjectName(QStringLiteral("ComboBoxStatus"));
    // Criteria passes the chosen index, not the text, so the order of these entries carries the
    // meaning of the status.
    ComboBoxStatus->addItems(SearchStatusTexts());
    statusRow->addWidget(ComboBoxStatus);
    groups->addWidget(status);

    // ---- goods
    auto *goods = new QGroupBox(QStringLiteral("Товары"), content);
    auto *goodsRow = new QHBoxLayout(goods);
    StringGridGoods = new QTableWidget(kGoodsRows, 1, goods);
    StringGridGoods->setObjectName(QStringLiteral("StringGridGoods"));
    StringGridGoods->horizontalHeader()->hide();
    StringGridGoods->horizontalHeader()->setStretchLastSection(true);
    StringGridGoods->setMinimumHeight(160);
    // A new QTableWidget has no items. Creating them here lets GoodsPick write to item(row, 0)
    // without a null test.
    for (int row = 0; row < kGoodsRows; ++row)
        StringGridGoods->setItem(row, 0, new QTableWidgetItem);
    // Gives the first pick a row to go to even if the user has not clicked into the grid.
    StringGridGoods->setCurrentCell(0, 0);
    goodsRow->addWidget(StringGridGoods, 1);
    auto *goodsButtons = new QVBoxLayout;
    ButtonGoods = toolButton(goods, "ButtonGoods", QStringLiteral("..."), QStringLiteral("Выбрать из списка"));
    auto *goodsClear = toolButton(goods, "ButtonGoodsClear", QStringLiteral("X"), QStringLiteral("Удалить строку"));
    goodsButtons->addWidget(ButtonGoods);
    goodsButtons->addWidget(goodsClear);
    goodsButtons->addStretch();
    goodsRow->addLayout(goodsButtons);
    groups->addWidget(goods);
    connect(ButtonGoods, &QToolButton::clicked, this, [this] { GoodsPick(); });
    connect(goodsClear, &QToolButton::clicked, this, [this] { GoodsRowClear(); });

    // ---- language of the dictionaries
    auto *language = new QGroupBox(QStringLiteral("Язык поиска"), content);
    language->setObjectName(QStringLiteral("GroupLanguage"));
    language->setToolTip(QStringLiteral("Используется при обращении к справочникам"));
    auto *languageRow = new QHBoxLayout(language);
    RadioEnglish = new QRadioButton(QStringLiteral("Английский"), language);
    RadioFrench = new QRadioButton(QStringLiteral("Французский"), language);
    RadioEnglish->setChecked(true);
    languageRow->addWidget(RadioEnglish);
    languageRow->addWidget(RadioFrench);
    groups->addWidget(language);
    groups->addStretch();
    // Connected to clicked, which setChecked does not emit, so SetSearchLanguage can set the
    // buttons without being called again.
    connect(RadioEnglish, &QRadioButton::clicked, this, [this] { SetSearchLanguage(1033); });
    connect(RadioFrench, &QRadioButton::clicked, this, [this] { SetSearchLanguage(1036); });

    // ---- bottom panel
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *ok = buttonOk_ = new QPushButton(aOk->text(), this);
    ok->setObjectName(QStringLiteral("ButtonOk"));
    // Enter starts the search from fields that do not use the key themselves.
    ok->setDefault(true);
    auto *cancel = buttonCancel_ = new QPushButton(aCancel->text(), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ok, &QPushButton::clicked, aOk, &QAction::trigger);
    connect(cancel, &QPushButton::clicked, aCancel, &QAction::trigger);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    resize(560, 640);
    // Has to come last, because it writes into controls created above.
    TntFormCreate();
}

TfSearch::~TfSearch() = default;

// Adds one grid row with a label, a date picker and the two buttons that hide or show it. The
// buttons are named after the picker, so "dtpBegin" gets "dtpBeginHide" and "dtpBeginShow".
QDateEdit *TfSearch::datePicker(const char *name, QWidget *parent, QGridLayout *grid, int row, const QString &label)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    picker->setMinimumDate(DayNumberToDate(0));
    auto *hide = new QPushButton(QStringLiteral("Не учитывать"), parent);
    hide->setObjectName(QLatin1String(name) + QStringLiteral("Hide"));
    hide->setToolTip(QStringLiteral("Скрыть календарь"));
    auto *show = new QPushButton(QStringLiteral("Учесть дату"), parent);
    show->setObjectName(QLatin1String(name) + QStringLiteral("Show"));
    show->setToolTip(QStringLiteral("Показать календарь"));
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(picker, row, 1);
    grid->addWidget(hide, row, 2);
    grid->addWidget(show, row, 3);
    // Hiding the picker is what switches the date off: there is no separate flag, and Criteria
    // looks at the widget's hidden state. The date itself is kept and counts again once the picker
    // is shown.
    connect(hide, &QPushButton::clicked, this, [this, picker] { ShowCalendar(picker, false); });
    connect(show, &QPushButton::clicked, this, [this, picker] { ShowCalendar(picker, true); });
    return picker;
}

// Sets the expert, the chamber code, the status and the date ranges. The expert comes first, so a
// failing date query cannot leave that field open to a user who may not change it.
void TfSearch::TntFormCreate()
{
    Guarded(kPlace + QStringLiteral("TntFormCreate"), [this] {
        // Only the administrator searches other experts' carnets.
        if (CurrentUser().id == 1) {
            EditExpert->setEnabled(true);
        } else {
            EditExpert->setText(CurrentUser().name);
            // Criteria reads the field even though it is disabled, so the search of such a user is
            // limited to the name set here.
            EditExpert->setEnabled(false);
        }
        Nc2->setText(Workstation().xoqn);
        ComboBoxStatus->setCurrentIndex(0);
        const QDate today = QDate::currentDate();
        dtpEnd->setDate(today);
        // The earliest days come from the database and are asked for only while the list is open.
        // Otherwise dtpEnd alone gets today's date and the other three pickers keep the date they
        // were created with.
        if (list_.isOpen()) {
            dtpBegin->setDate(dayNumberDate(store::EarliestEndDay(database_)));
            dtpIssuedEnd->setDate(today);
            dtpIssuedBegin->setDate(dayNumberDate(store::EarliestIssueDay(database_)));
        }
    });
}

void TfSearch::ShowCalendar(QDateEdit *picker, bool visible)
{
    if (picker)
        picker->setVisible(visible);
}

// A missing item counts as empty, but a cell holding only blanks does not, since the text is not
// trimmed.
bool TfSearch::GoodsGridEmpty() const
{
    for (int row = 0; row < StringGridGoods->rowCount(); ++row) {
        const QTableWidgetItem *item = StringGridGoods->item(row, 0);
        if (item && !item->text().isEmpty())
            return false;
    }
    return true;
}

// Copies the state of the controls into a plain value. It reads widgets, so it must run on the
// window's thread; the search then works with the copy.
TSearchCriteria TfSearch::Criteria() const
{
    TSearchCriteria c;
    c.country = Nc1->text();
    c.chamber = Nc2->text();
    c.year = maskText(Nc3);
    c.number = maskText(Nc4);
    // A picker hidden with "Не учитывать" is no criterion (isHidden, not isVisible: the dialog
    // itself need not be on screen).
    auto date = [](const QDateEdit *picker) { return picker->isHidden() ? QDate() : picker->date(); };
    c.validFrom = date(dtpBegin);
    c.validTo = date(dtpEnd);
    c.issuedFrom = date(dtpIssuedBegin);
    c.issuedTo = date(dtpIssuedEnd);
    c.holderName = MemoHolderMaster->toPlainText();
    c.holderAddress = MemoHolderAddress->toPlainText();
    c.representative = MemoRepresMaster->toPlainText();
    c.use = MemoUse->toPlainText();
    c.expert = EditExpert->text();
    c.statusIndex = ComboBoxStatus->currentIndex();
    for (int row = 0; row < StringGridGoods->rowCount(); ++row) {
        const QTableWidgetItem *item = StringGridGoods->item(row, 0);
        // Blank rows are kept, so an entry's position in the list equals its row in the grid.
        c.goods.append(item ? item->text() : QString());
    }
    return c;
}

// Turns a failure into an empty text and an event log entry instead of passing it on. The search
// uses it as its converter too, so one unreadable text does not end the whole run, and it must
// stay callable from the worker thread, without touching the dialog.
QString TfSearch::RichToWideString(const QByteArray &rtf)
{
    try {
        return platform::rtfToPlainText(rtf);
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("RichToWideString"), platform::errorMessage(e));
        return QString();
    }
}

// ==================================================================== search

void TfSearch::aOkExecute()
{
    // Keeps a second call from starting while a search is running, as the window goes on handling
    // events in the meantime.
    if (searching_)
        return;
    // The search runs off the window's thread; a failure is told, never only logged.
    GuardedShown(kPlace + QStringLiteral("aOkExecute"), [this] {
        store::CarnetList &list = list_;
        // A list limited to one user's carnets gets the same limit for marking and counting.
        // Without that limit the field name is empty and the value is null.
        const QString filterField = list.query().mineOnlyUser ? QStringLiteral("UserNameStart") : QString();
        const QVariant filterValue = list.query().mineOnlyUser ? QVariant(*list.query().mineOnlyUser) : QVariant();
        // Taken before the work starts, because widgets may not be read from another thread and
        // the user can still edit them during the search.
        const TSearchCriteria criteria = Criteria();
        const QString database = database_.databaseFile();

        // The search reads and marks on a connection of its own while the dialog's controls
        // answer. The list's open statement would keep the marks from being written: it is
        // closed until the result is shown.
        list.close();
        // Reopens the list on every way out of this block, exceptions included. After a failed
        // search that is the previous query, since setQuery has not run yet; after a successful
        // one the list is already open and nothing happens. The inner Guarded keeps an error in
        // open() from leaving the destructor, which would end the program during unwinding.
        const struct ListReopened
        {
            store::CarnetList &list;
            ~ListReopened()
            {
                Guarded(kPlace + QStringLiteral("aOkExecute"), [this] {
                    if (!list.isOpen())
                        list.open();
                });
            }
        } listReopened{list};
        setSearching(true);
        TSearchCounts counts;
        // The job captures locals by reference and counts is read right afterwards, so this relies
        // on run returning only when the job has finished.
        platform::BackgroundWork::run([&](platform::BackgroundProgress &progress) {
            const auto connection = platform::BackgroundWork::openConnection(database);
            // Used by the job alone, so the counter needs no locking; the callback raises it and
            // reports the new number.
            qint64 looked = 0;
            MarkSearchResult(*connection, criteria, filterField, filterValue, &TfSearch::RichToWideString,
                             [&progress, &looked] { progress.report(++looked, 0); });
            // Must follow the marking, because it counts the marks just written, with the same
            // user limit and on the same connection.
            counts = CountSearchResult(*connection, filterField, filterValue);
        });
        // Released before the signals, so whoever handles them finds the dialog no longer
        // searching.
        setSearching(false);

        const QString allCaption = SearchAllCaption(counts.all);
        const QString foundCaption = SearchFoundCaption(counts.found);
        emit Counted(allCaption, foundCaption);
        // Gets the same captions as the signal above, together with the criteria they belong to.
        FillSearchOptions(searchOptions_, criteria, allCaption, foundCaption);

        // The list shows the rows marked as found, newest change first; its filter stays.
        store::CarnetListQuery result = list.query().defaultOrder();
        // Starts from the current query so that its user limit is kept; this flag then narrows the
        // list to the marked rows.
        result.searchOnly = true;
        list.setQuery(result);
        // Comes after setQuery and before ResultShown, so receivers of the signal find the list
        // open with the new rows.
        list.open();
        emit ResultShown();
    });
    // Needed for the failure path: an exception skips the call inside the block and would leave
    // the buttons disabled and reject() blocked. After a success it changes nothing.
    setSearching(false);
    accept();
}

// The flag is needed besides the disabled controls, because Esc and the window's close button
// reach reject() without going through an action or a button.
void TfSearch::setSearching(bool searching)
{
    searching_ = searching;
    aOk->setEnabled(!searching);
    aCancel->setEnabled(!searching);
    buttonOk_->setEnabled(!searching);
    buttonCancel_->setEnabled(!searching);
}

// While the search runs the request is ignored, not postponed: the worker uses locals of
// aOkExecute, which must stay alive until it is done.
void TfSearch::reject()
{
    if (!searching_)
        QDialog::reject();
}

void TfSearch::aHelpContextExecute()
{
    Guarded(kPlace + QStringLiteral("aHelpContextExecute"), [this] { emit HelpRequested(QStringLiteral("poisk")); });
}

// ==================================================================== picking and clearing

void TfSearch::HolderPick()
{
    Guarded(kPlace + QStringLiteral("HolderPick"), [this] {
        // Without a picker the user gets a line of help text and the memos stay as they are.
        if (!PickParty) {
            SetHelpLine(NotAvailableText());
            return;
        }
        QByteArray name, address;
        // The picker returns RTF, while the memos and the criteria hold plain text. Both memos are
        // replaced together, so the name and address come from the same entry; a false result
        // changes neither.
        if (PickParty(1, searchLanguage_, &name, &address)) {
            MemoHolderMaster->setPlainText(RichToWideString(name));
            MemoHolderAddress->setPlainText(RichToWideString(address));
        }
    });
}

void TfSearch::RepresPick()
{
    Guarded(kPlace + QStringLiteral("RepresPick"), [this] {
        if (!PickParty) {
            SetHelpLine(NotAvailableText());
            return;
        }
        // The address is requested because the call is the same as for the holder, but this group
        // has one memo, so it is dropped.
        QByteArray name, address;
        if (PickParty(2, searchLanguage_, &name, &address))
            MemoRepresMaster->setPlainText(RichToWideString(name));
    });
}

void TfSearch::UsePick()
{
    Guarded(kPlace + QStringLiteral("UsePick"), [this] {
        if (!PickPhrase) {
            SetHelpLine(NotAvailableText());
            return;
        }
        QByteArray phrase;
        // The first argument selects the kind of phrase: 2 for the use here, 1 for the goods in
        // GoodsPick.
        if (PickPhrase(2, searchLanguage_, &phrase))
            MemoUse->setPlainText(RichToWideString(phrase));
    });
}

void TfSearch::GoodsPick()
{
    Guarded(kPlace + QStringLiteral("GoodsPick"), [this] {
        if (!PickPhrase) {
            SetHelpLine(NotAvailableText());
            return;
        }
        QByteArray phrase;
        if (PickPhrase(1, searchLanguage_, &phrase)) {
            // currentRow() is -1 when no cell is current; the text then goes to row 0.
            const int row = qMax(0, StringGridGoods->currentRow());
            StringGridGoods->item(row, 0)->setText(RichToWideString(phrase));
        }
    });
}

void TfSearch::HolderClear()
{
    MemoHolderMaster->clear();
    MemoHolderAddress->clear();
}

void TfSearch::RepresClear()
{
    MemoRepresMaster->clear();
}

void TfSearch::UseClear()
{
    MemoUse->clear();
}

void TfSearch::GoodsRowClear()
{
    // Clears the text and keeps the row, so the grid does not shrink and the rows below do not
    // move up.
    const int row = qMax(0, StringGridGoods->currentRow());
    if (QTableWidgetItem *item = StringGridGoods->item(row, 0))
        item->setText(QString());
}

void TfSearch::SetSearchLanguage(int langId)
{
    // Any value other than 1036 is treated as 1033, so exactly one of the two buttons ends up
    // checked and the pickers receive one of these two ids.
    searchLanguage_ = langId == 1036 ? 1036 : 1033;
    RadioFrench->setChecked(searchLanguage_ == 1036);
    RadioEnglish->setChecked(searchLanguage_ == 1033);
    // Texts picked in the other language would no longer match the dictionaries.
    HolderClear();
    UseClear();
    RepresClear();
    GoodsRowClear();
}
