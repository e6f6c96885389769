/*
 * Shows the user list in a grid and lets the administrator add, delete and rename users and change
 * passwords. The handlers fetch the list through users(), which also keeps the grid bound to the
 * workstation's current list, then check the rights again, ask in a dialog, change the row, save
 * the workstation and write an event. UpdateActions enables the actions from the list's state and
 * the current user; the list's signals, showing the view and the end of each handler call it.
 */
#include "carnet/UsersForm.h"

#include "carnet/AddUserForm.h"
#include "carnet/CommonCarnet.h"
#include "carnet/CheckEdit.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/UserRenameForm.h"
#include "carnet/Workstation.h"
#include "globals/EventIds.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/ClientDataSet.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kId = QStringLiteral("id");
const QString kUserName = QStringLiteral("UserName");
const QString kPassword = QStringLiteral("Password");

// Asked anew each time instead of being stored, so the answer follows the current user.
bool isAdministrator()
{
    return CurrentUser().id == 1;
}

} // namespace

TfUsers::TfUsers(TWorkstation &workstation, QWidget *parent) : QWidget(parent), workstation_(workstation)
{
    setObjectName(QStringLiteral("fUsers"));

    aAddUser = MakeAction(this, "aAddUser", QStringLiteral("Добавить"), QStringLiteral("Добавить пользователя"));
    aDeleteUser = MakeAction(this, "aDeleteUser", QStringLiteral("Удалить"), QStringLiteral("Удаление пользователя"));
    aPropUser = MakeAction(this, "aPropUser", QStringLiteral("Свойства"), QStringLiteral("Свойства пользователя"));
    aRenameUser = MakeAction(this, "aRenameUser", QStringLiteral("Переименовать"),
                             QStringLiteral("Переименование пользователя"));
    connect(aAddUser, &QAction::triggered, this, &TfUsers::aAddUserExecute);
    connect(aDeleteUser, &QAction::triggered, this, &TfUsers::aDeleteUserExecute);
    connect(aPropUser, &QAction::triggered, this, &TfUsers::aPropUserExecute);
    connect(aRenameUser, &QAction::triggered, this, &TfUsers::aRenameUserExecute);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->addActions({aAddUser, aDeleteUser, aPropUser, aRenameUser});

    ntDBGrid = new TqvDBGrid(this);
    ntDBGrid->setObjectName(QStringLiteral("ntDBGrid"));
    // Cells can't be edited in place: changes go through the actions, which check, save and log
    // them.
    ntDBGrid->setReadOnly(true);
    ntDBGrid->setRowSelect(false);
    // The one column of names takes the whole width: full names are long.
    ntDBGrid->horizontalHeader()->setStretchLastSection(true);
    // The chosen cell stands out in bold, in the window colour on the selection colour.
    ntDBGrid->OnDrawColumnCell = [](TqvDBGrid &grid, TqvDrawCell &cell) {
        if (!cell.Selected && !cell.Focused)
            return;
        cell.Brush = grid.palette().brush(QPalette::Active, QPalette::Highlight);
        cell.FontColor = grid.palette().color(QPalette::Active, QPalette::Window);
        cell.Font.setBold(true);
        grid.defaultDrawColumnCell(cell);
    };
    // A double click doesn't pass through the action, so a disabled aPropUser wouldn't stop it.
    // The state is refreshed and tested here for that reason.
    connect(ntDBGrid, &QAbstractItemView::doubleClicked, this, [this] {
        UpdateActions();
        if (aPropUser->isEnabled())
            aPropUserExecute();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(ntDBGrid);

    // Binds the grid at once, so that the list is attached before the view is first shown.
    users();
    UpdateActions();
}

// The layout is stored here because the child widgets still exist in this body; QWidget's
// destructor deletes them afterwards. A failure is only logged, since a destructor has nobody to
// report to.
TfUsers::~TfUsers()
{
    QString error;
    if (!StoreLayout(this, &error))
        WriteErrorEvent(QStringLiteral("UsersForm.TfUsers.FormDestroy"), error);
}

// Returns the workstation's current list, which may be null, and rebinds the grid when the list
// was replaced or the grid has no model. Callers should fetch the list here and not keep the
// pointer between operations.
platform::ClientDataSet *TfUsers::users()
{
    platform::ClientDataSet *list = workstation_.cdsUsers;
    if (list != bound_.data() || (list && !ntDBGrid->dataModel())) {
        // Dropping the old connections also matters when the same list is bound again: otherwise
        // each signal would call UpdateActions twice.
        if (bound_)
            disconnect(bound_, nullptr, this, nullptr);
        bound_ = list;
        if (list) {
            ntDBGrid->setDataSet(list);
            // Falls back to the raw field name when the list has no such field, as field() is
            // asked only after findField() succeeded.
            ntDBGrid->setColumns({TqvColumn(kUserName, list->findField(kUserName).isValid()
                                                           ? list->field(kUserName).displayLabel()
                                                           : kUserName)});
            for (auto signal : {&platform::ClientDataSet::currentRowChanged, &platform::ClientDataSet::rowInserted,
                                &platform::ClientDataSet::rowRemoved})
                connect(list, signal, this, &TfUsers::UpdateActions);
            connect(list, &platform::ClientDataSet::reset, this, &TfUsers::UpdateActions);
            connect(list, &platform::ClientDataSet::stateChanged, this, &TfUsers::UpdateActions);
        } else {
            ntDBGrid->setDataModel(nullptr);
        }
    }
    return list;
}

// Posting comes first, so that the saved workstation contains the changed row.
void TfUsers::postUsers(platform::ClientDataSet &users)
{
    users.post();
    workstation_.SaveWorkstation();
}

// Sets what may be clicked; it is no substitute for the checks in the handlers, which can also be
// called directly. It goes through users(), so it may rebind the grid as well.
void TfUsers::UpdateActions()
{
    platform::ClientDataSet *list = users();
    const bool open = list && list->isActive();
    const bool admin = isAdministrator();
    aAddUser->setEnabled(open && admin);
    bool deletable = false;
    if (aAddUser->isEnabled() && !list->isEmpty()) {
        const int id = list->value(kId).toInt();
        // For the administrator, id 1, on row 1 the result is false, and on row 5 it is true. Both
        // tests are kept, so the account in use is covered even if it isn't number 1.
        deletable = id != CurrentUser().id && id != 1;
    }
    aDeleteUser->setEnabled(deletable);
    aPropUser->setEnabled(aAddUser->isEnabled());
    aRenameUser->setEnabled(open && admin);
}

void TfUsers::showEvent(QShowEvent *event)
{
    // The list or the current user may have changed while the view was hidden.
    UpdateActions();
    QWidget::showEvent(event);
}

// Appends a row only after the dialog has given a digest, so cancelling leaves no half-filled user
// behind.
void TfUsers::aAddUserExecute()
{
    Guarded(QStringLiteral("UsersForm.TfUsers.aAddUserExecute"), [this] {
        platform::ClientDataSet *list = users();
        if (!list || !list->isActive() || !isAdministrator())
            return;
        // The name check moves the list; it goes back when nothing is added.
        const platform::ClientDataSet::Bookmark before = list->bookmark();
        TfAddUser dialog(workstation_, this);
        dialog.StoredDigest.clear();
        if (!dialog.ShowForAdd() || dialog.NewDigest.isEmpty()) {
            // The bookmark may no longer fit the list after the dialog, so it is tested before the
            // jump.
            if (before && list->bookmarkValid(before))
                list->gotoBookmark(before);
            return;
        }
        list->append();
        list->setValue(kUserName, dialog.EnteredName);
        list->setValue(kPassword, dialog.NewDigest.toLatin1());
        postUsers(*list);
        // The id is read back after the post, because nothing here assigns it.
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::UserAdded,
                   {CurrentUser().name, dialog.EnteredName, QString::number(list->value(kId).toInt())});
    });
    // Stands outside the guarded lambda: a return in there leaves only the lambda, so the actions
    // are refreshed on the early exits too.
    UpdateActions();
}

void TfUsers::aDeleteUserExecute()
{
    Guarded(QStringLiteral("UsersForm.TfUsers.aDeleteUserExecute"), [this] {
        platform::ClientDataSet *list = users();
        if (!list || !list->isActive() || list->isEmpty() || !isAdministrator())
            return;
        const int id = list->value(kId).toInt();
        // Neither the administrator's account nor the one in use may go.
        if (id == 1 || id == CurrentUser().id)
            return;
        // Taken before the deletion, since the question and the event need it and the current row
        // is another one afterwards.
        const QString name = list->value(kUserName).toString();
        const int answer = platform::showMessage(
            platform::MsgKind::Warning,
            QStringLiteral("Вы действительно хотите удалить пользователя \"") + name + QStringLiteral("\"?"),
            platform::mbYes | platform::mbNo);
        // Any answer but Yes, including a dismissed box, keeps the user.
        if (answer != platform::mbYes)
            return;
        list->deleteRecord();
        workstation_.SaveWorkstation();
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::UserDeleted,
                   {CurrentUser().name, name, QString::number(id)});
    });
    UpdateActions();
}

// The administrator may change the password of any row, others only that of their own row.
void TfUsers::aPropUserExecute()
{
    Guarded(QStringLiteral("UsersForm.TfUsers.aPropUserExecute"), [this] {
        platform::ClientDataSet *list = users();
        if (!list || !list->isActive() || list->isEmpty())
            return;
        const int id = list->value(kId).toInt();
        if (!isAdministrator() && id != CurrentUser().id)
            return;
        const QString name = list->value(kUserName).toString();
        TfAddUser dialog(workstation_, this);
        // The dialog receives the row's stored digest and hands back a new one; an empty NewDigest
        // counts as no change.
        dialog.StoredDigest = list->field(kPassword).asString();
        if (!dialog.ShowForChange(name) || dialog.NewDigest.isEmpty())
            return;
        // Unlike append(), which starts a new row, this changes an existing one, so the list has
        // to be in edit mode before setValue.
        CheckEdit(*list);
        list->setValue(kPassword, dialog.NewDigest.toLatin1());
        postUsers(*list);
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::PasswordChanged,
                   {CurrentUser().name, name, QString::number(id)});
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("Пароль изменен.") + QStringLiteral("\r")
                                  + QStringLiteral("Постарайтесь его нигде не записывать."),
                              platform::mbOK);
    });
    UpdateActions();
}

// The name rules are applied inside the dialog, so an accepted name is stored here without another
// test.
void TfUsers::aRenameUserExecute()
{
    Guarded(QStringLiteral("UsersForm.TfUsers.aRenameExecute"), [this] {
        platform::ClientDataSet *list = users();
        if (!list || !list->isActive() || list->isEmpty() || !isAdministrator())
            return;
        const int id = list->value(kId).toInt();
        TfUserRename dialog(workstation_, this);
        // Excludes the row from the duplicate test, so that "clerk" can become "Clerk".
        dialog.UserId = id;
        dialog.EditNewLogin->setText(list->value(kUserName).toString());
        if (platform::dialogs().exec(&dialog) != QDialog::Accepted)
            return;
        const QString name = dialog.NewName();
        CheckEdit(*list);
        list->setValue(kUserName, name);
        postUsers(*list);
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::UserRenamed,
                   {CurrentUser().name, name, QString::number(id)});
        // The session keeps its own copy of the name, which later events log. It is updated after
        // the event above, so someone who renames himself is logged there under the old name.
        if (id == CurrentUser().id)
            CurrentUser().name = name;
        platform::showMessage(platform::MsgKind::Information, QStringLiteral("Имя пользователя изменено"),
                              platform::mbOK);
    });
    UpdateActions();
}
