#pragma once
// The users view: the administrator adds, deletes, renames users and changes their passwords;
// every user changes his own password through the main window, which calls aPropUserExecute on
// his row. The view works on the workstation's user list (cdsUsers); each change is written to
// the workstation file at once.
//
// Each handler checks its own rules (administrator, not account 1, not oneself) and does not
// rely on its action being disabled.
#include <QPointer>
#include <QWidget>

class QAction;
class QToolBar;
class TqvDBGrid;
class TWorkstation;

namespace platform {
class ClientDataSet;
}

class TfUsers : public QWidget
{
    Q_OBJECT
public:
    explicit TfUsers(TWorkstation &workstation, QWidget *parent = nullptr);
    // Stores the view's layout.
    ~TfUsers() override;

    QToolBar *ToolBar;
    QAction *aAddUser;
    QAction *aDeleteUser;
    QAction *aPropUser;
    QAction *aRenameUser;
    TqvDBGrid *ntDBGrid;

public slots:
    void aAddUserExecute();
    void aDeleteUserExecute();
    // The password change of the current row: the administrator's for any row, every user's
    // for his own.
    void aPropUserExecute();
    void aRenameUserExecute();
    // Applies the enabling rules of the actions.
    void UpdateActions();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The user list, shown in the grid (bound again when the workstation loaded a new one).
    platform::ClientDataSet *users();
    // Posts the change into the user list and writes k.cod at once: a crash later must not cost it.
    void postUsers(platform::ClientDataSet &users);
    TWorkstation &workstation_;
    QPointer<platform::ClientDataSet> bound_;
};
