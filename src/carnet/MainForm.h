#pragma once
// The main window: menus, the column of large buttons, the client area that shows one child view
// at a time, the help line and the status bar. Every user operation starts from one of its
// actions; the actions decide what the logged-in user may do.
//
// Views that live in later layers (editor, print view, synchronisation, ...) and the views of this
// layer that are built elsewhere come in through factories registered by the program's main(); an
// action whose view is not registered writes "Эта функция ещё не доступна" into the help line.
#include "carnet/CarnetServices.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QUrl;
class TSelectDirDialog;
class TfList;
class TfSearch;
struct TSession;

class TfMain : public QMainWindow
{
    Q_OBJECT
public:
    // The window of the program's session (the one main() created); without one given, the
    // current session.
    explicit TfMain(TSession &session, QWidget *parent = nullptr);
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // The run state this window was opened for.
    TSession &session() const { return session_; }

    // ---- components
    QMenu *mnFile = nullptr;
    QMenu *mnCarnet = nullptr;
    QMenu *mnAdmin = nullptr;
    QMenu *mnHelp = nullptr;
    // Right of the help menu, hidden until a search writes its counts into them.
    QAction *msSpace = nullptr;
    QAction *msAll = nullptr; // "Всего найдено"
    QAction *msS = nullptr;   // "Из них отобрано"
    QWidget *PanelLeft = nullptr;
    QToolButton *ButtonSearch = nullptr;
    QToolButton *ButtonEdit = nullptr;
    QToolButton *ButtonView = nullptr;
    QToolButton *ButtonPrint = nullptr;
    QToolButton *ButtonList = nullptr;
    QStackedWidget *sbForms = nullptr; // host of the child views
    QLabel *StaticTextHelp = nullptr;  // the help line
    QSplitter *ntSplitter1 = nullptr;
    TSelectDirDialog *SelectDirDialog1 = nullptr; // folder of the archive actions

    // ---- actions (the views execute some of them)
    QAction *aList = nullptr;
    QAction *aSearch = nullptr;
    QAction *aEdit = nullptr;
    QAction *aView = nullptr;
    QAction *aPrint = nullptr;
    QAction *aUsers = nullptr;
    QAction *aOptions = nullptr;
    QAction *aServer = nullptr;
    QAction *aChangePasword = nullptr;
    QAction *aExport = nullptr;
    QAction *aImport = nullptr;
    QAction *aModify = nullptr;
    QAction *aRollback = nullptr;
    QAction *aLoadHolders = nullptr;
    QAction *aLoadRepresented = nullptr;
    QAction *aLoadIntended = nullptr;
    QAction *aLoadGoods = nullptr;
    QAction *aC1 = nullptr;
    QAction *aC2 = nullptr;
    QAction *aUseGoods = nullptr;
    QAction *aUseIntended = nullptr;
    QAction *aWarn = nullptr;
    QAction *aCExit = nullptr;
    QAction *aHelpContext = nullptr;
    QAction *aAbout = nullptr;
    // Every action above, in menu order.
    QList<QAction *> Actions() const { return actions_; }

    // ---- views registered by main()
    using ViewFactory = std::function<QWidget *(QWidget *parent)>;
    using DialogFactory = std::function<QDialog *(QWidget *parent)>;
    // Child views shown in sbForms: "fEdit", "fPrint", "fSync", "fUsers", "fOptions", "fWarn".
    void RegisterView(const QString &name, ViewFactory factory);
    // Modal dialogs: "fSearch" (kept), "fC" and "fUse" (freed after each use).
    void RegisterDialog(const QString &name, DialogFactory factory);
    // Work of an action that has no view of its own: "aView" (cover preview), "aImport",
    // "aRollback", "aModify", "aLoadHolders", "aLoadRepresented", "aLoadIntended", "aLoadGoods".
    void RegisterOperation(const QString &actionName, std::function<void()> operation);
    bool IsRegistered(const QString &name) const;
    // The view's instance when it exists (created on first use).
    QWidget *View(const QString &name) const;
    // The view, created when needed; null when it is not registered.
    QWidget *EnsureView(const QString &name);
    QDialog *Dialog(const QString &name) const;
    QWidget *ActiveChildForm() const { return activeChildForm_; }
    // The id of the register's current carnet (0: none): what the print view and the cover
    // preview print.
    qint64 CurrentCarnetId() const;
    // A modal form kept by its opener that the next main action frees (the country picker).
    void FreeBeforeAction(QWidget *form);

    // What the main window asks of views built elsewhere; main() fills what exists.
    struct Hooks
    {
        // The language of a new carnet (the language picker); 1033 when not set.
        std::function<int()> ChooseLanguage;
        // The editor holds unsaved changes.
        std::function<bool(QWidget *edit)> EditIsModified;
        // The users view: rename the current user row / change the password of the current row.
        std::function<void(QWidget *users)> UsersRename;
        std::function<void(QWidget *users)> UsersChangePassword;
        // The warnings view's counts of unreturned and overdue carnets (may raise).
        std::function<int()> WarnFormicReturn;
        std::function<int()> WarnFormicOld;
        // Opens a help page with the desktop's program; false when it could not be started. By
        // default a later report of the desktop that nothing could open the page tells the user.
        std::function<bool(const QUrl &)> OpenHelp;
        // The dictionaries leave pick mode (a form that held a pick was freed).
        std::function<void()> EndPick;
        // The parties (parties true) or phrase dictionary opens next on that part.
        std::function<void(bool parties, int part)> DictionaryPart;
        // The print view prints the carnet of that id (handed before the view shows).
        std::function<void(QWidget *print, qint64 carnetId)> PrintCarnet;
    };
    Hooks hooks;

    // Shows the form as the one child view. False (nothing changes) when the focused control
    // keeps the focus.
    bool SetActiveForm_(QWidget *form);
    // The actions' enabled states and the window caption, then the register's own actions.
    void SetEnableActions();
    // The services of the open database: the window follows the register list's current carnet
    // and hands the services to the register it creates.
    void BindServices(const TCarnetServices &services);

    // The help keyword of the active view ("spisok", ...); empty when it has none.
    QString HelpKeyword() const;
    // The help page of a keyword: data/help/<keyword>.html of the program folder.
    static QString HelpPagePath(const QString &keyword);
    // Opens the help page of a keyword; tells the user when it cannot be opened.
    void OpenHelpPage(const QString &keyword);

    // ---- handlers
    void aListExecute();
    void aSearchExecute();
    void aEditExecute();
    void aViewExecute();
    void aPrintExecute();
    void aUsersExecute();
    void aOptionsExecute();
    void aServerExecute();
    void aWarnExecute();
    void aChangePaswordExecute();
    void aExportExecute();
    void aHelpContextExecute();
    void aAboutExecute();
    // Frees the options view and the modal dictionary forms before any main action runs.
    void TntActionList1Execute();

    // ---- what the views ask of the window
    // The search's counts, shown right of the help menu.
    void ShowSearchCounts(const QString &allCaption, const QString &foundCaption);
    // Connects a search dialog's requests to the window (done for the dialog the window creates).
    void ConnectSearch(TfSearch &search);
    // The editor holds unsaved changes (the window's carnet actions and menus wait) or no longer.
    void EditorChangesPending(bool pending);
    // The editor closed: the window's rules apply again and the register comes back.
    void EditorClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(const char *name, const QString &caption, const QString &hint);
    void connectHandler(QAction *action, const char *handlerName, void (TfMain::*handler)(), bool logOwnName,
                        bool showError = false);
    void buildActions();
    void buildMenus();
    void buildClientArea();
    void TntFormShow();
    // Without a stored layout: a first size that fits the screen.
    void FitFirstSize();
    void runDictionary(const QString &dialogName, bool parties, int part);
    void runOperation(const QString &actionName);
    // Connects the register's requests (the editor, the cover preview, the print view).
    void connectList(TfList &list);
    bool showView(const QString &name);
    // Shows the editor on the carnet the edit buffer holds, in the buffer's mode.
    void openEditor();
    // The title: the program and the number of the carnet in hand.
    void showCaption();
    void freeView(const QString &name);
    // The register's list (null before BindServices) and the register view (null until shown).
    store::CarnetList *carnetList() const;
    TfList *registerView() const;
    // The register's current carnet's number; empty when there is none.
    QString currentNumber() const;

    QList<QAction *> actions_;
    QHash<QString, ViewFactory> viewFactories_;
    QHash<QString, DialogFactory> dialogFactories_;
    QHash<QString, std::function<void()>> operations_;
    QHash<QString, QPointer<QWidget>> views_;
    QHash<QString, QPointer<QDialog>> dialogs_;
    QList<QPointer<QWidget>> freeBeforeAction_;
    QPointer<QWidget> activeChildForm_;
    bool shown_ = false;
    // The exchange (by its start count) during which closing was refused once already.
    quint64 closeRefusedExchange_ = 0;
    std::optional<TCarnetServices> services_;
    TSession &session_;
};

// The one main window (null before start-up creates it).
extern TfMain *fMain;

// "Aдминистратор" (the first letter a Latin capital A): the account a first start creates.
QString DefaultAdministratorName();
