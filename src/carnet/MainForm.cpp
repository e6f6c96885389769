/*
 * Sets up the main window's actions, menus and view stack, and decides which view is on top and
 * which actions may run. A triggered action first discards short-lived views through
 * TntActionList1Execute, then its handler has EnsureView build or find a view by name and
 * SetActiveForm_ bring it forward. The views, dialogs and operations come from factories and
 * callbacks registered under string names, so a name without one ends in a help line text, not a
 * failure. SetEnableActions derives the enabled state from the session, the user, the carnet list
 * and running work, and is called again whenever one of these signals a change. BindServices and
 * the registrations have to be done before the first show, because that show already opens the
 * register and may open the users and the warnings.
 */
#include "carnet/MainForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CommonCarnetEdit.h"
#include "carnet/EditBuffer.h"
#include "carnet/GuardedHandler.h"
#include "carnet/Workstation.h"
#include "carnet/FormUtils.h"
#include "carnet/DozaziApplication.h"
#include "carnet/HelpLine.h"
#include "carnet/ListForm.h"
#include "carnet/SearchForm.h"
#include "carnet/WorkerProcess.h"
#include "globals/SelectDirDialog.h"
#include "globals/DataSetRoutines.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/BackgroundWork.h"
#include "platform/DialogLibrary.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "store/CarnetList.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

// Points to the first window constructed and stays with it: a second window leaves it alone, and
// the destructor clears it only when it still points to the window being destroyed.
TfMain *fMain = nullptr;

namespace {

// Prefix of the place written with an error event. The handler's name is appended, so a failure in
// aListExecute is recorded under "MainForm.TfMain.aListExecute".
const QString kPlace = QStringLiteral("MainForm.TfMain.");

// The name of the administrator account a first start creates; its first letter is a Latin A.
const QString kDefaultAdministrator = QStringLiteral("A\u0434\u043c\u0438\u043d\u0438\u0441\u0442\u0440\u0430\u0442\u043e\u0440");

} // namespace

// ==================================================================== construction

TfMain::TfMain(QWidget *parent) : TfMain(Session(), parent) {}

// Leaves the window without carnet services: services_ stays empty until BindServices, and the
// code that reaches the list through carnetList() has to cope with null until then.
TfMain::TfMain(TSession &session, QWidget *parent) : QMainWindow(parent), session_(session)
{
    setObjectName(QStringLiteral("fMain"));
    if (!fMain)
        fMain = this;
    resize(764, 551);
    // In points, so that rich texts typed under it keep a size (11 pixels at 96 dots per inch).
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    setFont(font);
    setWindowTitle(ApplicationTitle());

    // The actions come first, because the menus and the tool buttons built next take their
    // pointers.
    buildActions();
    buildMenus();
    buildClientArea();
    SelectDirDialog1 = new TSelectDirDialog(this);
    SelectDirDialog1->setObjectName(QStringLiteral("SelectDirDialog1"));
    SelectDirDialog1->setUlFlags(TulFlag::sRETURNONLYFSDIRS | TulFlag::sSTATUSTEXT | TulFlag::sRETURNFSANCESTORS
                                 | TulFlag::sBROWSEFORCOMPUTER);

    hooks.OpenHelp = [](const QUrl &url) {
        return OpenLocalFileOrTell(url.toLocalFile(), HelpNotOpenedText(url.toLocalFile()));
    };
    // Yields null while no services are bound. EnsureView stores nothing for a null view, so the
    // same request succeeds once BindServices has run. The cast gives both returns of the lambda
    // the one type TfList *, which its deduced return type requires.
    viewFactories_.insert(QStringLiteral("fList"), [this](QWidget *parent) {
        if (!services_)
            return static_cast<TfList *>(nullptr);
        auto *list = new TfList(*services_, {aView, aPrint}, parent);
        connectList(*list);
        return list;
    });

    // Both sinks are reached through free functions but hold this window's pointer, so the
    // destructor has to take them back before the window is gone.
    SetHelpLineSink([this](const QString &text) { StaticTextHelp->setText(text); });
    SetStatusTextSink([this](const QString &text) { statusBar()->showMessage(text); });
    StaticTextHelp->setText(HelpLineText());
    platform::setDialogParent(this);
    // An exchange starting or ending changes what the administrator may start.
    connect(&TExchange::Instance(), &TExchange::BusyChanged, this, [this] { SetEnableActions(); });
    connect(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged, this,
            [this] { SetEnableActions(); });

    // The user's copy when it exists, else the copy installed with the program.
    if (!RestoreLayout(this))
        FitFirstSize();
}

void TfMain::FitFirstSize()
{
    // The designed size is a floor: on a larger screen the register's columns get room.
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without any screen there is nothing to measure against, and the window keeps the size set in
    // the constructor.
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    // Takes 85 percent of the free area, but not less than the designed size and not more than the
    // screen. With 1920 x 1040 free this gives 1632 x 884. With 800 x 600 the share is 680 x 510,
    // so the designed 764 x 551 wins. With 700 x 500 the last step cuts it down to 700 x 500.
    const QSize wanted = (available.size() * 0.85).expandedTo(size()).boundedTo(available.size());
    resize(wanted);
    move(available.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
}

// Takes the window down in a fixed order: the layout is stored while the child widgets still
// exist, the global sinks and the dialog parent are released, and then the views are deleted. A
// layout that can't be stored is only written as an event, as there is no caller left to tell.
TfMain::~TfMain()
{
    QString error;
    if (!StoreLayout(this, &error))
        WriteErrorEvent(kPlace + QStringLiteral("TntFormDestroy"), error);
    SetHelpLineSink(nullptr);
    SetStatusTextSink(nullptr);
    // Released only if it is still this window, so a parent set later by someone else survives.
    if (platform::dialogParent() == this)
        platform::setDialogParent(nullptr);
    // The views go before the window's own members, which their destructors may still reach.
    for (const QPointer<QDialog> &dialog : std::as_const(dialogs_))
        delete dialog.data();
    // These containers hold QPointers, so a form that was already deleted elsewhere reads as null
    // and deleting it does nothing.
    for (const QPointer<QWidget> &form : std::as_const(freeBeforeAction_))
        delete form.data();
    for (const QPointer<QWidget> &view : std::as_const(views_))
        delete view.data();
    if (fMain == this)
        fMain = nullptr;
}

// Adds the action to actions_, the list SetEnableActions switches as a whole. An action made
// without this method would not follow the session's end.
QAction *TfMain::makeAction(const char *name, const QString &caption, const QString &hint)
{
    QAction *action = MakeAction(this, name, caption, hint);
    actions_.append(action);
    return action;
}

// Wires an action to a member handler so that no exception leaves the slot and enters Qt's event
// loop. With logOwnName the failure is written under the handler's own place, otherwise it is
// passed to ReportApplicationException with the action as its source. showError also puts the
// message on the help line, but just for exceptions derived from std::exception, since others
// carry no text.
void TfMain::connectHandler(QAction *action, const char *handlerName, void (TfMain::*handler)(), bool logOwnName,
                            bool showError)
{
    const QString place = kPlace + QLatin1String(handlerName);
    connect(action, &QAction::triggered, this, [this, action, place, handler, logOwnName, showError] {
        try {
            // Runs inside the try block, so a failure while old views are being discarded is
            // handled like one of the handler itself, which then does not run.
            TntActionList1Execute();
            (this->*handler)();
        } catch (const std::exception &e) {
            if (logOwnName)
                WriteErrorEvent(place, platform::errorMessage(e));
            else
                ReportApplicationException(action, e);
            if (showError)
                SetHelpLine(QStringLiteral("произошла ошибка: ") + platform::errorMessage(e));
        } catch (...) {
            if (logOwnName)
                WriteErrorEvent(place, QStringLiteral("unknown exception"));
            else
                ReportApplicationException(action, QStringLiteral("unknown exception"));
        }
    });
}

void TfMain::buildActions()
{
    // The object names given here are more than labels: runOperation looks up the callbacks of the
    // imports and loads by them, so renaming an action also means renaming its registration.
    aList = makeAction("aList", QStringLiteral("Список"), QStringLiteral("Список карнетов"));
    aSearch = makeAction("aSearch", QStringLiteral("Поиск"), QStringLiteral("Поиск карнетов"));
    aEdit = makeAction("aEdit", QStringLiteral("Редактировать"), QStringLiteral("Редактирование карнета"));
    aView = makeAction("aView", QStringLiteral("Просмотр"), QStringLiteral("Просмотр образа печати"));
    aPrint = makeAction("aPrint", QStringLiteral("Печать"), QStringLiteral("Вывод карнета на печать"));
    aUsers = makeAction("aUsers", QStringLiteral("Пользователи"), QStringLiteral("Параметры пользователей"));
    aOptions = makeAction("aOptions", QStringLiteral("Настройки"), QStringLiteral("Параметры программы"));
    aServer = makeAction("aServer", QStringLiteral("Синхронизация"), QStringLiteral("Операции с ЦБД"));
    aChangePasword = makeAction("aChangePasword", QStringLiteral("Изменить пароль"),
                                QStringLiteral("изменение собственного пароля"));
    aExport = makeAction("aExport", QStringLiteral("Создать архив"), QStringLiteral("Сделать резервную копию ЛБД"));
    aImport = makeAction("aImport", QStringLiteral("Восстановить из архива"),
                         QStringLiteral("Восстановить данные из ранее сохранённого архива. Баботает только для "
                                        "пустой ЛБД"));
    aModify = makeAction("aModify", QStringLiteral("Модифицировать АРМ"),
                         QStringLiteral("Удаление сертификатов, срок хранения которых истёк. Обновления АРМ и т.д."));
    aRollback = makeAction("aRollback", QStringLiteral("Импорт данных ЦБД"),
                           QStringLiteral("Загрузить ранее полученные данные"));
    aLoadHolders = makeAction("aLoadHolders", QStringLiteral("Загрузить держателей"),
                              QStringLiteral("Формирует список держателей по существующим документам"));
    aLoadRepresented = makeAction("aLoadRepresented", QStringLiteral("загрузить представителей"),
                                  QStringLiteral("Формирует список представителей по данным существующих документов"));
    aLoadIntended = makeAction("aLoadIntended", QStringLiteral("Загрузить варианты использования"),
                               QStringLiteral("Формирует список вариантов использования товаров по  данным "
                                              "существующих документов"));
    aLoadGoods = makeAction("aLoadGoods", QStringLiteral("Загрузить товары"),
                            QStringLiteral("Формирует список товаров по имеющимся документам"));
    aC1 = makeAction("aC1", QStringLiteral("Держатели"), QStringLiteral("Редактор держателей"));
    aC2 = makeAction("aC2", QStringLiteral("Представители"), QStringLiteral("Редактор представителей"));
    aUseGoods = makeAction("aUseGoods", QStringLiteral("Товары"), QStringLiteral("Справочник товаров"));
    aUseIntended = makeAction("aUseIntended", QStringLiteral("Использование"),
                              QStringLiteral("Справочник по использованию товаров"));
    aWarn = makeAction("aWarn", QStringLiteral("Невозвращённые карнеты"), QString());
    aCExit = makeAction("aCExit", QStringLiteral("Выход"), QStringLiteral("Выход из программы"));
    aHelpContext = makeAction("aHelpContext", QStringLiteral("Контекстная помощь"), QString());
    aHelpContext->setShortcut(QKeySequence(Qt::Key_F1));
    aAbout = makeAction("aAbout", QStringLiteral("О программе"), QStringLiteral("Сведения о программе"));

    QStyle *s = style();
    aList->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    aSearch->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    aEdit->setIcon(s->standardIcon(QStyle::SP_FileDialogStart));
    aView->setIcon(s->standardIcon(QStyle::SP_FileDialogInfoView));
    aPrint->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    aCExit->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    aHelpContext->setIcon(s->standardIcon(QStyle::SP_DialogHelpButton));

    connectHandler(aList, "aListExecute", &TfMain::aListExecute, true);
    connectHandler(aSearch, "aSearchExecute", &TfMain::aSearchExecute, true);
    connectHandler(aEdit, "aEditExecute", &TfMain::aEditExecute, true);
    connectHandler(aView, "aViewExecute", &TfMain::aViewExecute, false);
    connectHandler(aPrint, "aPrintExecute", &TfMain::aPrintExecute, true);
    connectHandler(aUsers, "aUsersExecute", &TfMain::aUsersExecute, false);
    connectHandler(aOptions, "aOptionsExecute", &TfMain::aOptionsExecute, false);
    connectHandler(aServer, "aServerExecute", &TfMain::aServerExecute, false);
    connectHandler(aWarn, "aWarnExecute", &TfMain::aWarnExecute, true);
    connectHandler(aChangePasword, "aChangePaswordExecute", &TfMain::aChangePaswordExecute, true, true);
    connectHandler(aExport, "aExportExecute", &TfMain::aExportExecute, true);
    connectHandler(aHelpContext, "aHelpContextExecute", &TfMain::aHelpContextExecute, false);
    connectHandler(aAbout, "aAboutExecute", &TfMain::aAboutExecute, true, true);

    // Actions whose work belongs to other parts of the program.
    struct Operation
    {
        QAction *action;
        // Used for the place in error events only. The callback is found by the action's object
        // name, so aImport is recorded as "aImportExecute" but looked up as "aImport".
        const char *handler;
        bool administrator;
    };
    const Operation operations[] = {
        {aImport, "aImportExecute", true},          {aRollback, "aRollbackExecute", true},
        {aModify, "aModifyExecute", true},          {aLoadHolders, "aLoadHoldersExecute", false},
        {aLoadRepresented, "aLoadRepresentedExecute", false}, {aLoadIntended, "aLoadIntendedExecute", false},
        {aLoadGoods, "aLoadGoodsExecute", false},
    };
    for (const Operation &op : operations) {
        // The values are copied out of the table because the table ends with this function, while
        // the connected lambda lives as long as the window.
        const QString place = kPlace + QLatin1String(op.handler);
        const QString name = op.action->objectName();
        const bool administrator = op.administrator;
        QAction *action = op.action;
        connect(action, &QAction::triggered, this, [this, action, place, name, administrator] {
            try {
                // Runs before the administrator check, so a refused user's click still closes the
                // options view and the other short-lived forms.
                TntActionList1Execute();
                // Archives and the update package are the administrator's alone.
                if (administrator && CurrentUser().id != 1)
                    return;
                runOperation(name);
            } catch (const std::exception &e) {
                // A failed aModify is passed to ReportApplicationException, whereas the other
                // operations in the table only leave an event under their own place.
                if (name == QLatin1String("aModify"))
                    ReportApplicationException(action, e);
                else
                    WriteErrorEvent(place, platform::errorMessage(e));
            }
        });
    }

    // The dictionaries: modal, freed right after they close.
    const auto dictionary = [this](QAction *action, const char *handler, bool parties, int part) {
        // Two actions share each dialog: parties picks "fC" or "fUse" and part picks the half of
        // it. aC2, for example, opens "fC" with part 2, and aUseGoods opens "fUse" with part 1.
        const QString place = kPlace + QLatin1String(handler);
        connect(action, &QAction::triggered, this, [this, place, parties, part] {
            try {
                TntActionList1Execute();
                runDictionary(parties ? QStringLiteral("fC") : QStringLiteral("fUse"), parties, part);
            } catch (const std::exception &e) {
                WriteErrorEvent(place, platform::errorMessage(e));
            }
        });
    };
    dictionary(aC1, "aC1Execute", true, 1);
    dictionary(aC2, "aC2Execute", true, 2);
    dictionary(aUseGoods, "aUseGoodsExecute", false, 1);
    dictionary(aUseIntended, "aUseIntendedExecute", false, 2);

    // Goes through close(), so closeEvent can still refuse the exit while a project is being
    // edited or work is running.
    connect(aCExit, &QAction::triggered, this, [this] {
        TntActionList1Execute();
        close();
    });
}

void TfMain::buildMenus()
{
    // The menus take actions made by buildActions, so an entry is greyed together with its tool
    // button. The three items at the end of the bar are created directly on it and are not in
    // actions_; they stay hidden until ShowSearchCounts gives them their texts.
    QMenuBar *bar = menuBar();
    mnFile = bar->addMenu(QStringLiteral("Файл"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnFile->addAction(aChangePasword);
    mnFile->addSeparator();
    mnFile->addActions({aExport, aImport, aModify, aRollback});
    mnFile->addSeparator();
    mnFile->addActions({aLoadHolders, aLoadRepresented, aLoadIntended, aLoadGoods});
    mnFile->addSeparator();
    mnFile->addActions({aC1, aC2, aUseGoods, aUseIntended});
    mnFile->addSeparator();
    mnFile->addActions({aWarn, aCExit});

    mnCarnet = bar->addMenu(QStringLiteral("Карнет"));
    mnCarnet->setObjectName(QStringLiteral("mnCarnet"));
    mnCarnet->addActions({aSearch, aEdit, aView, aPrint, aList});

    mnAdmin = bar->addMenu(QStringLiteral("Администратор"));
    mnAdmin->setObjectName(QStringLiteral("mnAdmin"));
    mnAdmin->addActions({aUsers, aOptions, aServer});

    mnHelp = bar->addMenu(QStringLiteral("Помощь"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnHelp->addActions({aHelpContext, aAbout});

    msSpace = bar->addAction(QStringLiteral("   "));
    msSpace->setObjectName(QStringLiteral("msSpace"));
    msSpace->setEnabled(false);
    msAll = bar->addAction(QStringLiteral("Всего найдено"));
    msAll->setObjectName(QStringLiteral("msAll"));
    msS = bar->addAction(QStringLiteral("Из них отобрано"));
    msS->setObjectName(QStringLiteral("msS"));
    for (QAction *item : {msSpace, msAll, msS})
        item->setVisible(false);
}

void TfMain::buildClientArea()
{
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    PanelLeft = new QWidget(central);
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    PanelLeft->setFixedWidth(97);
    auto *buttons = new QVBoxLayout(PanelLeft);
    buttons->setContentsMargins(2, 2, 2, 2);
    // Each button takes its text, icon and enabled state from its default action, so changing the
    // action is enough and the buttons are not updated one by one.
    const auto button = [this, buttons](const char *name, QAction *action) {
        auto *b = new QToolButton(PanelLeft);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setFixedHeight(60);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
        return b;
    };
    ButtonSearch = button("ButtonSearch", aSearch);
    ButtonEdit = button("ButtonEdit", aEdit);
    ButtonView = button("ButtonView", aView);
    ButtonPrint = button("ButtonPrint", aPrint);
    ButtonList = button("ButtonList", aList);
    buttons->addStretch(1);
    layout->addWidget(PanelLeft);

    ntSplitter1 = new QSplitter(Qt::Vertical, central);
    ntSplitter1->setObjectName(QStringLiteral("ntSplitter1"));
    sbForms = new QStackedWidget(ntSplitter1);
    sbForms->setObjectName(QStringLiteral("sbForms"));
    StaticTextHelp = new QLabel(ntSplitter1);
    StaticTextHelp->setObjectName(QStringLiteral("StaticTextHelp"));
    StaticTextHelp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticTextHelp->setWordWrap(true);
    StaticTextHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticTextHelp->setStyleSheet(QStringLiteral("color: blue;"));
    QFont helpFont(QStringLiteral("Arial"));
    helpFont.setPixelSize(11);
    StaticTextHelp->setFont(helpFont);
    // Texts of two lines (an error and what to do) show whole: room for three lines of its font
    // with the frame, which at 11 pixels is the line's 43 pixels.
    const int helpHeight = 3 * StaticTextHelp->fontMetrics().lineSpacing() + 2 * StaticTextHelp->frameWidth();
    StaticTextHelp->setMinimumHeight(helpHeight);
    ntSplitter1->addWidget(sbForms);
    ntSplitter1->addWidget(StaticTextHelp);
    // Extra height goes to the views alone, and the help line keeps its height when the window
    // grows.
    ntSplitter1->setStretchFactor(0, 1);
    ntSplitter1->setStretchFactor(1, 0);
    // Keeps the user from dragging the help line away entirely, since refusals and errors are told
    // there.
    ntSplitter1->setCollapsible(1, false);
    // Divides the designed height of 551: with a help line of 43 pixels the views start with 508.
    ntSplitter1->setSizes({551 - helpHeight, helpHeight});
    layout->addWidget(ntSplitter1, 1);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("MainStatusBar"));
}

// ==================================================================== views

void TfMain::RegisterView(const QString &name, ViewFactory factory)
{
    // Registering a name again replaces its factory, but a view already built from the old one
    // stays in use until it is freed.
    viewFactories_.insert(name, std::move(factory));
}

void TfMain::RegisterDialog(const QString &name, DialogFactory factory)
{
    dialogFactories_.insert(name, std::move(factory));
}

void TfMain::RegisterOperation(const QString &actionName, std::function<void()> operation)
{
    operations_.insert(actionName, std::move(operation));
}

// Asks all three tables at once, so the caller doesn't say whether the name means a view, a dialog
// or an operation. An empty function counts as not registered, because calling it would throw.
bool TfMain::IsRegistered(const QString &name) const
{
    return (viewFactories_.contains(name) && viewFactories_.value(name))
           || (dialogFactories_.contains(name) && dialogFactories_.value(name))
           || (operations_.contains(name) && operations_.value(name));
}

QWidget *TfMain::View(const QString &name) const
{
    // A name never built and a view deleted elsewhere both give null, thanks to the QPointer in
    // the table, so callers need just one check.
    return views_.value(name).data();
}

QDialog *TfMain::Dialog(const QString &name) const
{
    return dialogs_.value(name).data();
}

// Builds a view at its first request and returns the same one afterwards. Null means that there is
// no factory or that the factory declined. Nothing is remembered in that case, so a later request
// tries again.
QWidget *TfMain::EnsureView(const QString &name)
{
    if (QWidget *existing = View(name))
        return existing;
    const ViewFactory factory = viewFactories_.value(name);
    if (!factory)
        return nullptr;
    QWidget *view = factory(sbForms);
    if (!view)
        return nullptr;
    // HelpKeyword looks up the active view by object name, so a view whose factory left the name
    // empty gets its registered one here.
    if (view->objectName().isEmpty())
        view->setObjectName(name);
    // A form made as a window of its own becomes a plain child, which lets the stack hold it as a
    // page.
    view->setWindowFlags(Qt::Widget);
    sbForms->addWidget(view);
    views_.insert(name, view);
    return view;
}

// Hands the form over to this window, which deletes it at the next action or, failing that, in the
// destructor. The caller may still delete it earlier, as only a QPointer is kept.
void TfMain::FreeBeforeAction(QWidget *form)
{
    if (form)
        freeBeforeAction_.append(form);
}

// Returns false in two cases: the view can't be built, which is told on the help line, or
// SetActiveForm_ did not switch to it.
bool TfMain::showView(const QString &name)
{
    QWidget *view = EnsureView(name);
    if (!view) {
        SetHelpLine(NotAvailableText());
        return false;
    }
    return SetActiveForm_(view);
}

void TfMain::freeView(const QString &name)
{
    QWidget *view = View(name);
    // Removed before the null check, so that an entry whose view was already deleted elsewhere
    // goes as well.
    views_.remove(name);
    if (!view)
        return;
    // SetActiveForm_ compares against this pointer and HelpKeyword reads through it, so it must
    // not outlive the view.
    if (activeChildForm_ == view)
        activeChildForm_ = nullptr;
    sbForms->removeWidget(view);
    delete view;
}

// Makes the form the visible page and returns whether the switch was allowed. A null form or the
// one already active changes nothing and still returns true, so true alone does not prove that a
// form is shown.
bool TfMain::SetActiveForm_(QWidget *form)
{
    try {
        // Taking the focus away lets the field being edited finish its input. If it takes the
        // focus back, for instance because its value is not acceptable, the switch is refused and
        // the old view stays.
        if (QWidget *focused = focusWidget()) {
            focused->clearFocus();
            if (focused->hasFocus())
                return false;
        }
        if (form && form != activeChildForm_) {
            if (sbForms->indexOf(form) < 0)
                sbForms->addWidget(form);
            activeChildForm_ = form;
            sbForms->setCurrentWidget(form);
            form->show();
            // While the main window itself is hidden the form isn't visible either, and the focus
            // is left alone.
            if (form->isVisible())
                form->setFocus();
        }
        return true;
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("SetActiveForm_"), platform::errorMessage(e));
        return false;
    }
}

// Discards what must not outlast one action: the options view, the two dictionary dialogs and the
// forms given to FreeBeforeAction. The wired handlers run it first, so they have to look up their
// views afterwards and not hold pointers across it.
void TfMain::TntActionList1Execute()
{
    bool freed = false;
    // The options view is built afresh each time it is opened.
    if (View(QStringLiteral("fOptions"))) {
        freeView(QStringLiteral("fOptions"));
        freed = true;
    }
    for (const QString &name : {QStringLiteral("fC"), QStringLiteral("fUse")}) {
        if (QDialog *dialog = Dialog(name)) {
            delete dialog;
            if (hooks.EndPick)
                hooks.EndPick();
            freed = true;
        }
        // Done for a null dialog too, which clears entries whose dialog has already gone.
        dialogs_.remove(name);
    }
    for (const QPointer<QWidget> &form : std::as_const(freeBeforeAction_)) {
        if (form) {
            delete form.data();
            if (hooks.EndPick)
                hooks.EndPick();
            freed = true;
        }
    }
    freeBeforeAction_.clear();
    // The stack may have turned to another page by itself. With no active form recorded, the next
    // SetActiveForm_ sets its page again even if it is the view that was active before.
    if (freed)
        activeChildForm_ = nullptr;
}

void TfMain::runOperation(const QString &actionName)
{
    // Works on a copy, so the callback stays whole even if it registers a new one under the same
    // name while it runs.
    const std::function<void()> operation = operations_.value(actionName);
    if (!operation) {
        SetHelpLine(NotAvailableText());
        return;
    }
    operation();
}

// Runs one dictionary modally and returns once it is closed. An earlier pick is ended first, and
// the part is announced before the factory is called, so the dialog can already be built for that
// part.
void TfMain::runDictionary(const QString &dialogName, bool parties, int part)
{
    if (hooks.EndPick)
        hooks.EndPick();
    if (hooks.DictionaryPart)
        hooks.DictionaryPart(parties, part);
    const DialogFactory factory = dialogFactories_.value(dialogName);
    if (!factory) {
        SetHelpLine(NotAvailableText());
        return;
    }
    std::unique_ptr<QDialog> dialog(factory(this));
    if (!dialog)
        return;
    // Entered in the table while it is open, so Dialog() finds it. The unique_ptr remains the
    // owner: if exec throws, the dialog is freed and the entry left behind reads as null.
    dialogs_.insert(dialogName, dialog.get());
    platform::dialogs().exec(dialog.get());
    dialogs_.remove(dialogName);
}

// ==================================================================== enabling

void TfMain::BindServices(const TCarnetServices &services)
{
    // Binding again cuts the old list's signals to this window, which would otherwise keep
    // recomputing the actions. The old list must still exist at this moment, as it is the sender
    // being disconnected.
    if (services_)
        disconnect(&services_->list, nullptr, this, nullptr);
    services_.emplace(services);
    connect(&services.list, &store::CarnetList::currentChanged, this, &TfMain::SetEnableActions);
}

store::CarnetList *TfMain::carnetList() const
{
    return services_ ? &services_->list : nullptr;
}

TfList *TfMain::registerView() const
{
    // Null before the register has been built, and also when a different kind of widget is
    // registered under "fList".
    return qobject_cast<TfList *>(View(QStringLiteral("fList")));
}

// Recomputes the actions from scratch, which makes it harmless to call at any time. The order
// carries the rules: first everything follows the session, then single actions are narrowed, and
// running background work has the last word. A user who is not the administrator standing on an
// issued carnet, for example, keeps aView and aPrint but loses aEdit, aModify and aExport.
void TfMain::SetEnableActions()
{
    try {
        const bool running = !Session().NeedTerminate;
        const bool admin = CurrentUser().id == 1;
        const store::CarnetList *list = carnetList();
        const bool goodsOpen = list && list->goodsOpen();
        const bool hasRows = list && !list->isEmpty();
        const std::optional<store::Carnet> current = hasRows ? list->current() : std::nullopt;
        // Minus one means that the list has no current carnet.
        const int status = current ? int(current->STATUS) : -1;

        // Has to come before the single rules below, which it would otherwise undo.
        for (QAction *action : std::as_const(actions_))
            action->setEnabled(running);
        aEdit->setEnabled(running && goodsOpen && hasRows && status == csProject);
        aView->setEnabled(running && goodsOpen && hasRows);
        aPrint->setEnabled(running && goodsOpen && hasRows);
        // Archives, restores and the update package are the administrator's.
        aModify->setEnabled(running && admin);
        // The import of restore data runs the worker: not while another exchange runs.
        aRollback->setEnabled(running && admin && !TExchange::Instance().IsBusy());

        // Reads whether aPrint is enabled, so it has to follow the line that sets it.
        showCaption();

        if (TfList *view = registerView())
            view->SetEnableActions();

        mnAdmin->menuAction()->setEnabled(admin && running);
        aUsers->setEnabled(admin && running);
        aExport->setEnabled(admin && running);
        aImport->setEnabled(admin && running);
        aOptions->setEnabled(admin);
        aServer->setEnabled(admin && running);
        // Long work reading the database (an export, a search) keeps whatever writes it or starts
        // another such work from starting; the other views stay open to look at.
        if (platform::BackgroundWork::isRunning())
            for (QAction *action : {aList, aSearch, aEdit, aImport, aRollback, aModify, aExport})
                action->setEnabled(false);
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("SetEnableActions"), platform::errorMessage(e));
    }
}

// ==================================================================== the views' requests

void TfMain::connectList(TfList &list)
{
    // A new carnet or a copy waits in the edit buffer with its mode: the editor opens on it
    // (not through aEdit, which always edits the carnet the register stands on).
    connect(&list, &TfList::EditNewCarnet, this, [this] {
        // These signals don't pass through connectHandler, so the guard against exceptions and the
        // discarding of old views are repeated here.
        Guarded(kPlace + QStringLiteral("aEditExecute"), [this] {
            TntActionList1Execute();
            openEditor();
        });
    });
    connect(&list, &TfList::EditCurrentCarnet, this, [this] {
        // Goes through the action, so the register's request obeys the same rules as the menu:
        // another status than project or closed goods and nothing opens.
        if (aEdit->isEnabled())
            aEdit->trigger();
    });
    // A double click: a project the user may edit opens in the editor, anything else in the preview.
    connect(&list, &TfList::OpenCurrentCarnet, this, [this] {
        if (aEdit->isEnabled()) {
            aEdit->trigger();
        } else {
            aView->trigger();
        }
    });
    connect(&list, &TfList::PrintCurrentCarnet, aPrint, &QAction::trigger);
    // Read when asked: main() installs the picker after the window exists.
    list.ChooseLanguage = [this] { return hooks.ChooseLanguage ? hooks.ChooseLanguage() : int(clEnglish); };
}

void TfMain::ConnectSearch(TfSearch &search)
{
    connect(&search, &TfSearch::Counted, this, &TfMain::ShowSearchCounts);
    connect(&search, &TfSearch::ResultShown, this, [this] {
        // The register is looked up when the signal arrives, as it may have been built after the
        // search dialog was connected, or not at all.
        if (TfList *view = registerView())
            view->ShowSearchButtons(true);
    });
    connect(&search, &TfSearch::HelpRequested, this, &TfMain::OpenHelpPage);
}

void TfMain::ShowSearchCounts(const QString &allCaption, const QString &foundCaption)
{
    // The items become visible with the first counts and stay so until aListExecute hides them
    // again.
    msAll->setText(allCaption);
    msS->setText(foundCaption);
    for (QAction *item : {msAll, msS, msSpace})
        item->setVisible(true);
}

// While the editor holds unsaved changes, the ways to another view through these actions and two
// menus are closed.
void TfMain::EditorChangesPending(bool pending)
{
    const bool enabled = !pending;
    for (QAction *action : {aView, aPrint, aList, aSearch})
        action->setEnabled(enabled);
    mnAdmin->menuAction()->setEnabled(enabled);
    // SetEnableActions does not touch this menu's own entry, so it is given back here and nowhere
    // else. The actions switched on above are only provisional: with an empty list aPrint is
    // enabled by the loop and disabled again a moment later.
    mnCarnet->menuAction()->setEnabled(enabled);
    // Enabling goes back to the window's own rules (the administrator menu, an empty list).
    if (enabled)
        SetEnableActions();
}

void TfMain::EditorClosed()
{
    // Must come first: triggering a disabled action does nothing, and aList was disabled while
    // changes were pending.
    SetEnableActions();
    aList->trigger();
}

// ==================================================================== actions

void TfMain::aListExecute()
{
    // The register is brought forward before the print view is removed, so the stack has its new
    // page already. Without services EnsureView gives null and the current page stays.
    SetActiveForm_(EnsureView(QStringLiteral("fList")));

    // The print view is built afresh for the next carnet.
    if (QWidget *print = View(QStringLiteral("fPrint"))) {
        views_.remove(QStringLiteral("fPrint"));
        sbForms->removeWidget(print);
        // Still true when the focused field refused the switch above; the pointer is cleared
        // before the view is deleted.
        if (activeChildForm_ == print)
            activeChildForm_ = nullptr;
        delete print;
    }

    TfList *view = registerView();
    if (store::CarnetList *list = carnetList()) {
        // A sort order or a search result is active: back to the newest first, all found.
        if (!list->query().isDefaultOrder()) {
            // The list is closed while the marks and the query change, and it is opened again only
            // when both are done.
            list->close();
            try {
                list->resetSearchMarks();
            } catch (const std::exception &) {
                // The list is shown again in any case; the marks are reset at the next start.
            }
            list->setQuery(list->query().defaultOrder());
            list->open();
        }
        // The register's own-carnets choice, should the list have lost it.
        if (view && list->query().mineOnlyUser != view->MineOnlyUser()) {
            // Changes one field of a copy, so the order and the other parts of the query stay as
            // they are.
            store::CarnetListQuery query = list->query();
            query.mineOnlyUser = view->MineOnlyUser();
            list->setQuery(query);
            list->open();
        }
    }

    if (view)
        view->ShowSearchButtons(false);
    for (QAction *item : {msAll, msS, msSpace})
        item->setVisible(false);
}

void TfMain::aSearchExecute()
{
    // The trigger runs aListExecute to its end before returning, so each search starts from the
    // default order with the old counts hidden.
    aList->trigger();
    QDialog *search = Dialog(QStringLiteral("fSearch"));
    if (!search) {
        const DialogFactory factory = dialogFactories_.value(QStringLiteral("fSearch"));
        if (!factory) {
            SetHelpLine(NotAvailableText());
            return;
        }
        // Kept for the whole run, so the last criteria stay filled in.
        search = factory(this);
        if (!search)
            return;
        // Connected just once, when the dialog is created. Connecting at each opening would
        // deliver its signals several times.
        if (auto *criteria = qobject_cast<TfSearch *>(search))
            ConnectSearch(*criteria);
        dialogs_.insert(QStringLiteral("fSearch"), search);
    }
    TfList *view = registerView();
    // The dialog is not deleted after closing; on cancelling, the register simply stays as it is.
    if (platform::dialogs().exec(search) == QDialog::Accepted && view)
        view->ShowSearchButtons(true);
    if (view)
        view->DBGridCarnets->setFocus();
}

void TfMain::aEditExecute()
{
    QWidget *edit = View(QStringLiteral("fEdit"));
    // Already in the editor: filling the buffer again would overwrite the changes being made
    // there.
    if (edit && activeChildForm_ == edit)
        return;
    if (!IsRegistered(QStringLiteral("fEdit"))) {
        SetHelpLine(NotAvailableText());
        return;
    }
    // Always the carnet the register stands on, whatever an earlier editor was asked to do.
    store::CarnetList *list = carnetList();
    const std::optional<store::Carnet> current = list ? list->current() : std::nullopt;
    // Returns quietly, since aEdit is normally disabled in these cases. The list may have moved
    // since the last SetEnableActions, so the conditions are checked again.
    if (!current || !list->goodsOpen() || current->STATUS != csProject)
        return;
    // A carnet without a recorded creator counts as made by an empty name, so the question is
    // asked for it too.
    const QString creator = current->UserNameStart.value_or(QString());
    if (creator != CurrentUser().name) {
        const int answer = platform::showMessage(
            platform::MsgKind::Warning,
            QStringLiteral("Вы действительно хотите редактировать карнет, созданный пользователем \"") + creator
                + QStringLiteral("\"?\r(при сохранении изменений карнет станет Вашим)"),
            platform::mbYes | platform::mbNo);
        // Anything other than Yes, including closing the box, leaves the carnet and the buffer
        // untouched.
        if (answer != platform::mbYes)
            return;
    }
    SetEditFields(*services_, list->currentId());
    // The editor opens only on that carnet (not on a buffer the filling left as it was).
    const TEditBuffer &buffer = services_->editBuffer;
    // All three have to agree: the buffer was filled, it is in edit mode, and it holds the carnet
    // read before the question. Should the list have moved while the question was open, the ids
    // differ and the editor does not open.
    if (buffer.serial == 0 || buffer.EditMode != emEdit || buffer.EditId != current->id)
        return;
    openEditor();
}

// Expects the caller to have filled the edit buffer and set its mode. When the editor can't be
// shown, the mode goes back to emNone, so a stale request isn't picked up later. When the editor
// is already on top, the buffer is left alone.
void TfMain::openEditor()
{
    if (!services_)
        return;
    TEditBuffer &buffer = services_->editBuffer;
    QWidget *edit = View(QStringLiteral("fEdit"));
    if (edit && activeChildForm_ == edit)
        return;
    // An editor that does not open takes nothing of the buffer's request with it.
    if (!IsRegistered(QStringLiteral("fEdit"))) {
        buffer.EditMode = emNone;
        SetHelpLine(NotAvailableText());
        return;
    }
    if (!showView(QStringLiteral("fEdit")))
        buffer.EditMode = emNone;
    // Needed after the switch, because the caption depends on whether the editor is the active
    // form.
    showCaption();
}

QString TfMain::currentNumber() const
{
    const store::CarnetList *list = carnetList();
    const std::optional<store::Carnet> current = list ? list->current() : std::nullopt;
    return current ? current->fullNumber() : QString();
}

void TfMain::showCaption()
{
    // A new carnet (a template's copy too) has its number in the edit buffer until it is saved;
    // the list still stands on the carnet it was made from.
    const TEditMode mode = services_ ? services_->editBuffer.EditMode : emNone;
    // The first test matters: without an active form and without an editor both pointers are null
    // and would compare as equal.
    const bool newInEditor = activeChildForm_ && activeChildForm_ == View(QStringLiteral("fEdit"))
                             && (mode == emNew || mode == emTemplate);
    if (newInEditor)
        setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + services_->editBuffer.carnet.fullNumber());
    else if (aPrint->isEnabled())
        setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + currentNumber());
    else
        setWindowTitle(ApplicationTitle());
}

void TfMain::aViewExecute()
{
    // Asked under the action's name, not a view's, because the preview is registered as an
    // operation.
    if (!IsRegistered(QStringLiteral("aView"))) {
        SetHelpLine(NotAvailableText());
        return;
    }
    runOperation(QStringLiteral("aView"));
}

void TfMain::aPrintExecute()
{
    if (!IsRegistered(QStringLiteral("fPrint"))) {
        SetHelpLine(NotAvailableText());
        return;
    }
    QWidget *print = EnsureView(QStringLiteral("fPrint"));
    // The view gets its carnet before it is brought forward; the id is 0 when the list is empty.
    // The view itself lasts until aListExecute removes it.
    if (hooks.PrintCarnet)
        hooks.PrintCarnet(print, CurrentCarnetId());
    // Written after the hook, so it replaces whatever help text the hook may have set.
    SetHelpLine(QStringLiteral("Обратите внимание на параметры печати!"));
    SetActiveForm_(print);
}

qint64 TfMain::CurrentCarnetId() const
{
    const store::CarnetList *list = carnetList();
    // Zero stands for no carnet: no services bound or an empty list.
    return list && !list->isEmpty() ? list->currentId() : 0;
}

void TfMain::aUsersExecute()
{
    // Checked here as well as in SetEnableActions, since the action's state is only as fresh as
    // the last call of that method.
    if (CurrentUser().id != 1)
        return;
    // The register's hint does not apply to the users.
    SetHelpLine(QString());
    showView(QStringLiteral("fUsers"));
}

void TfMain::aOptionsExecute()
{
    if (CurrentUser().id != 1)
        return;
    showView(QStringLiteral("fOptions"));
}

void TfMain::aServerExecute()
{
    if (CurrentUser().id != 1 || Session().NeedTerminate)
        return;
    showView(QStringLiteral("fSync"));
}

void TfMain::aWarnExecute()
{
    showView(QStringLiteral("fWarn"));
}

void TfMain::aChangePaswordExecute()
{
    // The users view is built but not brought forward, so a user who may not open the accounts can
    // still change a password without seeing them.
    QWidget *users = EnsureView(QStringLiteral("fUsers"));
    if (!users || !hooks.UsersChangePassword) {
        SetHelpLine(NotAvailableText());
        return;
    }
    platform::ClientDataSet *accounts = services_ ? services_->workstation.cdsUsers : nullptr;
    // Puts the accounts on the current user's row before the hook is called. If they are closed or
    // the user's id is not found, nothing happens, so the hook is not run on somebody else's row.
    if (accounts && accounts->isActive()
        && LocateByKey(*accounts, QStringLiteral("id"), QString::number(CurrentUser().id), 0))
        hooks.UsersChangePassword(users);
}

void TfMain::aExportExecute()
{
    if (CurrentUser().id != 1)
        return;
    SelectDirDialog1->setCaption(QStringLiteral("Выберите папку для сохранения архива"));
    // Without services the folder isn't even asked for, and cancelling the choice ends the action
    // without an archive.
    if (services_ && SelectDirDialog1->Execute(Session().ArchPatch))
        SaveBaseToArj(*services_, SelectDirDialog1->Directory(), QDate::currentDate(), ArchiveCopyRun::Background);
}

QString TfMain::HelpKeyword() const
{
    if (!activeChildForm_)
        return QString();
    // Keyed by the view's object name. A view that is not listed, such as "fWarn", gives an empty
    // keyword, and OpenHelpPage then does nothing.
    static const QHash<QString, QString> keywords{
        {QStringLiteral("fSync"), QStringLiteral("sinhron")},  {QStringLiteral("fEdit"), QStringLiteral("redaktir")},
        {QStringLiteral("fPrint"), QStringLiteral("pechat")},  {QStringLiteral("fList"), QStringLiteral("spisok")},
        {QStringLiteral("fUsers"), QStringLiteral("polzov")},  {QStringLiteral("fOptions"), QStringLiteral("nastr")},
    };
    return keywords.value(activeChildForm_->objectName());
}

QString TfMain::HelpPagePath(const QString &keyword)
{
    // The keyword "spisok", for example, leads to /help/spisok.html below the data folder. Whether
    // the page exists is not checked here.
    return platform::dataFolder() + QStringLiteral("/help/") + keyword + QStringLiteral(".html");
}

void TfMain::aHelpContextExecute()
{
    OpenHelpPage(HelpKeyword());
}

// Also serves the search dialog's help requests. A page that could not be opened is told to the
// user with its path.
void TfMain::OpenHelpPage(const QString &keyword)
{
    if (keyword.isEmpty() || !hooks.OpenHelp)
        return;
    const QString page = HelpPagePath(keyword);
    if (!hooks.OpenHelp(QUrl::fromLocalFile(page)))
        TellNotOpened(HelpNotOpenedText(page));
}

void TfMain::aAboutExecute()
{
    platform::ShowDlgAbout(this, QStringLiteral("О программе"), QStringLiteral("  Версия 1.3.3.5 Россия\n\r"),
                           Session().AboutText, platform::supportContactText(), QStringLiteral("OK"));
}

// ==================================================================== window events

void TfMain::closeEvent(QCloseEvent *event)
{
    // Lets the window go only after three checks: unsaved changes, background work and an
    // exchange. The first two refuse each time, the last only until the user insists or the
    // session ends.
    QWidget *edit = View(QStringLiteral("fEdit"));
    bool modified = false;
    try {
        // If the hook throws, the failure is reported and modified stays false, so a broken check
        // doesn't lock the user into the program.
        modified = edit && hooks.EditIsModified && hooks.EditIsModified(edit);
    } catch (const std::exception &e) {
        ReportApplicationException(this, e);
    }
    if (modified) {
        event->ignore();
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("Перед выходом из программы следует завершить редактирование проекта"));
        return;
    }
    // The work runs inside a handler of this window: it ends before the window may go. (A chain
    // that waits for the worker between its runs is ended with the exchange below.)
    if (platform::BackgroundWork::isWorking()) {
        event->ignore();
        platform::showMessage(platform::MsgKind::Warning, platform::BackgroundWork::busyText());
        return;
    }
    // A worker may be writing the restore data, the updater or a dictionary. A session end, or the
    // user asking a second time, ends it, but only once its current write is done.
    TExchange &exchange = TExchange::Instance();
    if (exchange.IsBusy()) {
        // Remembers which exchange the close was refused for. If the exchange numbered 4 is
        // running, the first attempt stores 4 and is refused, and the second finds 4 again and
        // goes through. Were number 5 running by then, the user would be warned once more.
        bool insisted = closeRefusedExchange_ == exchange.Generation();
#if QT_CONFIG(sessionmanager)
        // When the desktop session is ending, no question is put that would hold up the logout.
        insisted = insisted || qGuiApp->isSavingSession();
#endif
        if (!insisted) {
            closeRefusedExchange_ = exchange.Generation();
            event->ignore();
            platform::showMessage(platform::MsgKind::Warning, QStringLiteral("Идёт обмен с ЦБД. Дождитесь его окончания."));
            return;
        }
        // Waits for the worker to end before the close is accepted, so the window does not
        // disappear under a write in progress.
        exchange.EndWorkerAndWait();
    }
    event->accept();
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    // Set before the start-up work, because that work can open dialogs and so lead to further show
    // events. Restoring a hidden window must not run it again either.
    shown_ = true;
    TntFormShow();
}

// The work of the first show, in this order: enabling, the register, the first administrator's
// renaming and the warnings. The warnings come last, so when there are any their view ends up in
// front. Failures inside the triggered handlers are dealt with by their own wrappers; the catch
// here covers the hooks.
void TfMain::TntFormShow()
{
    try {
        SetEnableActions();
        aList->trigger();
        // The administrator made at a first start gets a personal name at once.
        if (CurrentUser().id == 1 && CurrentUser().name.compare(kDefaultAdministrator, Qt::CaseInsensitive) == 0) {
            aUsers->trigger();
            // Looked up only after the trigger, which builds the view; it stays null if no factory
            // is registered for it.
            QWidget *users = View(QStringLiteral("fUsers"));
            if (users && hooks.UsersRename)
                hooks.UsersRename(users);
        }
        if (hooks.WarnFormicReturn && hooks.WarnFormicOld
            && (hooks.WarnFormicReturn() != 0 || hooks.WarnFormicOld() != 0))
            aWarn->trigger();
    } catch (const std::exception &e) {
        ReportApplicationException(this, e);
    }
}

QString DefaultAdministratorName()
{
    // Gives other code the same constant that TntFormShow compares with, so the name created at a
    // first start and the name recognised here can't drift apart.
    return kDefaultAdministrator;
}
